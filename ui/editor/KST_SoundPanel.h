#pragma once

#include "content/KST_SettingsKeys.h"
#include "ui/controls/KST_Component.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_OscillatorPanel;
class KST_PanelButtons;
class KST_SamplerPanel;
class KST_SoundLowerPanel;
class KST_SubPanel;

// The sound section at the left of the main window: the tab bar, one of the three pages (synth,
// sampler, Umbra) in the same place, and the filter and mixer strip below them that is always
// shown. A tab click cross-fades the pages; the chosen tab lives in the in-memory setting
// "soundpanel_subpanel", so it survives reopening the editor but not a new instance.
class KST_SoundPanel : public KST_Component,
                       public juce::ActionListener,
                       public juce::Component,
                       public juce::ActionBroadcaster
{
public:
    static constexpr const char* settingKey = KST_SettingsKey::soundPanelPage;
    static constexpr int fadeInMs = 300;
    static constexpr int fadeOutMs = 200;

    explicit KST_SoundPanel (KST_EditorInterface* editor);
    ~KST_SoundPanel() override;

    // A tab name from the tab bar switches the page; the sampler page's request to save its
    // sample to the factory goes on to the main window.
    void actionListenerCallback (const juce::String& message) override;

    // Shows the page of a tab name ("synth", "sampler", "umbra™"); with animation the incoming
    // page fades in from half opacity and takes clicks once its fade is over. Other names
    // change nothing.
    void switchSubPanel (const juce::String& name, bool animate);

    void paint (juce::Graphics& g) override;
    // The frame and the line between the pages and the lower panel.
    void paintOverChildren (juce::Graphics& g) override;

    KST_PanelButtons& getTabs() const noexcept { return *tabs; }
    KST_OscillatorPanel& getOscillatorPage() const noexcept { return *oscillatorPage; }
    KST_SamplerPanel& getSamplerPage() const noexcept { return *samplerPage; }
    KST_SubPanel& getUmbraPage() const noexcept { return *umbraPage; }
    KST_SoundLowerPanel& getLowerPanel() const noexcept { return *lowerPanel; }

private:
    juce::Component* pageFor (const juce::String& name) const;
    void fadePage (juce::Component& page, float alpha, int milliseconds, double startSpeed);

    std::unique_ptr<KST_SamplerPanel> samplerPage;
    std::unique_ptr<KST_OscillatorPanel> oscillatorPage;
    std::unique_ptr<KST_SubPanel> umbraPage;
    std::unique_ptr<KST_SoundLowerPanel> lowerPanel;
    std::unique_ptr<KST_PanelButtons> tabs;
    KST_EditorInterface* editor;
    // The page the last switch showed.
    juce::Component* shownPage = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_SoundPanel)
};
