#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// One 90 x 60 tab of the sound panel's tab bar: an icon and the tab's name in the tab's colour,
// underlined while selected. Becoming selected (on mouse down) announces the tab's name as an
// action message; the tab bar sets click toggling and the radio group.
class KST_PanelButton : public juce::Button,
                        public juce::Button::Listener,
                        public juce::ActionBroadcaster
{
public:
    // The icon is drawn in black; it is recoloured to the tab colour.
    KST_PanelButton (const juce::String& name, juce::Colour colour, std::unique_ptr<juce::Drawable> icon);
    ~KST_PanelButton() override;

    void buttonClicked (juce::Button*) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    // Where the icon and the name start, for the tab's current name.
    int getIconX() const;
    int getTextX() const;

    juce::String name;
    juce::Colour colour;
    std::unique_ptr<juce::Drawable> icon;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_PanelButton)
};
