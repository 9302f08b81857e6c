/*
 * Maps a help id to the tooltip sentence shown for a control, using a fixed table indexed by id.
 * The ids are the helpId values that panels give their controls. For example, the envelope panel
 * passes 33 to 37, which match the attack, decay, sustain, release and amount sentences here. Any
 * id outside the table yields a single space.
 */
#include "ui/editor/KST_HelpTexts.h"

juce::String getHelpTooltipText (int helpId)
{
    // A function-local static array of string literals, so the table is set up once and holds no
    // juce::String objects until a lookup returns one. The trailing comment on each entry is its
    // index. Controls store these indices, so inserting or removing an entry shifts the meaning of
    // every id after it; new entries belong at the end. Entries 23 and 24 are a single space, the
    // same value as the fallback, and entries 20 and 21 share one sentence.
    static const char* const texts[] = {
        "Controls how much level reduction is applied once the signal passes over the threshold", // 0
        "Controls the compressor output level", // 1
        "Controls the time it takes to remove the level reduction, once the signal has passed back below the threshold", // 2
        "Controls the amount of sampler signal that is compressed", // 3
        "Controls the amount of oscillator signal that is compressed", // 4
        "Sidechains the sampler to the synth engine - set the oscillator mix level to 100% and sampler mix level to 0%", // 5
        "Sets the level the signal must reach for the compressor to take effect", // 6
        "Controls the amount of sampler signal that is distorted", // 7
        "Controls the amount of oscillator signal that is distorted", // 8
        "Controls the amount of sampler signal that is filtered", // 9
        "Controls the amount of oscillator signal that is filtered", // 10
        "Controls whether the filter cutoff follows the notes", // 11
        "Controls distortion output level", // 12
        "Adds harmonics and limits the sound", // 13
        "Adds dissonant high frequency harmonics to crunch and brighten the sound", // 14
        "Controls the oscillator volume", // 15
        "Controls the sampler volume", // 16
        "Controls the umbra volume - umbra goes directly to the output, bypassing the compressor and distortion", // 17
        "Drag and drop your sample here - Tolvane will detect the pitch and place it on the correct key", // 18
        "Moves the sample to this note on your keyboard", // 19
        "Tolvane has detected that this is the note of the imported sample", // 20
        "Tolvane has detected that this is the note of the imported sample", // 21
        "Move the sample to this octave on your keyboard", // 22
        " ", // 23
        " ", // 24
        "Controls if the sample pitch is fixed, or follows the notes played", // 25
        "Controls if sample looping mode is on", // 26
        "Controls if the loop points snap to silent moments in the audio sample, to avoid clicks and pops", // 27
        "Controls the direction the loop plays back inside the loop", // 28
        "Frequencies below 30Hz can't be heard on most speakers", // 29
        "This area contains the sub bass - these low frequencies are felt more than they are heard", // 30
        "This area contains the bass - this area affects how fat or thin a sound is", // 31
        "This area is out of the bass range - but can help your bass sound cut through the mix", // 32
        "Controls the amount of time it takes for the signal to reach its peak level", // 33
        "Controls the amount of time it takes for the signal to drop to the sustain level, after hitting its initial peak", // 34
        "Controls the level that the signal remains at until the note is released, after the attack and decay portions have expired", // 35
        "Controls the amount of time it takes for the signal to return to 0, after the note has been released", // 36
        "Controls how strongly the envelope is applied to the signal", // 37
        "Controls the octave tuning of the oscillator", // 38
        "Controls the semitone tuning of the oscillator", // 39
        "Controls the amount of time it takes for the pitch to transition from the last played note to the current note", // 40
        "Sets the oscillator to a sine wave", // 41
        "Sets the oscillator to a saw wave", // 42
        "Sets the oscillator to a square wave", // 43
        "Sets the oscillator to a triangle wave", // 44
        "Controls the filter cutoff amount", // 45
        "Controls filter resonance amount", // 46
        "Controls the filter type", // 47
        "Horizontal drag controls filter cutoff, vertical drag controls filter resonance", // 48
        "Controls the amount of low frequencies that are removed from the distorted signal", // 49
        "Controls the amount of high frequencies that are removed from the distorted signal", // 50
        "Controls the level of the sub bass octave", // 51
        "Horizontal drag controls the weighting of harmonic overtones, vertical drag controls their level", // 52
        "Controls the position in the sample where playback begins", // 53
        "Controls the position in the sample where playback ends", // 54
        "Controls the amount of time it takes for the sample level to fade in", // 55
        "Controls the amount of time it takes for the sample level to fade out", // 56
        "The loop start marker - for a clean loop without clicks, try matching a \"+\" start marker to a \"+\" end marker or vice-versa", // 57
        "The loop end marker - for a clean loop without clicks, try matching a \"+\" end marker to a \"+\" start marker or vice-versa", // 58
        "Controls the amount of cross fade used at the beginning and end of the loop, to smooth out the loop and remove any clicks", // 59
        "Controls the amount of low frequencies that are removed from the sample", // 60
        "Controls the amount of high frequencies that are removed from the sample", // 61
        "Controls the output level", // 62
        "Shows the peak and current output volume in dBs - click to reset", // 63
        "Maximizes your bass", // 64
        "Controls the level of the master output", // 65
        "Maximise the sample", // 66
        "Widens the sound while leaving the bass in mono", // 67
        "Glide settings for slide notes, mod wheel etc", // 68
        "Delays the sample start. Use this for \"Delayed 808\" technique", // 69
        "Tunes the sample", // 70
        "Mute Synth", // 71
        "Mute Sampler", // 72
        "Mute Umbra", // 73
        "Record a sample of the note you play, which you can drag out of Tolvane.", // 74
        "Play any midi note and recording with start.", // 75
        "Recording in progress, when the note finishes your audio file will appear here.", // 76
        "Drag and drop this file to your desktop, DAW channel or another plug-in.", // 77
        "Clear the recorded sample file", // 78
        "Ajust the global tuning in semitones", // 79
    };

    // numElementsInArray takes the table length at compile time, 80 here for ids 0 to 79, so
    // entries appended at the end widen the valid range automatically. Negative ids and ids past
    // the end both return the single-space string.
    if (helpId < 0 || helpId >= (int) juce::numElementsInArray (texts))
        return " ";
    // An id within range returns its table entry converted to juce::String; every entry is plain
    // ASCII text.
    return texts[helpId];
}
