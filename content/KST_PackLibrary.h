#pragma once

#include "content/KST_SampleRecord.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class KST_OperationJournal;
class KST_ProcessorInterface;
class KST_SampleManager;

// Files put in place by one import, in order, so that a failure can take every one of them
// back: a new file goes again, a replaced file gets its old content back. With a journal,
// each placement is noted there before it is made, so that the next start can take it back
// too when the process dies before the import ends.
class KST_PlacementLog
{
public:
    explicit KST_PlacementLog (KST_OperationJournal* journalToUse = nullptr) : journal (journalToUse) {}
    KST_OperationJournal* getJournal() const noexcept { return journal; }

    // Moves staged over target; what target held is kept aside until finish.
    bool replace (const juce::File& staged, const juce::File& target);
    // Moves staged to target's name in target's folder, or to a free variant of it when
    // anything is there; never replaces a file. The file it became, or an invalid File.
    juce::File placeUnderFreeName (const juce::File& staged, const juce::File& target);

    // Undoes every placement, newest first.
    void rollback();
    // The placements are final: the files kept aside go.
    void finish();

private:
    struct Placement
    {
        juce::File target, keptAside;
    };
    juce::Array<Placement> placements;
    KST_OperationJournal* journal = nullptr;
};

// One sample of an unpacked pack on its way into the library.
struct KST_PackSample
{
    SampleRecord record; // as the pack describes it; its path is where it was stored, once placed
    juce::File source; // the file in the unpacked pack
    juce::File staged; // a flushed hidden copy beside its library location, once staged
};

// The sample library as packs see it: records and tags in the sample database, files below
// the Samples folder, and bringing the samples of an unpacked pack in. The pack manager
// reaches the sample database and the sample manager only through this.
//
// A pack never overwrites a file that another record owns. Each of its samples goes where
// its record's path points, or, when something else is there, under a free variant of that
// name, and its record is stored with the name it got; a sample whose uuid is already in the
// library updates the file that its own row names, in place, unless another record owns that
// file too.
class KST_PackLibrary
{
public:
    virtual ~KST_PackLibrary() = default;

    // The record with that uuid, or a default record.
    virtual SampleRecord getSampleByUuid (const juce::String& uuid) = 0;
    // Where the record's library file lies; an invalid File for a path that leaves Samples.
    virtual juce::File getSampleFile (const SampleRecord& record) = 0;
    // Re-reads the library list after an import.
    virtual void reloadSampleList() = 0;

    // The database, as KST_PersistentStore has it.
    virtual bool runInTransaction (const std::function<bool()>& work) = 0;
    virtual bool readAllSamples (juce::Array<SampleRecord>& records) = 0;
    virtual bool ensureTag (const juce::String& tag, bool& added) = 0;
    virtual bool addSampleRecord (const SampleRecord& record) = 0;
    virtual bool updateSampleByUuid (const SampleRecord& record) = 0;

    // Copies each sample's source, flushed, to a hidden file in the folder where it will
    // lie. All or nothing: false, with no copy left, when any copy fails or a sample's
    // folder does not exist. With a journal, the copies are noted there before they are made.
    bool stageSamples (juce::Array<KST_PackSample>& samples, KST_OperationJournal* journal = nullptr);
    // Inside runInTransaction: puts each staged sample in place (see the class comment) and
    // adds or updates its row, logging every file it puts in place (and noting the rows in the
    // log's journal). False at the first failure; the caller then rolls the log back.
    bool placeSamples (juce::Array<KST_PackSample>& samples, KST_PlacementLog& log);
    // Removes the staged copies that were not placed.
    static void dropStaged (const juce::Array<KST_PackSample>& samples);

    // The library of a processor: its sample manager and the shared sample database.
    static std::unique_ptr<KST_PackLibrary> forProcessor (KST_ProcessorInterface& processor);
    // The same around one sample manager.
    static std::unique_ptr<KST_PackLibrary> forSampleManager (KST_SampleManager& samples);
};
