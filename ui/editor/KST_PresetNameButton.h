#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_ImageButton;

// The top bar's field with the current preset's name. A click on the field opens the preset
// browser (the owner sets that action); the two arrows at its right end step through the
// browser's filtered list of presets, wrapping around at both ends. The name changes only
// when the load has finished and the owner calls setText.
class KST_PresetNameButton : public juce::Button
{
public:
    static constexpr juce::uint32 fieldColour = 0xff202123;
    static constexpr juce::uint32 outlineColour = 0xff414141;
    static constexpr juce::uint32 textColour = 0xff838383;

    KST_PresetNameButton (const juce::String& name, KST_EditorInterface* editor);
    ~KST_PresetNameButton() override;

    // Repaints only when the text changes.
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    // Ask the preset manager to load the following or preceding entry of the filtered list.
    void selectNextPreset();
    void selectPreviousPreset();

    juce::Button& getUpArrow() const noexcept;
    juce::Button& getDownArrow() const noexcept;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::String text;
    std::unique_ptr<KST_ImageButton> upArrow;
    std::unique_ptr<KST_ImageButton> downArrow;
    KST_EditorInterface* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_PresetNameButton)
};
