#include "content/KST_NoteNames.h"

juce::String getNoteName (int pitchClass)
{
    static const char* const names[] = { "c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b" };

    if (pitchClass < 0 || pitchClass >= (int) juce::numElementsInArray (names))
        return {};

    return names[pitchClass];
}

juce::String getNoteNameWithOctave (int note)
{
    // The remainder keeps the note's sign, so a negative note names no pitch class.
    const int octave = note / 12 <= 0 ? 0 : note / 12 - 1;
    return getNoteName (note % 12).toUpperCase() + juce::String (octave);
}
