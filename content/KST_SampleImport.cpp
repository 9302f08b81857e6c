// Bringing new audio into the library: the user's files and the samples of unpacked packs.
#include "content/KST_SampleManager.h"

#include "content/KST_FileManager.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_PitchDetector.h"

#include <cmath>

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
    const auto target = copyIntoFolder (juce::File (path), files->getSamplesSubfolder (tag));

    // A record naming a file that never reached the library would only ever load as missing.
    if (target == juce::File())
        return nullptr;

    sample->record.local_path = "/" + tag + "/" + target.getFileName();
    store->addSample (*sample);
    reloadSampleList();
    return sample.release();
}

juce::Array<KST_Sample*> KST_SampleManager::importSampleFiles (const juce::StringArray& paths, bool makeFirstCurrent)
{
    juce::Array<KST_Sample*> imported;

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
    auto* store = KST_PersistentStore::getInstance();
    if (store == nullptr)
        return false;

    const bool known = store->containsSample (record.uuid);
    const auto target = getSampleFile (record);
    const auto name = record.local_path.fromLastOccurrenceOf ("/", false, false);

    // The pack names the file; it must be a plain name in the pack's folder and lead to a
    // file below the Samples folder.
    if (! KST_FileManager::isSafeName (name)
        || ! target.isAChildOf (KST_FileManager::getInstance()->getSamplesFolder()))
        return false;

    const auto source = folder.getChildFile (name);
    if (source != target)
    {
        // Through a temporary sibling: a failed copy keeps the library's file.
        juce::TemporaryFile copy (target, juce::TemporaryFile::useHiddenFile);
        if (! source.existsAsFile() || ! source.copyFileTo (copy.getFile())
            || ! copy.overwriteTargetFileWithTemporary())
            return false;
    }

    // A known sample keeps its row; only its file is replaced.
    return known || store->addSampleRecord (record);
}
