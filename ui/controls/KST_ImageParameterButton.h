#pragma once

#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_ParameterBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;

// A small on/off switch: a monochrome icon and a caption, tinted in a section colour when on
// and grey when off, dimming with its module. The bound form switches one on/off parameter;
// the unbound form is a plain toggle whose owner replaces onClick. Owners turn on click
// toggling right after construction.
class KST_ImageParameterButton : public juce::Button,
                                 public KST_ParameterBinding,
                                 public KST_FadingComponent
{
public:
    static constexpr juce::uint32 offColour = 0xff838383;
    static constexpr juce::uint32 frameColour = 0xff414141;

    // Bound: caption first, then the icon.
    KST_ImageParameterButton (KST_EditorInterface* editor, int parameterIndex, juce::Colour onColour,
                              std::unique_ptr<juce::Drawable> icon, const juce::String& name, bool drawFrame);
    // Unbound: starts off and writes nothing.
    KST_ImageParameterButton (KST_EditorInterface* editor, juce::Colour onColour, std::unique_ptr<juce::Drawable> icon,
                              const juce::String& name, bool textFirst);
    ~KST_ImageParameterButton() override;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void parameterValueChanged (float value, float realValue, int parameterIndex, bool changed) override;
    void fadeChanged() override;

    // The click handler both constructors install: the bound form writes its toggle state.
    void writeToggleState();

    // The tinted copy drawn for a state.
    const juce::Drawable* iconFor (bool on, bool down, bool hovered) const;

    juce::Colour onColour;
    std::unique_ptr<juce::Drawable> icon;
    std::unique_ptr<juce::Drawable> normalOnIcon, hoverOnIcon, downOnIcon;
    std::unique_ptr<juce::Drawable> normalOffIcon, hoverOffIcon, downOffIcon;
    juce::String name;
    bool isHovered = false;
    const bool isBound;
    int extraIconInset = 0;
    bool drawFrame;
    bool textFirst;

private:
    void makeIcons (std::unique_ptr<juce::Drawable> source);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_ImageParameterButton)
};
