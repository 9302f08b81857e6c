#include "ui/controls/KST_AudioScope.h"

#include "core/KST_ProcessorInterface.h"
#include "ui/controls/TriggeredScope.h"
#include "ui/editor/KST_EditorInterface.h"

namespace
{
constexpr int redrawIntervalMs = 25;

drow::TriggeredScope* scopeOf (KST_EditorInterface* editor)
{
    auto* processor = editor != nullptr ? editor->getProcessorInterface() : nullptr;
    return processor != nullptr ? processor->getScope() : nullptr;
}
}

KST_AudioScope::KST_AudioScope (KST_EditorInterface* e) : editor (e)
{
    setSize (290, 110);

    if (auto* scope = scopeOf (editor))
    {
        // Written again by every new frame: the scope outlives the editors that show it.
        scope->setTriggerMode (drow::TriggeredScope::Up);
        scope->setBounds (1, 0, 288, 110);
        scope->setTraceColour (juce::Colour (0xff05ba6e));
        scope->setBackgroundColour (juce::Colour (0xff2e3134));
        scope->setVerticalZoomFactor (0.35f);
        scope->setVisible (true);
        addChildComponent (scope); // takes it from the frame of an earlier editor
        scope->startTimer (redrawIntervalMs);
    }
}

// juce::Component detaches the scope without deleting it; it stays with the processor, its
// timer still running.
KST_AudioScope::~KST_AudioScope() = default;

void KST_AudioScope::startAnimation()
{
    if (auto* scope = scopeOf (editor))
        scope->startTimer (redrawIntervalMs);
}

void KST_AudioScope::stopAnimation()
{
    if (auto* scope = scopeOf (editor))
        scope->stopTimer();
}
