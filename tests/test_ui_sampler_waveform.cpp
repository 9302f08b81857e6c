// The waveform view: zooming and panning by drag and wheel, what it tells the overlay and the
// library, and the summary it draws from.
#include "test_ui_sampler_fixture.h"

#include <gtest/gtest.h>

using sampler_test::mouseAt;
using sampler_test::SamplerRig;

namespace
{
    // A drag of the view: the press at x = downX (y 0), then one event per step, each with the
    // mouse's distance from the press.
    struct DragCase
    {
        const char* what;
        int downX;
        std::vector<juce::Point<int>> steps;
        float start, end, fraction;
    };

    void drag (KST_WaveformView& view, int downX, const std::vector<juce::Point<int>>& steps)
    {
        const juce::Point<float> down ((float) downX, 0.0f);
        view.mouseDown (mouseAt (view, down, down, false));
        for (const auto& s : steps)
            view.mouseDrag (mouseAt (view, down + s.toFloat(), down, true));
        view.mouseUp (
            mouseAt (view, down + (steps.empty() ? juce::Point<float>() : steps.back().toFloat()), down, true));
    }

    struct RangeLog : KST_MessageListener
    {
        void messageReceived (KST_Message* m) override
        {
            if (m->type == KST_MessageTypes::waveformRangeChanged)
                last = { (float) (double) m->payload[0], (float) (double) m->payload[1],
                         (float) (double) m->payload[2] };
        }
        std::array<float, 3> last {};
    };
}

TEST (UiSamplerWaveform, ZoomAndPanByDragging)
{
    // The view is 380 pixels wide; the sample lasts 2 s.
    const DragCase cases[] = {
        { "100 px down at the left edge zooms to the first half", 0, { { 0, 100 } }, 0.0f, 1.0f, 0.5f },
        { "at the right edge the end stays", 380, { { 0, 100 } }, 1.0f, 2.0f, 0.5f },
        { "in the middle both ends move", 190, { { 0, 100 } }, 0.5f, 1.5f, 0.5f },
        { "dragging up at full view stays at the edges", 0, { { 0, -100 } }, 0.0f, 2.0f, 1.0f },
        { "less than 1 % is refused", 0, { { 0, 199 } }, 0.0f, 2.0f, 1.0f },
        // 50 px zoom by 0.5 s; the next 50 px by 0.005 x 50 x sqrt (0.75) x 2 s, as the zoom
        // slows down with the visible part.
        { "in steps the zoom slows down",
          0,
          { { 0, 50 }, { 0, 100 } },
          0.0f,
          1.5f - 0.4330127f,
          (1.5f - 0.4330127f) / 2.0f },
        // 0.5 .. 1.5 s, then 100 px to the right: 0.001 x 100 x sqrt (0.5) x 2 s.
        { "sideways pans towards the end",
          190,
          { { 0, 100 }, { 100, 100 } },
          0.5f + 0.141421f,
          1.5f + 0.141421f,
          0.5f },
        // Touching the left edge, a sideways drag does not pan.
        { "no pan while at an edge", 0, { { 0, 100 }, { 100, 100 } }, 0.0f, 1.0f, 0.5f },
        // A mostly vertical step zooms and does not pan.
        { "a vertical step does not pan",
          190,
          { { 0, 100 }, { 10, 120 } },
          0.5f + 0.0707107f,
          1.5f - 0.0707107f,
          0.4292893f },
    };

    SamplerRig s;
    s.addSample ("two", "Two seconds", "Imported", "/Imported/two.wav", 2.0);
    ASSERT_TRUE (s.engine().loadSampleByUuid ("two", -1, false));
    auto& view = s.view();
    ASSERT_FLOAT_EQ (view.getDuration(), 2.0f);

    RangeLog overlaySide;
    view.addListener (&overlaySide, false);

    for (const auto& c : cases)
    {
        // Each case starts from the whole sample.
        s.library().saveViewRange (1.0f, 0.0f, 2.0f);
        s.sampleEditor().refresh();
        ASSERT_FLOAT_EQ (view.getViewEnd(), 2.0f) << c.what;

        drag (view, c.downX, c.steps);
        EXPECT_NEAR (view.getViewStart(), c.start, 1e-4) << c.what;
        EXPECT_NEAR (view.getViewEnd(), c.end, 1e-4) << c.what;
        EXPECT_NEAR (view.getVisibleFraction(), c.fraction, 1e-4) << c.what;

        // The overlay and the library were told.
        EXPECT_NEAR (overlaySide.last[0], c.start, 1e-4) << c.what;
        EXPECT_NEAR (overlaySide.last[1], c.end, 1e-4) << c.what;
        const auto saved = s.library().getSavedViewRange();
        EXPECT_TRUE (saved.valid) << c.what;
        EXPECT_NEAR (saved.end, c.end, 1e-4) << c.what;
    }

    view.removeListener (&overlaySide);
}

