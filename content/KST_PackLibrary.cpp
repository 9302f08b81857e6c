/*
 * Connects pack import to the sample database and the sample manager, and places staged sample
 * files so that they can be undone. StorePackLibrary sends database calls to the
 * KST_PersistentStore singleton and file lookups to a sample manager it fetches on each call; when
 * either is missing, it returns false, a default record or an invalid File. stageSamples copies
 * every pack sample beside its target first. Then placeSamples, inside a transaction, moves each
 * copy into place through a KST_PlacementLog and adds or updates its row. The log's rollback or
 * finish then undoes or keeps those moves, and dropStaged deletes any copies that were never
 * placed.
 */
#include "content/KST_PackLibrary.h"

#include "content/KST_FileManager.h"
#include "content/KST_OperationJournal.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_SampleManager.h"
#include "core/framework/KST_ProcessorInterface.h"

namespace
{
    // The library as a sample manager and the shared sample database hold it.
    class StorePackLibrary final : public KST_PackLibrary
    {
    public:
        // The function is called again on every request, so the sample manager is whatever the
        // owner has at that moment; a null one makes getSampleFile return an invalid File and
        // reloadSampleList do nothing.
        explicit StorePackLibrary (std::function<KST_SampleManager*()> samplesToUse)
            : samples (std::move (samplesToUse))
        {
        }

        SampleRecord getSampleByUuid (const juce::String& uuid) override
        {
            if (auto* store = KST_PersistentStore::getInstance())
                return store->getSampleByUuid (uuid);
            return {};
        }

        juce::File getSampleFile (const SampleRecord& record) override
        {
            auto* manager = samples();
            return manager != nullptr ? manager->getSampleFile (record) : juce::File();
        }

        void reloadSampleList() override
        {
            if (auto* manager = samples())
                manager->reloadSampleList();
        }

        // With no store instance the work is never run, and the call counts as a failure.
        bool runInTransaction (const std::function<bool()>& work) override
        {
            auto* store = KST_PersistentStore::getInstance();
            return store != nullptr && store->runInTransaction (work);
        }

        bool readAllSamples (juce::Array<SampleRecord>& records) override
        {
            auto* store = KST_PersistentStore::getInstance();
            return store != nullptr && store->readAllSamples (records);
        }

        bool ensureTag (const juce::String& tag, bool& added) override
        {
            added = false;
            auto* store = KST_PersistentStore::getInstance();
            return store != nullptr && store->ensureTag (tag, added);
        }

        bool addSampleRecord (const SampleRecord& record) override
        {
            auto* store = KST_PersistentStore::getInstance();
            return store != nullptr && store->addSampleRecord (record);
        }

        bool updateSampleByUuid (const SampleRecord& record) override
        {
            auto* store = KST_PersistentStore::getInstance();
            return store != nullptr && store->updateSampleByUuid (record);
        }

    private:
        std::function<KST_SampleManager*()> samples;
    };

    // Returns the first match only, so with duplicate uuids the later rows are never found; -1
    // means the sample is new to the library.
    int indexOfUuid (const juce::Array<SampleRecord>& rows, const juce::String& uuid)
    {
        for (int i = 0; i < rows.size(); ++i)
            if (rows.getReference (i).uuid == uuid)
                return i;
        return -1;
    }
}

//==============================================================================
bool KST_PlacementLog::replace (const juce::File& staged, const juce::File& target)
{
    // Stays invalid when nothing was kept aside, which rollback reads as "delete the target"
    // rather than "restore it".
    juce::File keptAside;
    if (target.isDirectory())
        return false;

    if (journal != nullptr)
    {
        // Noted before anything moves, with the name the kept file will get.
        const auto aside = KST_FileManager::hiddenSiblingOf (target, "kept");
        // The journal note comes before any move, so a failed note leaves every file where it was.
        if (! journal->willReplace (target, staged, aside))
            return false;
        if (target.exists())
        {
            if (! KST_FileManager::keepAsideAs (target, aside))
                return false;
            keptAside = aside;
        }
    }
    else if (target.exists())
    {
        keptAside = KST_FileManager::keepAside (target);
        if (keptAside == juce::File())
            return false;
    }

    if (! KST_FileManager::moveIntoPlace (staged, target))
    {
        keptAside.deleteFile();
        return false;
    }

    // Logged only after the move succeeds, so rollback touches only placements that really
    // happened.
    placements.add ({ target, keptAside });
    return true;
}

