#include "ui/editor/KST_SamplerPanel.h"

// The page's frame; the sample editor and the tuner are not built yet, so it stays empty.
KST_SamplerPanel::KST_SamplerPanel (KST_EditorInterface* editorToUse) : editor (editorToUse)
{
    juce::ignoreUnused (editor);
    setSize (420, 380);
}

KST_SamplerPanel::~KST_SamplerPanel() = default;

void KST_SamplerPanel::actionListenerCallback (const juce::String& message)
{
    sendActionMessage (message);
}
