/*
 * Checks the spectrum display's layout, its logarithmic frequency axis, the caption's labels, the
 * band help it sends while hovered, the hover cursor and frequency box, and its fill images.
 * SpectrumTest sets up one display over the fixture's fake editor at 320 by 210. SpectrumOffTest
 * saves a setting, builds a fresh processor and points the fake at it, so the display made
 * afterwards starts with its analysers off. Most checks paint the component into an image and
 * compare single pixels; the threaded test plays a real processor until its analyser delivers a
 * frame.
 */
#include "TestHelpers.h"
#include "test_ui_vis_fixture.h"

#include "content/KST_ModelManager.h"
#include "plugin/KST_PluginEntry.h"
#include "ui/controls/KST_SpectrumComponent.h"

using namespace ui_vis_test;

namespace
{
    const juce::Colour marker (0xff414141), spectrumAccent (0xfffcc400), boxColour (0xbf202123);

    class SpectrumTest : public VisTest
    {
    protected:
        // At 320 by 210 the plot takes rows 0 to 159 and the caption the 50 rows below it.
        SpectrumTest() { spectrum.setBounds (0, 0, 320, 210); }

        juce::MouseEvent at (float x, float y = 80.0f) { return mouseEvent (spectrum, { x, y }, { x, y }, 0, false); }

        KST_SpectrumComponent spectrum { &fake };
    };

    // A display whose processor was created with "spectrum_setting" off.
    class SpectrumOffTest : public VisTest
    {
    protected:
        SpectrumOffTest()
        {
            // The setting is saved before make_unique so this processor is created under "1", and
            // "2" is saved again only once it exists.
            setSpectrumSetting ("1");
            off = std::make_unique<MirelAudioProcessor>();
            setSpectrumSetting ("2");
            // The fake must point at the new processor before the display is constructed, because
            // the display is built from the fake.
            fake.processor = off.get();
            spectrum = std::make_unique<KST_SpectrumComponent> (&fake);
            spectrum->setBounds (0, 0, 320, 210);
        }

        void setSpectrumSetting (const char* value)
        {
            auto* settings = processor.getModelManager();
            settings->persistedSettings.setValue ("spectrum_setting", value);
            ASSERT_TRUE (settings->saveSettings());
        }

        // Declared before spectrum, so the display is destroyed first and never outlives the
        // processor it was built over.
        std::unique_ptr<MirelAudioProcessor> off;
        std::unique_ptr<KST_SpectrumComponent> spectrum;
    };
}

TEST_F (SpectrumTest, LaysOutPlotAndCaptionAndMapsTenOctaves)
{
    EXPECT_EQ (spectrum.plotArea, juce::Rectangle<int> (0, 0, 320, 160));
    EXPECT_EQ (spectrum.caption.getBounds(), juce::Rectangle<int> (0, 160, 320, 50));
    // The axis covers 20 to 20480 Hz, ten octaves over 320 pixels, so 32 pixels per octave; x 160
    // is five octaves up, 20 × 32 = 640 Hz.
    EXPECT_FLOAT_EQ (spectrum.frequencyToX (20.0f), 0.0f);
    EXPECT_FLOAT_EQ (spectrum.frequencyToX (20480.0f), 320.0f);
    EXPECT_NEAR (spectrum.xToFrequency (160.0f), 640.0f, 1.0e-3f);
    EXPECT_TRUE (spectrum.analysersOn);
    EXPECT_EQ (spectrum.getTimerInterval(), 50);
    spectrum.stopAnimation(); // overlays leave the spectrum running
    EXPECT_TRUE (spectrum.isTimerRunning());
}

TEST_F (SpectrumTest, CaptionLabelsReadInHertzAndThousands)
{
    juce::StringArray texts;
    for (auto* label : spectrum.caption.labels)
    {
        texts.add (label->getText());
        EXPECT_TRUE (label->isVisible()) << label->getText();
        EXPECT_EQ (label->getY(), 30);
    }
    EXPECT_EQ (texts.joinIntoString (" "), "30 65 260 500 1k 2k 5k 10k");

    const auto image = paintOf (spectrum.caption);
    // The 1 kHz tick lies at 32 × log2 (1000 / 20) ≈ 180.6, so column 181; four columns to its
    // right is bare caption background.
    const int tick = juce::roundToInt (spectrum.frequencyToX (1000.0f));
    EXPECT_EQ (image.getPixelAt (tick, 10), marker);
    EXPECT_EQ (image.getPixelAt (tick + 4, 10), juce::Colour (0xff1d2023));
    EXPECT_EQ (image.getPixelAt (0, 40), marker);
    EXPECT_EQ (image.getPixelAt (319, 40), marker);
    EXPECT_EQ (image.getPixelAt (100, 49), marker);
}

