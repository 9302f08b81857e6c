#pragma once

#include "content/KST_SampleRecord.h"

#include <juce_core/juce_core.h>

#include <memory>

class KST_ProcessorInterface;

// The sample library as packs see it: records by uuid, their files, tags, and bringing a
// sample of an unpacked pack into the library. The pack manager reaches the sample database
// and the sample manager only through this, so packs can be written and read against a
// library that lives elsewhere (a test's, for one).
class KST_PackLibrary
{
public:
    virtual ~KST_PackLibrary() = default;

    // The record with that uuid, or a default record.
    virtual SampleRecord getSampleByUuid (const juce::String& uuid) = 0;
    // Where the record's library file lies.
    virtual juce::File getSampleFile (const SampleRecord& record) = 0;
    // True when the tag was missing and has been added.
    virtual bool addTagIfMissing (const juce::String& tag) = 0;
    // Copies the record's file from the unpacked pack's folder to its library location and
    // adds the record when its uuid is new.
    virtual bool importPackSample (const SampleRecord& record, const juce::File& folder) = 0;
    // Re-reads the library list after an import.
    virtual void reloadSampleList() = 0;

    // The library of a processor: its sample manager and the shared sample database.
    static std::unique_ptr<KST_PackLibrary> forProcessor (KST_ProcessorInterface& processor);
};
