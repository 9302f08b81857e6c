// The three right-hand panels drawn as the user sees them while a note plays through the
// processor, at 70, 100 and 130 %. With TOLVANE_SNAPSHOT_DIR set the pictures are written there
// as PNG for a look by eye.
#include "test_ui_panels_fixture.h"

#include "ui/controls/KST_CompressorVisualizer.h"
#include "ui/controls/KST_DistortVisual.h"
#include "ui/controls/KST_MeterValueDisplay.h"
#include "ui/controls/KST_OnOffButton.h"
#include "ui/controls/KST_ParameterLimiterSlider.h"
#include "ui/controls/KST_SpectrumComponent.h"

#include <gtest/gtest.h>

using panels_test::PlayingEditor;
using tolvane_test::saveSnapshot;

namespace
{
    // Pixels of the image where green clearly leads: the synth's spectrum curve and fill.
    int greenPixels (const juce::Image& image)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += c.getGreen() > c.getRed() + 60 && c.getGreen() > c.getBlue() + 20 ? 1 : 0;
            }
        return n;
    }

    // Columns of the compressor's chart that hold any history.
    int inkedColumns (const juce::Image& history)
    {
        int n = 0;
        for (int x = 0; x < history.getWidth(); ++x)
        {
            bool inked = false;
            for (int y = 0; y < history.getHeight() && ! inked; ++y)
                inked = history.getPixelAt (x, y).getAlpha() > 0;
            n += inked ? 1 : 0;
        }
        return n;
    }

    void saveAll (PlayingEditor& rig, const juce::String& suffix)
    {
        saveSnapshot (rig.snapshotOf (rig.metering()), "metering-" + suffix);
        saveSnapshot (rig.snapshotOf (rig.compressor()), "compressor-" + suffix);
        saveSnapshot (rig.snapshotOf (rig.distortion()), "distortion-" + suffix);
        saveSnapshot (rig.editorWindow->createComponentSnapshot (rig.editorWindow->getLocalBounds(), true, 1.0f),
                      "editor-" + suffix);
    }
}

TEST (UiPanelsRender, MetersAndVisualisersFollowANoteAtEachZoom)
{
    for (const char* zoom : { "0.7", "1.0", "1.3" })
    {
        // Both effects on, with all of both sound paths going through them.
        // The compressor's threshold low enough (-20 dB) to compress the note.
        PlayingEditor rig (zoom, { { KST_ParameterIndex::tubeDistortion1Bypass, 1.0f },
                                   { KST_ParameterIndex::compressor1Bypass, 1.0f },
                                   { KST_ParameterIndex::tubeDistortion1DrywetCh0, 1.0f },
                                   { KST_ParameterIndex::tubeDistortion1DrywetCh1, 1.0f },
                                   { KST_ParameterIndex::compressor1DrywetCh0, 1.0f },
                                   { KST_ParameterIndex::compressor1DrywetCh1, 1.0f },
                                   { KST_ParameterIndex::compressor1Threshold, 0.6f } });
        auto& metering = rig.metering();
        auto& compressor = rig.compressor();
        auto& distortion = rig.distortion();

        rig.play (200);
        saveAll (rig, juce::String (zoom) + "-silent");
        EXPECT_EQ (metering.meterValueDisplay->levelValue, 0.0f) << zoom;
        EXPECT_LT (metering.limiterSlider->levelLeftDb, -60.0f) << zoom;

        rig.noteOn (36);
        rig.play (2000);
        // 500 pixels of the spectrum at 100 %, fewer as the zoom makes its area smaller. The
        // display worker analyses on its own time.
        const float z = juce::String (zoom).getFloatValue();
        const int spectrumFloor = (int) (500.0f * z * z);
        rig.playUntil ([&] { return greenPixels (rig.snapshotOf (*metering.spectrum)) > spectrumFloor; });
        saveAll (rig, zoom);

        // The output read-out, the master strip, the chart and the ring all took up the note.
        EXPECT_GT (metering.meterValueDisplay->levelValue, 0.01f) << zoom;
        EXPECT_GT (metering.limiterSlider->levelLeftDb, -40.0f) << zoom;
        EXPECT_GT (inkedColumns (compressor.compressorVisualizer->getHistoryImage()), 15) << zoom;
        EXPECT_GT (distortion.distortVisual->driveLevel, 0.0f) << zoom;
        EXPECT_GT (greenPixels (rig.snapshotOf (*metering.spectrum)), spectrumFloor) << zoom;

        // Both effects switched off while the note plays: the sections dim, the switches stay.
        compressor.onOffButton->triggerClick();
        distortion.onOffButton->triggerClick();
        rig.play (400);
        EXPECT_FLOAT_EQ (compressor.fadeAmount, 1.0f) << zoom;
        EXPECT_FLOAT_EQ (distortion.fadeAmount, 1.0f) << zoom;
        saveAll (rig, juce::String (zoom) + "-off");
    }
}
