#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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
    // sampler the first one that was imported. False when none was. Files that could not be
    // imported (unreadable audio, a failed copy, a database that refused the row) are named
    // in one "Oops!" box.
    bool importAndLoad (KST_EditorInterface* editor, const juce::StringArray& paths);
}

// The drop target of the sample editor and of its overlay: interested in a drag that holds at
// least one readable file, showing the copying cursor while such a drag is over it; a drop
// imports the readable files and gives the sampler the first one that was imported, and then
// sampleDropped is called.
class KST_SampleDropTarget : public juce::FileDragAndDropTarget
{
public:
    explicit KST_SampleDropTarget (KST_EditorInterface* editor);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

protected:
    virtual void sampleDropped() = 0;

private:
    KST_EditorInterface* dropEditor;
};