TEST_F (SpectrumTest, NarrowCaptionHidesOverlappingLabelsAndTheRightmostFirst)
{
    // At each width the last label may not stick out past the right edge while shown, and each
    // shown label must end strictly before the next shown one starts.
    for (int width : { 100, 160, 200 })
    {
        spectrum.setSize (width, 210);
        auto& labels = spectrum.caption.labels;
        EXPECT_FALSE (labels.getLast()->isVisible() && labels.getLast()->getRight() > width) << width;
        juce::Component* previous = nullptr;
        for (auto* label : labels)
        {
            if (! label->isVisible())
                continue;
            if (previous != nullptr)
            {
                EXPECT_LT (previous->getRight(), label->getX()) << width << " " << label->getText();
            }
            previous = label;
        }
    }
    spectrum.setSize (100, 210);
    EXPECT_FALSE (spectrum.caption.labels.getLast()->isVisible());
}

TEST_F (SpectrumTest, BandHelpFollowsTheHoveredFrequency)
{
    spectrum.showBandHelp (100.0f);
    EXPECT_TRUE (fake.tips.empty()); // only while hovering

    // Entering at x 160 sets the hovered frequency to 640 Hz and sends that band's tip id, with
    // false as its second value.
    spectrum.mouseEnter (at (160.0f));
    EXPECT_EQ ((int) spectrum.hoveredFrequency.getValue(), 640);
    EXPECT_EQ (fake.tips.back(), std::make_pair (32, false));

    // Band edges as the ids show them: up to 30 Hz gives 29 (30.0 still does, 30.5 does not), then
    // 30 below 65, 31 below 260, and 32 from 260 up.
    const std::pair<float, int> cases[] = { { 20.0f, 29 }, { 30.0f, 29 },  { 30.5f, 30 },  { 64.9f, 30 },
                                            { 65.0f, 31 }, { 259.0f, 31 }, { 260.0f, 32 }, { 20000.0f, 32 } };
    for (auto [f, id] : cases)
    {
        spectrum.showBandHelp (f);
        EXPECT_EQ (fake.tips.back().first, id) << f;
    }
    spectrum.mouseExit (at (400.0f));
    EXPECT_FALSE (spectrum.isHovering);
    EXPECT_FALSE (fake.tipShown);
}

TEST_F (SpectrumTest, MarkersAndBandNamesOnThePlot)
{
    const auto image = paintOf (spectrum);
    // Markers at 30, 65 and 260 Hz, sampled at row 100; 30 Hz falls on 32 × log2 1.5 ≈ 18.7, so
    // column 19.
    for (float f : { 30.0f, 65.0f, 260.0f })
        EXPECT_EQ (image.getPixelAt (juce::roundToInt (spectrum.frequencyToX (f)), 100), marker) << f;
    EXPECT_EQ (image.getPixelAt (319, 100), marker); // right edge of the plot
    EXPECT_EQ (image.getPixelAt (200, 159), marker); // line above the caption
    int nameInk = 0;
    for (int x = 130; x < 320; ++x)
        for (int y = 5; y < 25; ++y)
            nameInk += image.getPixelAt (x, y).getRed() > 0xc0 && image.getPixelAt (x, y).getBlue() > 0xc0 ? 1 : 0;
    EXPECT_GT (nameInk, 10); // "harmonics"
}

TEST_F (SpectrumTest, FrequencyBoxFlipsLeftAboveFourKilohertzTwoHundred)
{
    struct Case
    {
        float x;
        bool boxOnLeft;
    };
    // x 100 is 20 × 2^(100/32) ≈ 174 Hz and x 300 about 13 kHz, while 4.2 kHz sits near x 247, so
    // only the second puts the box left of the cursor.
    for (auto c : { Case { 100.0f, false }, Case { 300.0f, true } })
    {
        spectrum.mouseEnter (at (c.x));
        const int x = (int) c.x;
        const auto image = paintOf (spectrum);
        EXPECT_TRUE (coloursNear (image.getPixelAt (x, 120), spectrumAccent)) << c.x;
        // The box's blank second row, beside the cursor.
        const juce::Point<int> left { x - 45, 60 }, right { x + 40, 60 };
        const auto inBox = c.boxOnLeft ? left : right;
        EXPECT_TRUE (coloursNear (image.getPixelAt (inBox.x, inBox.y), boxColour, 3)) << c.x;
        EXPECT_EQ (image.getPixelAt (c.boxOnLeft ? x + 20 : x - 20, 60).getAlpha(), 0) << c.x;
    }
}