TEST (UiSamplerWaveform, AMarkerOwnsThePressAndTheRangeOutlivesTheView)
{
    SamplerRig s;
    s.addSample ("two", "Two seconds", "Imported", "/Imported/two.wav", 2.0);
    ASSERT_TRUE (s.engine().loadSampleByUuid ("two", -1, false));

    // Over the start flag the overlay takes the press: the view does not zoom.
    auto& overlay = s.overlay();
    overlay.mouseMove (mouseAt (overlay, { 2.0f, 5.0f }, { 2.0f, 5.0f }, false));
    EXPECT_TRUE (s.view().mouseBlocked);
    drag (s.view(), 0, { { 0, 100 } });
    EXPECT_FLOAT_EQ (s.view().getViewEnd(), 2.0f);

    overlay.mouseMove (mouseAt (overlay, { 200.0f, 60.0f }, { 200.0f, 60.0f }, false));
    EXPECT_FALSE (s.view().mouseBlocked);
    drag (s.view(), 0, { { 0, 100 } });
    EXPECT_FLOAT_EQ (s.view().getViewEnd(), 1.0f);

    // A page built anew shows the same range of the same sample.
    s.buildPage();
    EXPECT_FLOAT_EQ (s.view().getViewEnd(), 1.0f);
    EXPECT_FLOAT_EQ (s.view().getVisibleFraction(), 0.5f);
}

TEST (UiSamplerWaveform, HorizontalWheelPansWithinTheSample)
{
    SamplerRig s;
    s.addSample ("two", "Two seconds", "Imported", "/Imported/two.wav", 2.0);
    ASSERT_TRUE (s.engine().loadSampleByUuid ("two", -1, false));
    auto& view = s.view();
    const auto e = mouseAt (view, { 10.0f, 10.0f }, { 10.0f, 10.0f }, false);

    auto wheel = [&] (float dx, float dy, bool inertial)
    {
        juce::MouseWheelDetails d {};
        d.deltaX = dx;
        d.deltaY = dy;
        d.isInertial = inertial;
        view.mouseWheelMove (e, d);
    };

    // A vertical wheel does nothing; at full view neither direction moves past an edge.
    wheel (0.0f, 1.0f, false);
    wheel (-1.0f, 0.0f, false);
    wheel (1.0f, 0.0f, false);
    EXPECT_FLOAT_EQ (view.getViewStart(), 0.0f);
    EXPECT_FLOAT_EQ (view.getViewEnd(), 2.0f);

    // Zoomed to 0.5 .. 1.5 s, a wheel step of -0.1 moves right by sqrt (0.5) x 0.05 x 2 s.
    drag (view, 190, { { 0, 100 } });
    wheel (-0.1f, 0.0f, false);
    EXPECT_NEAR (view.getViewStart(), 0.5f + 0.0707107f, 1e-4);
    EXPECT_NEAR (view.getViewEnd(), 1.5f + 0.0707107f, 1e-4);

    // A big step stops at the end with the width kept; an inertial one then slows down.
    wheel (-10.0f, 0.0f, false);
    EXPECT_NEAR (view.getViewEnd(), 2.0f, 1e-5);
    EXPECT_NEAR (view.getViewStart(), 1.0f, 1e-5);
    wheel (10.0f, 0.0f, false);
    EXPECT_NEAR (view.getViewStart(), 0.0f, 1e-5);
    EXPECT_NEAR (view.getViewEnd(), 1.0f, 1e-5);
}

