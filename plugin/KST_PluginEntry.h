#pragma once

class MirelAudioProcessor;

// Gives a processor the editor that the plug-in shows. The plug-in entry does this for every
// instance a host creates; tests and tools that build a processor themselves call it too.
void attachTolvaneEditor (MirelAudioProcessor& processor);
