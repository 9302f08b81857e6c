#pragma once

#include "ui/controls/KST_Component.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// The sampler page of the sound panel: the sample editor above, the tuner below. It passes
// the sample editor's action messages on to the sound panel.
class KST_SamplerPanel : public KST_Component,
                         public juce::Component,
                         public juce::ActionListener,
                         public juce::ActionBroadcaster
{
public:
    explicit KST_SamplerPanel (KST_EditorInterface* editor);
    ~KST_SamplerPanel() override;

    void actionListenerCallback (const juce::String& message) override;

private:
    KST_EditorInterface* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_SamplerPanel)
};