juce::File KST_PlacementLog::placeUnderFreeName (const juce::File& staged, const juce::File& target)
{
    // As in replace, the journal note comes first, and a failed note returns an invalid File
    // without moving anything.
    if (journal != nullptr
        && ! journal->willPlaceUnderFreeName (staged, target.getParentDirectory(), target.getFileName()))
        return {};

    const auto placed = KST_FileManager::moveToFreeName (staged, target.getParentDirectory(), target.getFileName());
    // An empty keptAside marks a new file, which rollback deletes instead of restoring.
    if (placed != juce::File())
        placements.add ({ placed, {} });
    return placed;
}

void KST_PlacementLog::rollback()
{
    // Newest first, so a target placed twice in one import ends up with its original content: the
    // second entry restores the first import's file, then the first entry restores the original.
    for (int i = placements.size(); --i >= 0;)
    {
        const auto& placement = placements.getReference (i);
        if (placement.keptAside != juce::File())
            KST_FileManager::moveIntoPlace (placement.keptAside, placement.target);
        else
            placement.target.deleteFile();
    }
    placements.clear();
}

// Once the list is cleared, a later rollback has nothing left to undo.
void KST_PlacementLog::finish()
{
    for (const auto& placement : placements)
        if (placement.keptAside != juce::File())
            placement.keptAside.deleteFile();
    placements.clear();
}

//==============================================================================
bool KST_PackLibrary::stageSamples (juce::Array<KST_PackSample>& samples, KST_OperationJournal* journal)
{
    juce::Array<SampleRecord> rows;
    // A failed read is ignored here: rows stay empty, and each sample is staged beside the path
    // its pack record gives.
    readAllSamples (rows); // where known samples lie; without it, where the pack says

    juce::Array<juce::File> folders;
    for (auto& sample : samples)
    {
        // Beside the file it is most likely to become, so that placing it is a rename within
        // one volume.
        const int known = indexOfUuid (rows, sample.record.uuid);
        auto target = known >= 0 ? getSampleFile (rows.getReference (known)) : juce::File();
        // The existing row's file is preferred, but only while its folder still exists.
        if (target == juce::File() || ! target.getParentDirectory().isDirectory())
            target = getSampleFile (sample.record);

        const auto folder = target.getParentDirectory();
        // A missing folder fails the whole staging before any copy is made.
        if (target == juce::File() || ! folder.isDirectory())
            return false;
        folders.add (folder);
    }

    if (journal != nullptr)
    {
        // Every copy is noted under the name it will get before the first one is made.
        juce::Array<juce::File> names;
        // Each hidden name is built from the source's file name in the chosen folder.
        for (int i = 0; i < samples.size(); ++i)
            names.add (KST_FileManager::hiddenSiblingOf (
                folders.getReference (i).getChildFile (samples.getReference (i).source.getFileName()), "part"));
        if (! journal->willStage (names))
            return false;

        for (int i = 0; i < samples.size(); ++i)
        {
            // On failure, dropStaged removes only the copies already recorded in staged, that is,
            // the earlier samples.
            if (! KST_FileManager::stageCopyAs (samples.getReference (i).source, names.getReference (i)))
            {
                dropStaged (samples);
                return false;
            }
            samples.getReference (i).staged = names.getReference (i);
        }
        return true;
    }

    for (int i = 0; i < samples.size(); ++i)
    {
        auto& sample = samples.getReference (i);
        // Without a journal, stageCopy chooses the hidden name itself.
        sample.staged = KST_FileManager::stageCopy (sample.source, folders.getReference (i));
        if (sample.staged == juce::File())
        {
            dropStaged (samples);
            return false;
        }
    }
    return true;
}

