#pragma once

#include "ui/controls/KST_Component.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
namespace drow
{
    class TriggeredScope;
}

// The synth page's frame around the oscilloscope. The scope reads the processor's scope feed
// on the processor's render thread while the frame exists; the frame drives its redraw timer.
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
    std::unique_ptr<drow::TriggeredScope> scope;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_AudioScope)
};
