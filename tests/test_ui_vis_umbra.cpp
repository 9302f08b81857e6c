/*
 * Checks the Umbra keyboard, which marks the held note with dots on a one-octave and a two-octave
 * key picture, and the display that draws the oscillator's fundamental and overtone bars on a
 * logarithmic axis from 30 to 260 Hz. Keyboard tests write the note and gate into the fake's voice
 * levels and run the timer callback by hand. Display tests set sub level, overtones and intensity,
 * fix the pitch class and paint; the last one drives the real processor with a note.
 */
#include "test_ui_vis_fixture.h"

#include "ui/controls/KST_UmbraXDisplay.h"
#include "ui/controls/KST_UmbraXKeyboard.h"

using namespace ui_vis_test;

namespace
{
    const juce::Colour umbraPurple (0xffb545ec), umbraYellow (0xfffcc400);
    constexpr int subLevelIndex = KST_ParameterIndex::umbraOscillator1SubLevel,
                  overtonesIndex = KST_ParameterIndex::umbraOscillator1OvertonesLevel,
                  intensityIndex = KST_ParameterIndex::umbraOscillator1Intensity;

    class UmbraKeyboardTest : public VisTest
    {
    protected:
        // Runs the timer callback directly, so the keyboard picks up the fake's note and gate
        // without a running timer.
        void hold (int note, bool held)
        {
            fake.levels.voice.currentNote = note;
            fake.levels.voice.gateHeld = held;
            keyboard.timerCallback();
        }

        // The component's own drawing, without the key pictures on top.
        juce::Image dots()
        {
            // Calls only the keyboard's own paint into a transparent 420 by 150 image, so the
            // child key pictures are absent and any alpha is a dot.
            juce::Image image (juce::Image::ARGB, 420, 150, true);
            juce::Graphics g (image);
            keyboard.paint (g);
            return image;
        }

        static int paintedPixels (const juce::Image& image)
        {
            int n = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            return n;
        }

        KST_UmbraXKeyboard keyboard { &fake };
    };

    class UmbraDisplayTest : public VisTest
    {
    protected:
        // All three levels start at their maximum and pitch class 0, whose fundamental the tests
        // take as 32.70 Hz, so by default every bar is drawn.
        UmbraDisplayTest()
        {
            setParameter (subLevelIndex, 1.0f);
            setParameter (overtonesIndex, 1.0f);
            setParameter (intensityIndex, 1.0f);
            display.currentPitchClass = 0;
        }

        // Whether the bar of frequency f reaches down to the row above the floor and up to row y.
        bool barReaches (const juce::Image& image, float f, int y)
        {
            // Two pixels right of the bar's left edge; row 134 is the last above the floor, as
            // levelToY (-60) is 135.
            const int x = display.frequencyToX (f) + 2;
            return image.getPixelAt (x, y).getAlpha() > 0 && image.getPixelAt (x, 134).getAlpha() > 0;
        }

        KST_UmbraXDisplay display { &fake };
    };
}

TEST_F (UmbraKeyboardTest, HeldNoteMarksItsKeys)
{
    struct Case
    {
        int note;
        bool held;
        juce::Point<int> purpleAt;
        bool yellowDot;
        juce::Point<int> yellowAt;
    };
    const Case cases[] = {
        { 30, true, { 64, 32 }, false, {} }, // F#: one-octave dot only
        { 59, true, { 105, 55 }, true, { 356, 55 } }, // B: white keys on both pictures
        { 36, true, { 9, 55 }, true, { 149, 55 } },
    };
    for (const auto& c : cases)
    {
        hold (c.note, c.held);
        EXPECT_EQ (keyboard.currentNote, c.note);
        const auto image = dots();
        EXPECT_EQ (image.getPixelAt (c.purpleAt.x, c.purpleAt.y), umbraPurple) << c.note;
        if (c.yellowDot)
        {
            EXPECT_EQ (image.getPixelAt (c.yellowAt.x, c.yellowAt.y), umbraYellow) << c.note;
        }
        else
        {
            // The clipped area from x 140, where the two-octave picture sits, must stay empty.
            EXPECT_EQ (paintedPixels (image.getClippedImage ({ 140, 0, 280, 150 })), 0) << c.note;
        }
    }
}

TEST_F (UmbraKeyboardTest, NoDotOutsideTheShownRangeOrWithoutAHeldNote)
{
    // 60 and 23 lie outside the marked range and 40 has no gate held; after the last, the current
    // note is -1.
    for (auto [note, held] : { std::pair { 60, true }, std::pair { 23, true }, std::pair { 40, false } })
    {
        hold (note, held);
        EXPECT_EQ (paintedPixels (dots()), 0) << note << held;
    }
    EXPECT_EQ (keyboard.currentNote, -1);
}