bool KST_PackLibrary::placeSamples (juce::Array<KST_PackSample>& samples, KST_PlacementLog& log)
{
    // Read under the transaction's lock: what every connection has stored by now.
    juce::Array<SampleRecord> rows;
    // Unlike stageSamples, a failed read here fails the placement.
    if (! readAllSamples (rows))
        return false;

    const auto library = KST_FileManager::currentSamplesFolder();
    // Rows are compared by the file they resolve to, so two rows whose paths differ in text but
    // name the same file count as sharing it.
    const auto ownedByAnother = [&] (const juce::File& file, const juce::String& uuid)
    {
        for (const auto& row : rows)
            if (row.uuid != uuid && getSampleFile (row) == file)
                return true;
        return false;
    };

    for (auto& sample : samples)
    {
        auto& record = sample.record;
        const int known = indexOfUuid (rows, record.uuid);

        if (known >= 0)
        {
            // The sample's own file is updated where it lies; its row stays as it is.
            const auto own = getSampleFile (rows.getReference (known));
            // An in-place update needs the sample's own file to be inside the current Samples
            // folder, not a folder, in an existing folder, and named by no other row.
            if (own != juce::File() && own.isAChildOf (library) && ! own.isDirectory()
                && own.getParentDirectory().isDirectory() && ! ownedByAnother (own, record.uuid))
            {
                if (! log.replace (sample.staged, own))
                    return false;
                sample.staged = juce::File();
                // The caller gets the stored row, so the record keeps the library's path rather
                // than the pack's.
                record = rows.getReference (known);
                continue;
            }
        }

        const auto wanted = getSampleFile (record);
        if (wanted == juce::File())
            return false;

        const auto placed = log.placeUnderFreeName (sample.staged, wanted);
        if (placed == juce::File())
            return false;
        sample.staged = juce::File();

        // Keeps the pack path's folder part up to and including the last "/" and adds the name the
        // file actually got; for example, "drums/kick.wav" placed as kick_1.wav becomes
        // "drums/kick_1.wav".
        const auto path = record.local_path.upToLastOccurrenceOf ("/", true, false) + placed.getFileName();
        if (known >= 0)
        {
            // Its own file is shared with another record or gone from the library: the row
            // follows the new file.
            auto moved = rows.getReference (known);
            moved.local_path = path;
            if (auto* journal = log.getJournal())
                journal->rowMoved (moved.uuid, rows.getReference (known).local_path, path);
            if (! updateSampleByUuid (moved))
                return false;
            // Keeping rows current lets later samples of the same pack see this file as owned.
            rows.getReference (known) = moved;
            record = moved;
        }
        else
        {
            record.local_path = path;
            if (auto* journal = log.getJournal())
                journal->rowAdded (record.uuid);
            if (! addSampleRecord (record))
                return false;
            // Added so that a later sample with the same uuid in this pack updates this row
            // instead of inserting a second one.
            rows.add (record);
        }
    }
    return true;
}

void KST_PackLibrary::dropStaged (const juce::Array<KST_PackSample>& samples)
{
    // placeSamples clears staged after each placement, so only copies that were never placed are
    // deleted here.
    for (const auto& sample : samples)
        if (sample.staged != juce::File())
            sample.staged.deleteFile();
}

std::unique_ptr<KST_PackLibrary> KST_PackLibrary::forProcessor (KST_ProcessorInterface& processor)
{
    // The processor is captured by reference, so the library must not outlive it.
    return std::make_unique<StorePackLibrary> ([&processor] { return processor.getSampleManager(); });
}

std::unique_ptr<KST_PackLibrary> KST_PackLibrary::forSampleManager (KST_SampleManager& samples)
{
    // The manager is captured by reference, so the library must not outlive it.
    return std::make_unique<StorePackLibrary> ([&samples] { return &samples; });
}
