#pragma once

class MirelAudioProcessor;

// Gives a processor the editor that the plug-in shows. The plug-in entry does this for every
// instance a host creates; tests and tools that build a processor themselves call it too.
void attachTolvaneEditor (MirelAudioProcessor& processor);

// Before the framework's VST2 wrapper handles a host closing an editor: every menu of the
// process closes and every modal state ends (a box, a chooser: as a Cancel). The wrapper keeps an
// editor while anything of the process is modal and deletes it later, from a timer of its
// message loop, which on Linux runs only while the host idles an editor; a host stops idling an
// editor it has closed. The editor would live on, its box on screen answering nothing, and the
// host's release of the instance would wait for ever on the framework's message lock. Message
// thread only; nothing elsewhere.
void KST_EndModalStatesBeforeAnEditorCloses();

// A host that releases an instance whose editor it never closed may do so on another thread than
// the one it ran the editor on, having stopped running that one. The releasing thread takes the
// editor's messages over, as the framework's wrapper has each thread that calls the editor do,
// so that the editor can be closed there.
void KST_TakeTheEditorOverForItsRelease();
