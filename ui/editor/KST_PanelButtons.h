#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_PanelButton;

// The row of three tabs at the top of the sound panel. A tab chosen with the mouse announces
// its name; the bar passes the name on to its own listeners. selectTab chooses a tab without
// any message, for the panel's restoring of the last page.
class KST_PanelButtons : public juce::Component,
                         public juce::ActionListener,
                         public juce::ActionBroadcaster
{
public:
    static constexpr int radioGroup = 3232132;

    // The tab names; they are also the action messages and the stored page choice.
    static const juce::String synthName;
    static const juce::String samplerName;
    // "umbra" followed directly by the trade-mark sign.
    static const juce::String umbraName;

    explicit KST_PanelButtons (KST_EditorInterface* editor);
    ~KST_PanelButtons() override;

    void actionListenerCallback (const juce::String& message) override;
    // Toggles the tab of the name on without notification; any other text changes nothing.
    void selectTab (const juce::String& name);
    void paint (juce::Graphics& g) override;

    KST_PanelButton& getSynthTab() const noexcept { return *synthTab; }
    KST_PanelButton& getSamplerTab() const noexcept { return *samplerTab; }
    KST_PanelButton& getUmbraTab() const noexcept { return *umbraTab; }

private:
    std::unique_ptr<KST_PanelButton> makeTab (const juce::String& name, juce::Colour colour, const char* iconSvg,
                                              int x);

    std::unique_ptr<KST_PanelButton> synthTab, samplerTab, umbraTab;
    KST_EditorInterface* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_PanelButtons)
};
