/*
 * Shows the held note as dots on two SVG keyboard outlines built at construction: the one-octave
 * picture at x 0 and the two-octave picture at x 140, both ignoring clicks. A timer polls the
 * level manager's voice display every 50 ms and repaints only when the held note changes; -1 means
 * no gate held or no level manager. paint places 8 x 8 dots from the key tables: notes 24 to 59
 * mark their pitch class, and notes from 36 up also mark the two-octave picture.
 */
#include "ui/controls/KST_UmbraXKeyboard.h"

#include "core/framework/KST_LevelManagerInterface.h"
#include "ui/controls/KST_EditorInterface.h"

namespace
{
    constexpr float octaveKeyX[12] = { 1, 8, 17, 24, 33, 49, 56, 65, 72, 81, 88, 97 };
    // Notes 36 .. 59; the last entry is 208, one short of the octave's step.
    constexpr float twoOctaveKeyX[24] = { 1,   8,   17,  24,  33,  49,  56,  65,  72,  81,  88,  97,
                                          113, 120, 129, 136, 145, 161, 168, 177, 184, 193, 200, 208 };
    constexpr int lowestTwoOctaveNote = 36, highestNote = 59, lowestNote = 24;

    // Notes whose bit is set in the mask sit in the upper row at 28.5; all others sit at 51.
    float dotY (int note)
    {
        return ((0x54a >> (note % 12)) & 1) != 0 ? 28.5f : 51.0f;
    }

    // One octave of key outlines, shifted right by `offset` units.
    juce::String octaveOutline (int offset)
    {
        // Each octave is 112 units wide, so offset 112 draws the second octave right of the first.
        auto x = [offset] (float v) { return juce::String (v + (float) offset); };
        juce::String s;
        s << "<rect x=\"" << x (0.5f) << "\" y=\"0.5\" width=\"112\" height=\"66\"/>";
        for (float k : { 11.5f, 27.5f, 59.5f, 75.5f, 91.5f })
            s << "<rect x=\"" << x (k) << "\" y=\"0.5\" width=\"9\" height=\"43\"/>";
        for (float k : { 16.5f, 32.5f, 64.5f, 80.5f, 96.5f })
            s << "<line x1=\"" << x (k) << "\" y1=\"66.5\" x2=\"" << x (k) << "\" y2=\"43.5\"/>";
        s << "<line x1=\"" << x (48.5f) << "\" y1=\"0.5\" x2=\"" << x (48.5f) << "\" y2=\"66.5\"/>";
        return s;
    }

    std::shared_ptr<juce::Drawable> keysPicture (int width, int octaves)
    {
        juce::String svg;
        svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"67\" viewBox=\"0 0 "
            << width << " 67\"><g fill=\"none\" stroke=\"#545454\" stroke-width=\"1\" stroke-linecap=\"round\""
            << " stroke-linejoin=\"round\">";
        for (int i = 0; i < octaves; ++i)
            svg << octaveOutline (112 * i);
        svg << "</g></svg>";
        auto xml = juce::parseXML (svg);
        // A string that fails to parse yields a null picture, which the constructor skips.
        return xml != nullptr ? std::shared_ptr<juce::Drawable> (juce::Drawable::createFromSVG (*xml)) : nullptr;
    }
}

KST_UmbraXKeyboard::KST_UmbraXKeyboard (KST_EditorInterface* e) : editor (e)
{
    setSize (420, 150);
    octaveKeys = keysPicture (113, 1);
    twoOctaveKeys = keysPicture (225, 2);
    const std::pair<juce::Drawable*, juce::Rectangle<int>> placements[] = {
        { octaveKeys.get(), { 0, 0, 113, 67 } }, { twoOctaveKeys.get(), { 140, 0, 225, 67 } }
    };
    for (auto& [picture, bounds] : placements)
    {
        if (picture == nullptr)
            continue;
        picture->setBounds (bounds);
        picture->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (picture);
    }
    currentNote = -1;
    startTimer (50);
}

KST_UmbraXKeyboard::~KST_UmbraXKeyboard()
{
    stopTimer();
    removeAllChildren();
}

void KST_UmbraXKeyboard::timerCallback()
{
    auto* levels = editor != nullptr ? editor->getLevelManager() : nullptr;
    const auto voice = levels != nullptr ? levels->getVoiceDisplay() : KST_VoiceDisplay();
    const int note = voice.gateHeld ? voice.currentNote : -1;
    if (note == currentNote)
        return;
    currentNote = note;
    repaint();
}

juce::Point<float> KST_UmbraXKeyboard::getOctaveDotPosition (int pitchClass)
{
    // Negative values wrap too: -1 gives pitch class 11.
    const int pc = ((pitchClass % 12) + 12) % 12;
    return { octaveKeyX[pc] + 4.0f, dotY (pc) };
}

juce::Point<float> KST_UmbraXKeyboard::getTwoOctaveDotPosition (int note)
{
    // Clamped to the table, so notes outside 36 to 59 land on an end key. Note 40 gives index 4
    // and x = 33 + 144 = 177; the 144 is the picture's x of 140 plus the 4 that centres the dot,
    // as in the one-octave case.
    const int i = juce::jlimit (0, 23, note - lowestTwoOctaveNote);
    return { twoOctaveKeyX[i] + 144.0f, dotY (i) };
}

void KST_UmbraXKeyboard::paint (juce::Graphics& g)
{
    const int note = currentNote;
    if (note < lowestNote || note > highestNote)
        return;

    g.setColour (juce::Colour (0xffb545ec));
    const auto octaveDot = getOctaveDotPosition (note % 12);
    g.fillEllipse (octaveDot.x, octaveDot.y, 8.0f, 8.0f);

    if (note >= lowestTwoOctaveNote)
    {
        g.setColour (juce::Colour (0xfffcc400));
        const auto dot = getTwoOctaveDotPosition (note);
        g.fillEllipse (dot.x, dot.y, 8.0f, 8.0f);
    }
}
