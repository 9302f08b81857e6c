#pragma once

#include "ui/controls/KST_ParameterBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;

// A 60 x 20 toggle with a small wave icon and its name, tinted in its on colour when on. Icon
// and name are centred in the button's width less 6 pixels (54 at its own size); an owner may
// widen the button for a long name.
class KST_WaveTypeButton : public juce::Button
{
public:
    static constexpr juce::uint32 offColour = 0xff646464;

    KST_WaveTypeButton (KST_EditorInterface* editor, const juce::String& name, juce::Colour onColour,
                        std::unique_ptr<juce::Drawable> icon);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // Where the icon starts, for the button's name.
    int getIconX() const;
    // The width in which icon and name are centred.
    int captionSpan() const;

    KST_EditorInterface* editor;
    juce::String name;
    juce::Colour onColour;
    std::unique_ptr<juce::Drawable> icon;
    std::unique_ptr<juce::Drawable> normalOnIcon, hoverOnIcon, downOnIcon;
    std::unique_ptr<juce::Drawable> normalOffIcon, hoverOffIcon, downOffIcon;
    bool isHovered = false;
    int helpId = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_WaveTypeButton)
};

// Turns the toggle buttons added to it into a radio group bound to the oscillator wave type:
// the position of a button is its choice value. The owner keeps the buttons.
class KST_ParameterGroupControl : public juce::Component,
                                  public KST_ParameterBinding,
                                  public juce::Button::Listener
{
public:
    static constexpr int waveTypeParameter = KST_ParameterIndex::analogOscillator1Wavetype;

    explicit KST_ParameterGroupControl (KST_EditorInterface* editor);
    ~KST_ParameterGroupControl() override;

    void addButton (juce::Button* button);

    // Selects the button at the value's position; a value without a button selects none.
    void parameterValueChanged (float value, float realValue, int parameterIndex, bool changed) override;
    // Writes the position of a button that was switched on, in a change gesture of its own,
    // unless it is already the parameter's choice (clicking the selected button again changes
    // nothing).
    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics&) override {}

    juce::Array<juce::Button*> buttons;
    const int radioGroupId = 1321;

private:
    // The buttons may be deleted before the group; only live ones are unhooked.
    juce::Array<juce::Component::SafePointer<juce::Button>> watchedButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_ParameterGroupControl)
};

// The oscillator panel's four wave buttons, in choice order: name, help id and icon artwork.
struct KST_WaveTypeButtonInfo
{
    const char* name;
    int helpId;
    const char* iconSvg;
};
extern const KST_WaveTypeButtonInfo KST_WaveTypeButtons[4];