TEST (UiSamplerWaveform, DrawsTheFirstChannelOfAStereoSampleAndThePlayHead)
{
    SamplerRig s;
    sampler_test::writeTone (s.samples().getChildFile ("Imported/stereo.wav"), 1.0, 2);
    SampleRecord r;
    r.uuid = "st";
    r.name = "Stereo";
    r.local_path = "/Imported/stereo.wav";
    s.store().addSampleRecord (r);
    s.library().reloadSampleList();
    ASSERT_TRUE (s.engine().loadSampleByUuid ("st", -1, false));
    EXPECT_TRUE (s.view().hasWaveform());

    // The centre line of a stereo sample lies at 65 % of the height, in yellow (seen at the
    // end, where the pluck has died down and the waveform stays near the middle).
    juce::Image image (juce::Image::ARGB, 380, 86, true);
    {
        juce::Graphics g (image);
        s.view().paint (g);
    }
    const auto line = image.getPixelAt (375, (int) (86 * 0.65f));
    EXPECT_GT (line.getRed(), 200);
    EXPECT_GT (line.getGreen(), 150);
    EXPECT_LT (line.getBlue(), 100);

    // The play head follows a sounding note.
    s.playNote (20);
    s.view().timerCallback();
    EXPECT_GT (s.view().getPlayPosition(), 0.05f);
    s.rig.processor.releaseResources();
}

TEST (UiSamplerWaveform, TheWaveformIsTheLoadedAudioNotTheSamplersCrossfades)
{
    SamplerRig s;
    const auto file = sampler_test::writeTone (s.samples().getChildFile ("Imported/loop.wav"), 1.0);
    s.addSample ("loop", "Loop", "Imported", "/Imported/loop.wav", 1.0, false);
    ASSERT_TRUE (s.engine().loadSampleByUuid ("loop", -1, false));

    // A loop with a long crossfade, played: the sample player writes the crossfade into the
    // sample's audio.
    for (auto [index, v] : { std::pair<int, float> { KST_ParameterIndex::sampler1LoopOn, 1.0f },
                             { KST_ParameterIndex::sampler1LoopEnd, 0.7f },
                             { KST_ParameterIndex::sampler1LoopStart, 0.3f },
                             { KST_ParameterIndex::sampler1CrossFadeAmt, 1.0f } })
        s.parameter (index)->setValueNotifyingHostAndListeners (v);
    s.playNote (60);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> original (1, (int) reader->lengthInSamples);
    reader->read (&original, 0, original.getNumSamples(), 0, true, false);

    auto countDifferences = [&] (const juce::AudioBuffer<float>& audio)
    {
        int differing = 0;
        for (int i = 0; i < original.getNumSamples(); ++i)
            differing += audio.getSample (0, i) != original.getSample (0, i) ? 1 : 0;
        return differing;
    };

    // The sampler's copy carries its crossfade; what the page shows does not.
    ASSERT_GT (countDifferences (*s.engine().getLoadedSample (0)->audio), 100);
    s.sampleEditor().refresh();
    ASSERT_NE (s.sampleEditor().getShownSample(), nullptr);
    EXPECT_EQ (countDifferences (*s.sampleEditor().getShownSample()->audio), 0);
    s.rig.processor.releaseResources();
}
