#pragma once

#include "ui/controls/KST_NumberDisplaySliderValue.h"

#include <memory>

// The small up/down arrows beside a number readout, in its three looks.
struct KST_NumberDisplayArrows
{
    KST_NumberDisplayArrows();

    // down wins over over.
    const juce::Drawable& forState (bool over, bool down) const;

    std::unique_ptr<juce::Drawable> arrowsIcon, arrowsHoverIcon, arrowsDownIcon;
};

// A caption above a number readout, with arrows beside the caption that light up while the
// mouse is over or pressing the readout. Layouts 0-4 choose size and readout mode.
class KST_NumberDisplaySlider : public juce::Component,
                                public KST_FadingComponent,
                                public juce::ActionListener
{
public:
    KST_NumberDisplaySlider (KST_EditorInterface* editor, int parameterIndex, const juce::String& caption,
                             juce::Colour textColour, int layout);
    ~KST_NumberDisplaySlider() override;

    void paint (juce::Graphics& g) override;
    void actionListenerCallback (const juce::String& message) override;
    void fadeChanged() override;

    // Null for a layout outside 0-4. The owner sets the readout's helpId.
    KST_NumberDisplaySliderValue* getValueDisplay() const noexcept { return valueDisplay.get(); }
    const juce::String& getMouseState() const noexcept { return mouseState; }

    const juce::String caption;
    const int layout;

private:
    std::unique_ptr<KST_NumberDisplaySliderValue> valueDisplay;
    KST_NumberDisplayArrows arrows;
    juce::String mouseState { "mouse outside" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_NumberDisplaySlider)
};

// The pitch-bend range display: a layout-3 number display of parameter 135 that also stores
// every new value of the parameter in the persisted settings under its key and saves them.
class KST_NumberDisplaySliderGlobalVal : public KST_NumberDisplaySlider,
                                         public KST_ParameterListener
{
public:
    KST_NumberDisplaySliderGlobalVal (KST_EditorInterface* editor, const juce::String& settingsKey,
                                      const juce::String& caption, juce::Colour textColour);
    ~KST_NumberDisplaySliderGlobalVal() override;

    void parameterValueChanged (float value, float realValue, int index, bool changed) override;

    KST_EditorInterface* const editor;
    const juce::String settingsKey;

private:
    KST_Parameter* const parameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_NumberDisplaySliderGlobalVal)
};

// A 70 x 20 framed box: a caption or a tinted icon at the left, the readout (mode 4)
// right-aligned, and in the icon form arrows at the right edge.
class KST_BoxDisplaySlider : public juce::Component,
                             public KST_FadingComponent
{
public:
    // Caption form.
    KST_BoxDisplaySlider (KST_EditorInterface* editor, int parameterIndex, juce::Colour textColour,
                          const juce::String& caption);
    // Icon form: white in the icon becomes the colour.
    KST_BoxDisplaySlider (KST_EditorInterface* editor, int parameterIndex, juce::Colour colour,
                          std::unique_ptr<juce::Drawable> icon);
    ~KST_BoxDisplaySlider() override;

    void paint (juce::Graphics& g) override;
    void fadeChanged() override;

    KST_NumberDisplaySliderValue* getValueDisplay() const noexcept { return valueDisplay.get(); }

    const juce::Colour iconColour;
    const bool hasCaption;
    const juce::String caption;

private:
    std::unique_ptr<KST_NumberDisplaySliderValue> valueDisplay;
    std::unique_ptr<juce::Drawable> icon;
    std::unique_ptr<KST_NumberDisplayArrows> arrows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_BoxDisplaySlider)
};