TEST_F (SpectrumTest, FillImagesHoldTheSourceGradients)
{
    struct Case
    {
        const juce::Image* image;
        juce::Colour colour;
        float fadeEnd;
    };
    // fadeEnd is the fraction of the 210 rows where each gradient has faded out: the check wants
    // no alpha two rows past it and some twenty rows before it, about rows 128 and 106 for 0.6.
    const Case cases[] = { { &spectrum.synthFillImage, juce::Colour (0xb205ba6e), 0.6f },
                           { &spectrum.samplerFillImage, juce::Colour (0xb2ff8a00), 0.7f },
                           { &spectrum.umbraFillImage, juce::Colour (0xb2b545ec), 0.7f } };
    for (const auto& c : cases)
    {
        ASSERT_EQ (c.image->getBounds(), juce::Rectangle<int> (0, 0, 320, 210));
        EXPECT_TRUE (coloursNear (c.image->getPixelAt (10, 0), c.colour, 3));
        EXPECT_EQ (c.image->getPixelAt (10, (int) (c.fadeEnd * 210.0f) + 2).getAlpha(), 0);
        EXPECT_GT (c.image->getPixelAt (10, (int) (c.fadeEnd * 210.0f) - 20).getAlpha(), 0);
    }
}

// The fixture again, for the suite of tests that run threads.
using SpectrumThreads = SpectrumTest;

TEST_F (SpectrumThreads, SynthCurveAppearsOnceTheAnalyserHasAFrame)
{
    // The processor feeds its analysers only while it has an active editor.
    MirelAudioProcessor playing;
    attachTolvaneEditor (playing);
    std::unique_ptr<juce::AudioProcessorEditor> shown (playing.createEditorIfNeeded());
    fake.processor = &playing;
    KST_SpectrumComponent display (&fake);
    display.setBounds (0, 0, 320, 210);

    playing.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 110), 0);

    // The synth curve and its fill: clearly green pixels inside the plot.
    const auto greenPixels = [&]
    {
        const auto image = paintOf (display);
        int green = 0;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 320; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                green += c.getGreen() > c.getRed() + 60 && c.getGreen() > c.getBlue() + 20 ? 1 : 0;
            }
        return green;
    };

    // The display worker analyses on its own time: play until the curve is there, up to a
    // generous limit.
    int green = 0;
    const auto end = tolvane_test::deadlineIn (10000);
    // Blocks are processed every 2 ms and the picture is painted only when the processor reports a
    // new spectrum frame, until more than 2000 green pixels appear or ten seconds pass.
    while (green <= 2000 && juce::Time::getMillisecondCounter() < end)
    {
        playing.processBlock (buffer, midi);
        midi.clear();
        juce::Thread::sleep (2);
        if (playing.checkAndClearSpectrumUpdate())
            green = greenPixels();
    }
    EXPECT_GT (green, 2000); // far more than the legend text
    // playing is local and destroyed at the end of this test while the fixture's fake outlives it,
    // so the fake's pointer is cleared after resources are released.
    playing.editorBeingDeleted (shown.get()); // as a host closes it
    shown.reset();
    playing.releaseResources();
    fake.processor = nullptr;
}

TEST_F (SpectrumOffTest, ShowsOnlyMarkersNamesAndCaptionButStillGivesHelp)
{
    EXPECT_FALSE (spectrum->analysersOn);
    EXPECT_FALSE (spectrum->isTimerRunning());
    // At x 200, 20 × 2^6.25 ≈ 1.5 kHz, help still gives the id 32 of the band from 260 Hz up,
    // although nothing is analysed.
    spectrum->mouseEnter (mouseEvent (*spectrum, { 200.0f, 80.0f }, { 200.0f, 80.0f }, 0, false));
    ASSERT_FALSE (fake.tips.empty());
    EXPECT_EQ (fake.tips.back().first, 32);

    const auto image = paintOf (*spectrum);
    EXPECT_EQ (image.getPixelAt (200, 120).getAlpha(), 0); // no cursor line
    EXPECT_EQ (image.getPixelAt (240, 60).getAlpha(), 0); // no box
    EXPECT_EQ (image.getPixelAt (19, 100), marker);
    EXPECT_EQ (image.getPixelAt (200, 165), juce::Colour (0xff1d2023)); // the caption
}
