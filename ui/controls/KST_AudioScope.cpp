/*
 * Builds the 290 x 110 scope frame. When the editor's processor supplies a scope feed, it creates
 * a triggered scope over that feed that triggers on rising signals, styles it, places it one pixel
 * in and redraws it every 25 ms. With no editor, no processor or no feed, the frame stays empty.
 */
#include "ui/controls/KST_AudioScope.h"

#include "core/framework/KST_ProcessorInterface.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/TriggeredScope.h"

namespace
{
    constexpr int redrawIntervalMs = 25;
}

KST_AudioScope::KST_AudioScope (KST_EditorInterface* editor)
{
    setSize (290, 110);

    auto* processor = editor != nullptr ? editor->getProcessorInterface() : nullptr;
    if (auto* feed = processor != nullptr ? processor->getScope() : nullptr)
    {
        scope = std::make_unique<drow::TriggeredScope> (*feed);
        scope->setTriggerMode (drow::TriggeredScope::Up);
        scope->setBounds (1, 0, 288, 110);
        scope->setTraceColour (juce::Colour (0xff05ba6e));
        scope->setBackgroundColour (juce::Colour (0xff2e3134));
        scope->setVerticalZoomFactor (0.35f);
        addAndMakeVisible (*scope);
        scope->startTimer (redrawIntervalMs);
    }
}

KST_AudioScope::~KST_AudioScope() = default;

void KST_AudioScope::startAnimation()
{
    if (scope != nullptr)
        scope->startTimer (redrawIntervalMs);
}

// Both animation calls only start or stop the scope's redraw timer, and they do nothing when no
// scope was made.
void KST_AudioScope::stopAnimation()
{
    if (scope != nullptr)
        scope->stopTimer();
}
