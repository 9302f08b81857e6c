#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The value bubble of a pressed knob or slider: a title line, a value line and the unit in
// the corner, shown in the main window beside the control that owns it.
class KST_PopupDisplayComponent : public juce::BubbleComponent
{
public:
    KST_PopupDisplayComponent (juce::Component* target, const juce::String& unitText);

    // Stores the text (repainting when it changed), then points the bubble at the target.
    void setValueText (const juce::String& text);
    // As setValueText, but points at the target's area moved 16 pixels to the left.
    void setValueTextBeside (const juce::String& text);

    // Adds the bubble to the window as a hidden child on top of the others; nothing without a
    // window.
    void addTo (juce::Component* window);
    // Hides the bubble and takes it out of the window's children when it is one of them.
    void removeFrom (juce::Component* window);

    const juce::String& getValueText() const noexcept { return valueText; }
    const juce::String& getUnitText() const noexcept { return unitText; }

    void getContentSize (int& width, int& height) override;
    void paintContent (juce::Graphics& g, int width, int height) override;

    // Written by the owner before the bubble is shown.
    juce::String title;

private:
    bool storeValueText (const juce::String& text);

    juce::Component* const target;
    juce::String valueText;
    const juce::String unitText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_PopupDisplayComponent)
};
