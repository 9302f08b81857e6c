#pragma once

#include "core/framework/KST_DisplayTimer.h"
#include "ui/controls/KST_Component.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// Numeric output read-out: the peak held since the last click (red once it reached 0 dB),
// the current output level in large digits, and "dB". A click resets the held peak. Redrawn
// only when one of the two texts or the peak's colour changes.
class KST_MeterValueDisplay : public juce::Component,
                              public KST_DisplayTimer,
                              public KST_Component
{
public:
    explicit KST_MeterValueDisplay (KST_EditorInterface* editor);
    ~KST_MeterValueDisplay() override;

    void startAnimation() override;
    void stopAnimation() override;
    void timerCallback() override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

    // dB value to the read-out's text ("\t-∞" at and below -100 dB).
    static juce::String formatDb (float decibels);
    // The peak number's colour, brightened by the hover/click highlight.
    juce::Colour colourForDb (float decibels) const;

    KST_EditorInterface* const editor;
    float levelValue = 0.0f;
    float peakValue = 0.0f;
    float highlight = 0.0f;
    int helpId = -1;

private:
    juce::String shownPeakText, shownLevelText;
    bool shownPeakOver = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_MeterValueDisplay)
};
