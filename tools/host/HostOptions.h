#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The offline host's command line: what to do, with which plug-in, and how.
namespace tolvane_host
{
    enum class Command
    {
        none,
        help,
        info,
        params,
        state,
        render,
        editor,
        idle,
        pair
    };

    struct NoteEvent
    {
        int note = 60;
        double start = 0.0; // seconds
        double duration = 1.0; // seconds
        int velocity = 100;
    };

    struct ParameterSetting
    {
        int index = 0;
        float value = 0.0f; // normalised 0..1
    };

    struct HostOptions
    {
        Command command = Command::none;
        juce::String pluginPath;

        double sampleRate = 48000.0;
        int blockSize = 512;
        int channels = 2;
        double tailSeconds = 0.5;

        std::vector<NoteEvent> notes; // --notes
        juce::String midiFile; // --midi
        juce::String outputFile; // --out

        juce::String loadStateFile; // --load-state
        juce::String saveStateFile; // --save-state
        std::vector<ParameterSetting> settings; // --set, in order

        double editorSeconds = 2.0; // --seconds: how long the editor stays open (idle: each window)
        int heldNote = -1; // --note: held while the editor is open (-1: none)
        juce::String screenshotFile; // --png

        int instances = 16; // --instances (idle)
        bool idleAudioRunning = true; // --audio running|stopped (idle)
        // --audio running (editor): blocks of silence are processed in real time even without a
        // held note, as a host with its transport stopped does
        bool editorAudioRunning = false;
        // --window closed (editor): everything as with the editor open (the same event loop, the
        // same audio), but the editor is never made: what an open editor adds is the difference
        bool editorWindowOpen = true;

        // pair: the VST2 file loaded beside the VST3 (--vst2), the format that is closed,
        // released and unloaded first (--first), and how the host drives the VST2's editor
        juce::String vst2Path;
        bool vst3First = true;
        bool vst2EditorOnOwnThread = false; // --vst2-editor thread|loop
        bool vst2IdleUntilRelease = false; // --vst2-idle-until release|close
        bool vst2EditorClosed = true; // --vst2-close-editor yes|no
        // --boxes: a box of each copy is required on the screen over its editor before the
        // editors close, and none once both instances have been released
        bool pairBoxes = false;
        // --until-file (pair): both editors stay open until that file exists (at most --seconds),
        // for a program that works the editors as a musician does and then makes the file
        juce::String editorsOpenUntilFile;
    };

    // Fills `options` from argv; on failure returns false and sets `error`.
    bool parseCommandLine (const juce::StringArray& args, HostOptions& options, juce::String& error);

    // "60:0.0:1.0:100,64:1.0:0.5" -> notes (note:start:duration[:velocity], velocity defaults to 100).
    bool parseNoteList (const juce::String& text, std::vector<NoteEvent>& notes, juce::String& error);

    // Turns the notes into timed note-on/off messages (timestamps in seconds). At equal times
    // note-offs come first, so a note that ends where the next one starts releases before it.
    juce::MidiMessageSequence notesToSequence (const std::vector<NoteEvent>& notes);

    juce::String usageText();
} // namespace tolvane_host
