// What keeps running while an overlay covers the window, and what the open editor costs the
// audio thread.
#include "AllocationCounter.h"
#include "test_ui_panels_fixture.h"

#include "ui/controls/KST_CompressorVisualizer.h"
#include "ui/controls/KST_DistortVisual.h"
#include "ui/controls/KST_MeterValueDisplay.h"
#include "ui/controls/KST_ParameterLimiterSlider.h"
#include "ui/controls/KST_SpectrumComponent.h"

#include <gtest/gtest.h>

using panels_test::PlayingEditor;

namespace
{
    // The distortion and the compressor switched on and fully wet on both channels, so that
    // their displays follow the note.
    const std::initializer_list<std::pair<int, float>> effectsOnAndWet {
        { KST_ParameterIndex::tubeDistortion1Bypass, 1.0f },    { KST_ParameterIndex::compressor1Bypass, 1.0f },
        { KST_ParameterIndex::tubeDistortion1DrywetCh0, 1.0f }, { KST_ParameterIndex::tubeDistortion1DrywetCh1, 1.0f },
        { KST_ParameterIndex::compressor1DrywetCh0, 1.0f },     { KST_ParameterIndex::compressor1DrywetCh1, 1.0f },
    };
}

TEST (UiPanelsDisplays, UnderAnOverlayThePeakReadoutAndChartPauseWhileTheOthersFollowTheNote)
{
    PlayingEditor rig ("1.0", effectsOnAndWet);
    auto& metering = rig.metering();
    auto& compressor = rig.compressor();
    auto& distortion = rig.distortion();
    rig.play (100);

    rig.window().actionListenerCallback ("show welcome panel");
    ASSERT_EQ (rig.window().getNumOverlays(), 1);
    const auto chartBefore = compressor.compressorVisualizer->getHistoryImage().createCopy();

    rig.noteOn (36);
    rig.play (600);

    // Paused: the read-out still shows the silence before the note, the chart has not moved.
    EXPECT_EQ (metering.meterValueDisplay->levelValue, 0.0f);
    EXPECT_FALSE (compressor.compressorVisualizer->isTimerRunning());
    const auto& chart = compressor.compressorVisualizer->getHistoryImage();
    for (int x = 0; x < chart.getWidth(); x += 7)
        ASSERT_EQ (chart.getPixelAt (x, chart.getHeight() / 2), chartBefore.getPixelAt (x, chart.getHeight() / 2)) << x;

    // Running: the master strip, the distortion's ring and the spectrum.
    rig.playUntil (
        [&] { return metering.limiterSlider->levelLeftDb > -40.0f && distortion.distortVisual->driveLevel > 0.0f; });
    EXPECT_GT (metering.limiterSlider->levelLeftDb, -40.0f);
    EXPECT_GT (distortion.distortVisual->driveLevel, 0.0f);
    EXPECT_TRUE (metering.spectrum->isTimerRunning());

    // Closed: the paused ones take up the note again, the read-out at its faster pace.
    rig.window().actionListenerCallback ("hide panel");
    rig.playUntil (
        [&] {
        return metering.meterValueDisplay->levelValue > 0.01f && compressor.compressorVisualizer->isTimerRunning();
    });
    EXPECT_GT (metering.meterValueDisplay->levelValue, 0.01f);
    EXPECT_EQ (metering.meterValueDisplay->getTimerInterval(), 50);
    EXPECT_TRUE (compressor.compressorVisualizer->isTimerRunning());
}

TEST (UiPanelsDisplays, BlocksWithTheEditorOpenNeitherAllocateNorFree)
{
#if ! TOLVANE_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs the C library's allocator";
#else
    PlayingEditor rig ("1.0", effectsOnAndWet);
    rig.noteOn (36);
    rig.play (500); // warm-up, the displays polling between the blocks

    long heapCalls = 0;
    for (int block = 0; block < 100; ++block)
    {
        if (block == 50)
            rig.noteOn (43);
        {
            allocation_test::AllocationCounter counter;
            rig.processor.processBlock (rig.audio, rig.midi);
            heapCalls += counter.allocations() + counter.releases();
        }
        rig.midi.clear();
        tolvane_test::runMessageLoopFor (10);
    }
    EXPECT_EQ (heapCalls, 0);
    EXPECT_GT (rig.metering().meterValueDisplay->levelValue, 0.01f) << "the displays were fed";
#endif
}
