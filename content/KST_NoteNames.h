#pragma once

#include <juce_core/juce_core.h>

// Lower-case name of a pitch class 0 to 11 ("c", "c#", ... "b"); the empty text for any other
// value, negative ones included.
juce::String getNoteName (int pitchClass);

// Upper-case note name followed by the octave, with MIDI note 60 as "C4". Octaves below 0 are
// shown as 0, so notes 0 to 23 all carry octave 0; a negative note has an empty name.
juce::String getNoteNameWithOctave (int note);
