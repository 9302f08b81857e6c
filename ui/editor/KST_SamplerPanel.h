#pragma once

#include "ui/controls/KST_Component.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_SampleEditor;
class KST_TunerPanel;

// The sampler page of the sound panel, 420 x 380: the sample editor above, the tuner below. It
// passes the sample editor's action messages on to the sound panel.
class KST_SamplerPanel : public KST_Component,
                         public juce::Component,
                         public juce::ActionListener,
                         public juce::ActionBroadcaster
{
public:
    explicit KST_SamplerPanel (KST_EditorInterface* editor);
    ~KST_SamplerPanel() override;

    void actionListenerCallback (const juce::String& message) override;
    void paint (juce::Graphics& g) override;

    KST_SampleEditor& getSampleEditor() const noexcept { return *sampleEditor; }
    KST_TunerPanel& getTunerPanel() const noexcept { return *tunerPanel; }

private:
    KST_EditorInterface* editor;
    std::unique_ptr<KST_SampleEditor> sampleEditor;
    std::unique_ptr<KST_TunerPanel> tunerPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_SamplerPanel)
};
