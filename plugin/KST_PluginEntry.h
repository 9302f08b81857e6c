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
