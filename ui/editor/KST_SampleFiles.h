#pragma once

#include <juce_core/juce_core.h>

class KST_EditorInterface;

// What the sample editor, its overlay and the waveform view share about the user's audio
// files: which ones the library can read, and bringing them in. Message thread only.
namespace KST_SampleFiles
{
    // The chooser's patterns: every extension that a registered format reads ("*.wav;*.aif;...").
    juce::String chooserPatterns (KST_EditorInterface* editor);
    // A file (not a folder) whose extension a registered format reads, ignoring case.
    bool isReadable (KST_EditorInterface* editor, const juce::File& file);
    // At least one of the paths is such a file.
    bool anyReadable (KST_EditorInterface* editor, const juce::StringArray& paths);
    // Imports the readable files among the paths into the library, in order, and gives the
    // sampler the first one that was imported. False when none was.
    bool importAndLoad (KST_EditorInterface* editor, const juce::StringArray& paths);
}
