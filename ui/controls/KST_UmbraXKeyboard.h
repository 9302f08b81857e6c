#pragma once

#include "core/framework/KST_DisplayTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;

// The keyboard picture of the Umbra page: a purple dot on the held note's pitch class of a
// one-octave keyboard and, for notes 36 to 59, a yellow dot on a two-octave keyboard. Redrawn
// only when the held note changes.
class KST_UmbraXKeyboard : public juce::Component,
                           public KST_DisplayTimer
{
public:
    explicit KST_UmbraXKeyboard (KST_EditorInterface* editor);
    ~KST_UmbraXKeyboard() override;

    void timerCallback() override;
    void paint (juce::Graphics&) override;

    // Top-left corner of the dot's 8 x 8 box.
    static juce::Point<float> getOctaveDotPosition (int pitchClass);
    static juce::Point<float> getTwoOctaveDotPosition (int note);

    int currentNote = -1;
    std::shared_ptr<juce::Drawable> octaveKeys, twoOctaveKeys;

private:
    KST_EditorInterface* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_UmbraXKeyboard)
};
