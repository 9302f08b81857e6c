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
