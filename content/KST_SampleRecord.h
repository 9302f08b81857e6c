#pragma once

#include <juce_core/juce_core.h>

// One sample of the library: the columns of one row of the sample database's "samples" table
// plus the sample's position in the sample manager's list. A plain value; copies are cheap
// because the text fields are shared copy-on-write strings.
struct SampleRecord
{
    // Row key in "samples"; 0 unless the record came from a full read of that table. Never
    // written back from the record: the database chooses it on insert.
    int id = 0;
    juce::String name { "not-set" };
    // Relative to the library's "Samples" folder: "/" + primary tag + "/" + file name.
    juce::String local_path;
    juce::String hash;
    // Imported samples get a random UUID in the dashed 8-4-4-4-12 lower-case form.
    juce::String uuid;
    // MIDI note of the root pitch, as decimal text.
    juce::String midiNote;
    juce::String tags;
    juce::String type;
    // Fundamental found by the pitch detector, in Hz.
    double detectedPitch = 0.0;
    // The tag the sample is listed under and the sub-folder of "Samples" holding its file.
    juce::String primaryTag { "Imported" };
    // Position in the sample manager's list; never stored.
    int itemId = 0;
    // "user", "factory" or "SoundDesigner".
    juce::String source { "user" };
};
