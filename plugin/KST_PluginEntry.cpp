#include "plugin/KST_PluginEntry.h"

#include "core/engine/MirelAudioProcessor.h"
#include "ui/editor/MirelAudioProcessorEditor.h"

void attachTolvaneEditor (MirelAudioProcessor& processor)
{
    processor.setEditorFactory ([] (MirelAudioProcessor& owner) -> juce::AudioProcessorEditor*
                                { return new MirelAudioProcessorEditor (owner); });
}

// The framework's plug-in wrappers create every instance through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new MirelAudioProcessor();
    attachTolvaneEditor (*processor);
    return processor;
}

void KST_EndModalStatesBeforeAnEditorCloses()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;
    juce::PopupMenu::dismissAllActiveMenus();
    // Each call ends the modal state at once; what it sets off (the answer, the window's
    // deletion) follows later, or with the editor, whose boxes go with it.
    for (int left = juce::Component::getNumCurrentlyModalComponents(); left > 0; --left)
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
}

void KST_TakeTheEditorOverForItsRelease()
{
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating())
        messages->setCurrentThreadAsMessageThread();
}
