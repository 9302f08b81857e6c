#pragma once

#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_ParameterBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// A combo box bound to a choice parameter: item id k stands for the real value k - 1. A choice
// is written in a gesture of its own; a change from elsewhere selects the matching item
// (trunc(real value) + 1) without notification. Shows the help tip while the mouse is over it.
class KST_ChoiceComboBox : public juce::ComboBox,
                           public KST_ParameterBinding
{
public:
    KST_ChoiceComboBox (KST_EditorInterface* editor, int parameterIndex);
    ~KST_ChoiceComboBox() override;

    void parameterValueChanged (float value, float realValue, int parameterIndex, bool changed) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // The box's change callback: writes the chosen item's value.
    void handleChange();

private:
    JUCE_DECLARE_NON_COPYABLE (KST_ChoiceComboBox)
};

// The filter-type chooser, bound to the filter type. The owner adds the items and installs the
// look-and-feel; the first selection arrives with the editor's refresh of all parameters.
class KST_ParameterComboBox : public KST_ChoiceComboBox
{
public:
    static constexpr int filterTypeParameter = KST_ParameterIndex::analogFilter1Type;

    explicit KST_ParameterComboBox (KST_EditorInterface* editor);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_ParameterComboBox)
};

// A combo box for any choice parameter, given its item texts; paints its own face (outline,
// yellow text, grey arrow) and dims with its module.
class KST_FadingParameterComboBox : public KST_ChoiceComboBox,
                                    public KST_FadingComponent
{
public:
    KST_FadingParameterComboBox (KST_EditorInterface* editor, int parameterIndex, juce::StringArray items);

    void fadeChanged() override;
    // The pop-up has already opened on mouse-down.
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    // The outline: frame grey, brighter while pressed or under the mouse, dimmed by the fade.
    static juce::Colour outlineColour (bool mouseDown, bool mouseOver, float fadeAmount);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_FadingParameterComboBox)
};
