// Bringing new audio into the library: the user's files and the samples of unpacked packs.
#include "content/KST_SampleManager.h"

#include "content/KST_FileManager.h"
#include "content/KST_LibraryRepair.h"
#include "content/KST_OperationJournal.h"
#include "content/KST_PackLibrary.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_PitchDetector.h"

#include <cmath>

namespace
{
    // source copied into folder under its own name, or a free variant of it when a file of
    // that name is there (nothing is overwritten); each step noted in the journal before it
    // is taken. The file as it lies in folder (source itself when it lies there already and
    // useInPlace), or an invalid File.
    juce::File copyIntoLibraryNoted (KST_OperationJournal& journal, const juce::File& source, const juce::File& folder,
                                     bool useInPlace = true)
    {
        if (! folder.isDirectory() || ! KST_FileManager::isSafeName (source.getFileName()))
            return {};

        const auto wanted = folder.getChildFile (source.getFileName());
        if (wanted == source && useInPlace)
            return wanted;

        const auto staged = KST_FileManager::hiddenSiblingOf (wanted, "part");
        if (! journal.willStage ({ staged }) || ! KST_FileManager::stageCopyAs (source, staged))
            return {};

        juce::File placed;
        if (journal.willPlaceUnderFreeName (staged, folder, wanted.getFileName()))
            placed = KST_FileManager::moveToFreeName (staged, folder, wanted.getFileName());
        if (placed == juce::File())
            staged.deleteFile();
        return placed;
    }
}

bool KST_SampleManager::analyseSample (KST_Sample& sample)
{
    {
        PitchDetector detector ((int) sample.sampleRate, (size_t) juce::jmax (0, sample.length));
        const float* channel0 = sample.audio != nullptr ? sample.audio->getReadPointer (0) : nullptr;
        const float frequency = detector.detectPitch (channel0);

        if (frequency > 0.0f)
        {
            // The small offset makes an exact half round up.
            sample.rootNote = (int) std::lround ((double) frequencyToMidiNote (frequency) + 1.5e-8);
            sample.record.detectedPitch = (double) frequency;
            sample.record.midiNote = juce::String (sample.rootNote);
            sample.frequency = (double) frequency;
        }
        else
        {
            // No pitch: the lowest C, and the stored note is left as it was.
            sample.record.detectedPitch = 16.35;
            sample.rootNote = 12;
            sample.pitchNotFound = true;
            sample.frequency = (double) 16.35f;
        }
    }

    sample.record.uuid = juce::Uuid().toDashedString();
    return true;
}

KST_Sample* KST_SampleManager::importSampleFile (const juce::String& path)
{
    auto sample = loadSampleFile (path);
    if (sample == nullptr)
        return nullptr;

    analyseSample (*sample);

    auto* files = KST_FileManager::getInstance();
    auto* store = KST_PersistentStore::getInstance();
    if (files == nullptr || store == nullptr)
        return nullptr;

    const auto& tag = sample->record.primaryTag;
    const juce::File source (path);

    // The copy and its row are one step of the library: a journal lets the next start take
    // the copy back when the process dies before the row is stored.
    KST_OperationJournal journal ("Import");
    if (! journal.isValid())
        return nullptr;
    const auto target = copyIntoLibraryNoted (journal, source, files->getSamplesSubfolder (tag));

    // A record naming a file that never reached the library would only ever load as missing.
    if (target == juce::File())
        return nullptr;

    sample->record.local_path = "/" + tag + "/" + target.getFileName();

    // A row that could not be written (the database stayed locked, or failed) would leave the
    // copy unreachable: it goes again, and the caller tells the user.
    journal.rowAdded (sample->record.uuid);
    if (! journal.placed() || ! store->addSample (*sample))
    {
        if (target != source)
            target.deleteFile();
        return nullptr;
    }
    journal.committed();

    reloadSampleList();
    return sample.release();
}

bool KST_SampleManager::pointRecordAtCopy (SampleRecord& record, const juce::File& source, const juce::File& folder,
                                           bool useInPlace, bool* movedMeanwhile)
{
    auto* store = KST_PersistentStore::getInstance();
    if (store == nullptr)
        return false;

    // As an import's: the copy and the row's new path are one step of the library.
    KST_OperationJournal journal ("Relocate");
    if (! journal.isValid())
        return false;
    const auto target = copyIntoLibraryNoted (journal, source, folder, useInPlace);
    if (target == juce::File())
        return false;
    const auto placed = KST_OperationJournal::identityOf (target);

    const auto oldPath = record.local_path;
    record.local_path = "/" + record.primaryTag + "/" + target.getFileName();
    journal.rowMoved (record.uuid, oldPath, record.local_path);

    bool moved = false;
    const auto writeRow = [&]
    {
        if (movedMeanwhile == nullptr)
            return store->updateSampleByUuid (record);

        return store->runInTransaction (
            [&]
            {
            const auto stored = store->getSampleByUuid (record.uuid);
            moved = stored.uuid == record.uuid && stored.local_path != oldPath;
            return stored.uuid == record.uuid && ! moved && store->updateSampleByUuid (record);
        });
    };

    if (! journal.placed() || ! writeRow())
    {
        // The row still names its old place, or names another instance's copy: the copy made
        // for it goes again (only the file this process placed), unless the source was used
        // where it lies.
        if (target != source && KST_OperationJournal::identityOf (target) == placed)
            target.deleteFile();
        record.local_path = oldPath;
        if (movedMeanwhile != nullptr)
            *movedMeanwhile = moved;
        return false;
    }
    journal.committed();
    return true;
}

juce::Array<KST_Sample*> KST_SampleManager::importSampleFiles (const juce::StringArray& paths, bool makeFirstCurrent)
{
    juce::Array<KST_Sample*> imported;

    // A copy that a crash left without its row goes first, so that the same file imported again
    // gets its own name rather than a numbered variant beside it.
    if (auto* store = KST_PersistentStore::getInstance())
        if (auto* files = KST_FileManager::getInstance())
            KST_LibraryRepair::repairAbandonedOperations (*store, files->getMainFolder());

    for (int i = 0; i < paths.size(); ++i)
    {
        const auto& path = paths[i];
        if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
            continue;

        auto* sample = importSampleFile (path);
        imported.add (sample);

        if (i == 0 && makeFirstCurrent && sample != nullptr)
            setCurrentSample (sample);
    }

    return imported;
}

bool KST_SampleManager::importPackSample (const SampleRecord& record, const juce::File& folder)
{
    auto* files = KST_FileManager::getInstance();
    const auto name = record.local_path.fromLastOccurrenceOf ("/", false, false);

    // The pack names the file; it must be a plain name in the pack's folder and lead to a
    // file below the Samples folder.
    if (files == nullptr || ! KST_FileManager::isSafeName (name)
        || ! getSampleFile (record).isAChildOf (files->getSamplesFolder()))
        return false;

    juce::Array<KST_PackSample> samples;
    samples.add ({ record, folder.getChildFile (name), {} });
    if (! samples.getReference (0).source.existsAsFile())
        return false;

    auto library = KST_PackLibrary::forSampleManager (*this);
    if (! library->stageSamples (samples))
        return false;

    KST_PlacementLog log;
    if (! library->runInTransaction ([&] { return library->placeSamples (samples, log); }))
    {
        log.rollback();
        KST_PackLibrary::dropStaged (samples);
        return false;
    }

    log.finish();
    return true;
}
