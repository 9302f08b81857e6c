#pragma once

#include "ui/controls/KST_Component.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// The synth page's frame around the processor's oscilloscope. The scope belongs to the
// processor and is shared by every editor, so the frame only configures it, adopts it as a
// child and drives its redraw timer; it never holds on to it.
class KST_AudioScope : public KST_Component,
                       public juce::Component
{
public:
    explicit KST_AudioScope (KST_EditorInterface* editor);
    ~KST_AudioScope() override;

    void startAnimation() override;
    void stopAnimation() override;
    void paint (juce::Graphics&) override {}

private:
    KST_EditorInterface* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_AudioScope)
};