TEST_F (UmbraKeyboardTest, DotPositionsAndKeyPictures)
{
    // Dot positions are static: in the two-octave picture note 59 sits in the white-key row at y
    // 51, note 58 in the black-key row at y 28.5.
    EXPECT_EQ (KST_UmbraXKeyboard::getOctaveDotPosition (6), juce::Point<float> (60.0f, 28.5f));
    EXPECT_EQ (KST_UmbraXKeyboard::getTwoOctaveDotPosition (59), juce::Point<float> (352.0f, 51.0f));
    EXPECT_EQ (KST_UmbraXKeyboard::getTwoOctaveDotPosition (58), juce::Point<float> (344.0f, 28.5f));
    ASSERT_NE (keyboard.octaveKeys, nullptr);
    ASSERT_NE (keyboard.twoOctaveKeys, nullptr);
    EXPECT_EQ (keyboard.octaveKeys->getParentComponent(), &keyboard);
    EXPECT_EQ (keyboard.twoOctaveKeys->getX(), 140);

    // The outlines in #545454 over the dots: E/F boundary line of the first octave.
    hold (-1, false);
    const auto image = paintOf (keyboard);
    EXPECT_TRUE (coloursNear (image.getPixelAt (48, 20).withAlpha ((juce::uint8) 255), juce::Colour (0xff545454), 40));
    EXPECT_EQ (image.getPixelAt (40, 55).getAlpha(), 0); // inside a white key
}

TEST_F (UmbraDisplayTest, AxisMapsThirtyAndTwoHundredSixtyHertzToTheMargins)
{
    // 30 Hz maps to 15 and 260 Hz to 415: 400 pixels for log2 (260 / 30) ≈ 3.12 octaves, about 128
    // per octave.
    EXPECT_EQ (display.frequencyToX (30.0f), 15);
    EXPECT_EQ (display.frequencyToX (260.0f), 415);
    // 0 dB is row 20 and -60 dB row 135; lower levels clamp to the floor, as -200 shows.
    EXPECT_FLOAT_EQ (display.levelToY (0.0f), 20.0f);
    EXPECT_FLOAT_EQ (display.levelToY (-60.0f), 135.0f);
    EXPECT_FLOAT_EQ (display.levelToY (-200.0f), 135.0f);
}

TEST_F (UmbraDisplayTest, BarsFollowSubOvertonesAndIntensity)
{
    struct Case
    {
        float sub, over, inten;
        bool fundamental, second, third, fourth;
    };
    // The fundamental must reach row 21, near full height; the overtone bars need only reach row
    // 130, just above the floor.
    const Case cases[] = {
        { 1.0f, 1.0f, 1.0f, true, true, true, true },
        { 1.0f, 0.0f, 1.0f, true, false, false, false }, // overtones at the bottom of their range
        { 1.0f, 1.0f, 0.0f, true, false, true, false }, // intensity 0 leaves the 3x bar
        { 0.0f, 1.0f, 1.0f, false, true, true, true }, // sub at -60 dB has height 0
    };
    for (const auto& c : cases)
    {
        setParameter (subLevelIndex, c.sub);
        setParameter (overtonesIndex, c.over);
        setParameter (intensityIndex, c.inten);
        const auto image = paintOf (display);
        const float base = 32.70f;
        EXPECT_EQ (barReaches (image, base, 21), c.fundamental) << c.sub << c.over << c.inten;
        EXPECT_EQ (barReaches (image, base * 2, 130), c.second);
        EXPECT_EQ (barReaches (image, base * 3, 130), c.third);
        EXPECT_EQ (barReaches (image, base * 4, 130), c.fourth);
        // Nothing below the floor line.
        EXPECT_EQ (image.getPixelAt (display.frequencyToX (base) + 2, 136).getAlpha(), 0);
    }
}

TEST_F (UmbraDisplayTest, FullSubLevelDrawsTheFundamentalFromTwentyToTheFloor)
{
    const auto image = paintOf (display);
    // With sub at 1 the bar fills exactly rows 20 to 134: transparent at 19 and at 135.
    const int x = display.frequencyToX (32.70f) + 2;
    EXPECT_EQ (image.getPixelAt (x, 19).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (x, 20), umbraPurple);
    EXPECT_EQ (image.getPixelAt (x, 134), umbraPurple);
    EXPECT_EQ (image.getPixelAt (x, 135).getAlpha(), 0);
}

TEST_F (UmbraDisplayTest, HighestPitchClassKeepsItsOvertonesOnTheAxis)
{
    display.currentPitchClass = 11;
    // Pitch class 11, fundamental 61.74 Hz: its 4x overtone at about 247 Hz still falls inside the
    // 415 right margin.
    EXPECT_LT (display.frequencyToX (61.74f * 4), 415);
    const auto image = paintOf (display);
    EXPECT_TRUE (barReaches (image, 61.74f * 4, 130));
}

TEST_F (UmbraDisplayTest, NothingBeforeTheFirstTickAndTimerReadsTheOscillator)
{
    // Built over the real editor, not the fake; before its first timer tick the pitch class is -1,
    // and sampling every fifth pixel finds nothing painted.
    KST_UmbraXDisplay fresh { editor };
    EXPECT_EQ (fresh.currentPitchClass, -1);
    const auto before = paintOf (fresh);
    for (int y = 0; y < 150; y += 5)
        for (int x = 0; x < 420; x += 5)
            ASSERT_EQ (before.getPixelAt (x, y).getAlpha(), 0);

    processor.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Note 43 goes in the first block and nothing in the second; the timer then reads pitch class
    // 43 % 12 = 7.
    midi.addEvent (juce::MidiMessage::noteOn (1, 43, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);
    midi.clear();
    processor.processBlock (buffer, midi);
    fresh.timerCallback();
    EXPECT_EQ (fresh.currentPitchClass, 43 % 12);
    processor.releaseResources();
}
