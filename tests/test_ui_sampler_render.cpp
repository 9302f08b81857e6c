// The sampler page drawn as the user sees it: a loaded sample with its loop while a note plays,
// the missing state and the empty page. With TOLVANE_SNAPSHOT_DIR set the pictures are written
// there as PNG (at zoom 1.0 and 1.3) for a look by eye.
#include "SnapshotWriter.h"
#include "test_ui_sampler_fixture.h"

#include <gtest/gtest.h>

using sampler_test::SamplerRig;
using tolvane_test::saveSnapshot;

namespace
{
    juce::Image draw (SamplerRig& s, float zoom)
    {
        return s.page->createComponentSnapshot (s.page->getLocalBounds(), true, zoom);
    }

    bool nearSamplerColour (juce::Colour a, juce::Colour b, int tolerance = 12)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }
}

TEST (UiSamplerRender, ALoadedSampleWithItsLoopWhileANotePlays)
{
    SamplerRig s;
    s.addSample ("pluck", "Pluck Bass.wav", "Bass", "/Bass/pluck.wav", 2.0);
    s.choose (1);
    ASSERT_TRUE (s.engine().isSampleLoaded (0));

    auto set = [&] (int index, float v) { s.parameter (index)->setValueNotifyingHostAndListeners (v); };
    set (KST_ParameterIndex::sampler1End, 0.92f);
    set (KST_ParameterIndex::sampler1Start, 0.04f);
    set (KST_ParameterIndex::sampler1Attack, 0.1f);
    set (KST_ParameterIndex::sampler1Decay, 0.6f);
    set (KST_ParameterIndex::sampler1LoopOn, 1.0f);
    set (KST_ParameterIndex::sampler1LoopEnd, 0.7f);
    set (KST_ParameterIndex::sampler1LoopStart, 0.35f);
    set (KST_ParameterIndex::sampler1CrossFadeAmt, 0.3f);
    s.playNote (40);
    s.view().timerCallback();
    ASSERT_GT (s.view().getPlayPosition(), 0.0f);

    for (float zoom : { 1.0f, 1.3f })
    {
        const auto image = draw (s, zoom);
        saveSnapshot (image, "sampler-page-" + juce::String (zoom, 1));
        if (zoom != 1.0f)
            continue;

        // The waveform in the sampler's orange near the start of the pluck, inside the region.
        bool orange = false;
        for (int y = 40; y < 126 && ! orange; ++y)
            orange = nearSamplerColour (image.getPixelAt (20 + 60, y), juce::Colour (0xffff8a00), 40);
        EXPECT_TRUE (orange);
        // The start marker's line in yellow, the dimmed part before it.
        EXPECT_TRUE (
            nearSamplerColour (image.getPixelAt (20 + (int) (0.04f * 380.0f), 100), juce::Colour (0xfffcc400), 40));
        // The sample's name in the chooser, the separator line above the tuner.
        EXPECT_TRUE (nearSamplerColour (image.getPixelAt (200, 210), juce::Colour (0xff414141)));
    }
    s.rig.processor.releaseResources();
}

TEST (UiSamplerRender, MissingAndEmpty)
{
    SamplerRig s;
    saveSnapshot (draw (s, 1.0f), "sampler-page-empty");
    EXPECT_FALSE (s.overlay().isVisible());

    s.addSample ("gone", "Gone.wav", "Bass", "/Bass/gone.wav", 0.5, false);
    s.choose (1);
    ASSERT_TRUE (s.view().isSampleMissing());
    const auto image = draw (s, 1.0f);
    saveSnapshot (image, "sampler-page-missing");
    // The two buttons in the accent colour.
    EXPECT_TRUE (nearSamplerColour (image.getPixelAt (20 + 105 + 5, 40 + 51 + 3), juce::Colour (0xfffcc400)));
    EXPECT_TRUE (nearSamplerColour (image.getPixelAt (20 + 195 + 5, 40 + 51 + 3), juce::Colour (0xfffcc400)));
}
