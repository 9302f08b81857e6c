#include "content/KST_SampleManager.h"

#include "content/KST_FileManager.h"
#include "content/KST_PersistentStore.h"
#include "core/framework/KST_GuardedRead.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace
{
    // The leading decimal integer of a stored note (blanks, an optional sign, digits; 0 when
    // there are none), kept to the MIDI range so that a damaged row cannot give the sampler
    // an absurd frequency.
    int noteOfText (const juce::String& text)
    {
        const long value = std::strtol (text.toRawUTF8(), nullptr, 10);
        return (int) juce::jlimit (0L, 127L, value);
    }
}

//==============================================================================
class KST_SampleManager::DatabaseWatch final : private KST_PersistentStore::Listener,
                                               private juce::AsyncUpdater
{
public:
    explicit DatabaseWatch (KST_SampleManager& m) : manager (m)
    {
        if (auto* store = KST_PersistentStore::getInstance())
            store->addListener (this);
    }

    ~DatabaseWatch() override
    {
        if (auto* store = KST_PersistentStore::getInstanceWithoutCreating())
            store->removeListener (this);
        cancelPendingUpdate();
    }

private:
    void databaseAvailable() override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { manager.reloadSampleList(); }

    KST_SampleManager& manager;
};

KST_SampleManager::KST_SampleManager()
{
    formatManager.registerBasicFormats();
    databaseWatch = std::make_unique<DatabaseWatch> (*this);
    reloadSampleList();
    relocateMissingSamples();
}

KST_SampleManager::~KST_SampleManager()
{
    databaseWatch.reset();
}

//==============================================================================
void KST_SampleManager::reloadSampleList()
{
    juce::Array<SampleRecord> stored;
    if (auto* store = KST_PersistentStore::getInstance())
        stored = store->getAllSamples();

    std::vector<SampleRecord> ordered (stored.begin(), stored.end());
    std::stable_sort (ordered.begin(), ordered.end(),
                      [] (const SampleRecord& a, const SampleRecord& b)
                      { return a.primaryTag.compare (b.primaryTag) < 0; });

    {
        const juce::ScopedLock sl (lock);
        records.clearQuick();
        for (auto& record : ordered)
        {
            record.itemId = records.size();
            records.add (record);
        }
    }

    sendMessage (new KST_Message (KST_MessageTypes::sampleListReloaded), posted);
}

int KST_SampleManager::getNumRecords() const
{
    const juce::ScopedLock sl (lock);
    return records.size();
}

SampleRecord KST_SampleManager::getRecord (int index) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (index, records.size()) ? records.getReference (index) : SampleRecord();
}

int KST_SampleManager::indexOfUuid (const juce::String& uuid) const
{
    const juce::ScopedLock sl (lock);
    for (int i = 0; i < records.size(); ++i)
        if (records.getReference (i).uuid == uuid)
            return i;
    return 0;
}

SampleRecord KST_SampleManager::getSampleRecordByUuid (const juce::String& uuid) const
{
    const juce::ScopedLock sl (lock);
    for (const auto& record : records)
        if (record.uuid == uuid)
            return record;
    return {};
}

juce::File KST_SampleManager::getSampleFile (const SampleRecord& record) const
{
    const auto samples = KST_FileManager::currentSamplesFolder();
    const auto& path = record.local_path;
    if (path.isEmpty() || samples == juce::File())
        return samples;

    // Only "/tag/name" forms below the Samples folder; anything that could climb out of it
    // (a missing leading separator would even join onto the folder's own name) is refused, and
    // so is a path longer than a file system takes, whose check would recurse through every
    // one of its parts.
    if (! path.startsWithChar ('/') || path.getNumBytesAsUTF8() > 4096)
        return {};

    juce::StringArray parts;
    parts.addTokens (path, "/", "");
    if (parts.contains (".."))
        return {};

    const juce::File file (samples.getFullPathName() + path);
    return file.isAChildOf (samples) ? file : juce::File();
}

juce::StringArray KST_SampleManager::getTagNames()
{
    auto* store = KST_PersistentStore::getInstance();
    return store != nullptr ? store->getTagNames() : juce::StringArray();
}

bool KST_SampleManager::addSampleToDatabase (KST_Sample* sample)
{
    auto* store = KST_PersistentStore::getInstance();
    return sample != nullptr && store != nullptr && store->addSample (*sample);
}

bool KST_SampleManager::addTagIfMissing (const juce::String& tag)
{
    auto* store = KST_PersistentStore::getInstance();
    return store != nullptr && store->addTagIfMissing (tag);
}

//==============================================================================
std::unique_ptr<KST_Sample> KST_SampleManager::loadSampleFile (const juce::String& path)
{
    return readSampleFile (path, formatManager);
}

std::unique_ptr<KST_Sample> KST_SampleManager::readSampleFile (const juce::String& path,
                                                               juce::AudioFormatManager& formats)
{
    if (! juce::File::isAbsolutePath (path))
        return {};

    const juce::File file (path);
    auto stream = KST_GuardedRead::openStream (file, maxSampleFileBytes);
    if (stream == nullptr)
        return {};

    // As the framework's reader for a file: only the formats that take its extension try it.
    std::unique_ptr<juce::AudioFormatReader> reader;
    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (! format->canHandleFile (file) || ! stream->setPosition (0))
            continue;
        reader.reset (format->createReaderFor (stream.get(), false));
        if (reader != nullptr)
            stream.release(); // the reader's now
    }
    if (reader == nullptr)
        return {};

    auto sample = std::make_unique<KST_Sample> (file.getFileName(), *reader, 20.0, path);

    // A file that decodes to no audio cannot be analysed or played: refused like an unreadable one.
    if (sample->audio == nullptr || sample->length <= 0)
        return {};

    return sample;
}

void KST_SampleManager::prepareForEditor (KST_Sample& sample)
{
    KST_AudioAnalyzer().findZeroCrossings (sample);

    // Before the sample player can write a crossfade into the audio: the editor draws this.
    if (sample.loadedAudio == nullptr && sample.audio != nullptr)
        sample.loadedAudio = std::make_shared<const juce::AudioBuffer<float>> (*sample.audio);
}

bool KST_SampleManager::setCurrentSample (KST_Sample* sample)
{
    if (sample == nullptr)
        return false;

    prepareForEditor (*sample);
    makeCurrent (sample);
    return true;
}

void KST_SampleManager::makeCurrent (KST_Sample* sample)
{
    const juce::ScopedLock sl (lock);
    currentIndex = indexOfUuid (sample->record.uuid);

    if (sample != currentSample.get())
    {
        auto previous = std::move (currentSample);
        currentSample.reset (sample);
        retire (std::move (previous));
    }

    sampleMissing = false;
    viewZoom = 1.0f;
    viewStart = 0.0f;
    viewEnd = 0.0f;
    viewSaved = false;
}

bool KST_SampleManager::isSampleMissing (const juce::String& uuid) const
{
    const juce::ScopedLock sl (lock);
    return sampleMissing && missingUuid == uuid;
}

void KST_SampleManager::clearMissingSample()
{
    const juce::ScopedLock sl (lock);
    sampleMissing = false;
}

KST_Sample* KST_SampleManager::getCurrentSample() const
{
    const juce::ScopedLock sl (lock);
    return currentSample.get();
}

int KST_SampleManager::getCurrentIndex() const
{
    const juce::ScopedLock sl (lock);
    return currentIndex;
}

bool KST_SampleManager::getCurrentSampleSnapshot (const KST_Sample* expected, KST_SampleSnapshot& snapshot) const
{
    const juce::ScopedLock sl (lock);
    const auto* sample = currentSample.get();
    if (sample == nullptr || sample != expected)
        return false;

    snapshot.record = sample->record;
    snapshot.sampleRate = sample->sampleRate;
    snapshot.length = sample->length;
    snapshot.rootNote = sample->rootNote;
    snapshot.crossingPositions = sample->zeroCrossingPositions;
    snapshot.crossingRising.resize ((size_t) sample->zeroCrossings.size());
    for (int i = 0; i < sample->zeroCrossings.size(); ++i)
        snapshot.crossingRising[(size_t) i] = sample->zeroCrossings.getUnchecked (i)->rising != 0;
    snapshot.audio = sample->loadedAudio;
    return true;
}

KST_SampleManager::ViewRange KST_SampleManager::getSavedViewRange() const
{
    const juce::ScopedLock sl (lock);
    return { viewZoom, viewStart, viewEnd, viewSaved };
}

void KST_SampleManager::saveViewRange (float visibleFraction, float start, float end)
{
    const juce::ScopedLock sl (lock);
    viewZoom = visibleFraction;
    viewStart = start;
    viewEnd = end;
    viewSaved = true;
}

KST_SampleManager::SampleRead KST_SampleManager::findSampleByUuid (const juce::String& uuid) const
{
    SampleRead read;
    read.uuid = uuid;

    const juce::ScopedLock sl (lock);
    for (const auto& record : records)
    {
        if (record.uuid == uuid)
        {
            read.known = true;
            read.record = record;
            read.file = getSampleFile (record);
            break;
        }
    }
    return read;
}

void KST_SampleManager::readSample (SampleRead& read, juce::AudioFormatManager& formats)
{
    read.fileFound = read.known && read.file != juce::File() && read.file.exists();
    if (! read.fileFound)
        return;

    read.sample = readSampleFile (read.file.getFullPathName(), formats);
    if (read.sample == nullptr)
        return;

    read.sample->record = read.record;
    setRootNote (*read.sample, noteOfText (read.record.midiNote));
    prepareForEditor (*read.sample);
}

void KST_SampleManager::setRootNote (KST_Sample& sample, int note)
{
    sample.rootNote = juce::jlimit (0, 127, note);
    sample.frequency = 440.0 * (double) std::pow (2.0f, (float) (sample.rootNote - 69) / 12.0f);
}

KST_Sample* KST_SampleManager::adoptSample (SampleRead&& read)
{
    return adoptRead (std::move (read), true);
}

KST_Sample* KST_SampleManager::adoptRead (SampleRead&& read, bool byUuid)
{
    const juce::ScopedLock sl (lock);
    if (byUuid)
        sampleMissing = false;

    if (! read.known || ! read.fileFound)
    {
        // Without a record only a load by uuid has missed anything.
        if (read.known || byUuid)
        {
            sampleMissing = true;
            missingUuid = read.known ? read.record.uuid : read.uuid;
        }
        return nullptr;
    }

    if (read.sample == nullptr)
        return nullptr;

    makeCurrent (read.sample.release());
    return currentSample.get();
}

KST_Sample* KST_SampleManager::loadSampleAt (int index)
{
    SampleRead read;
    {
        const juce::ScopedLock sl (lock);
        if (! juce::isPositiveAndBelow (index, records.size()))
            return nullptr;

        read.known = true;
        read.record = records.getReference (index);
        read.uuid = read.record.uuid;
        read.file = getSampleFile (read.record);
    }

    // The file is read without the lock: the editor's queries do not wait for it.
    readSample (read, formatManager);
    return adoptRead (std::move (read), false);
}

KST_Sample* KST_SampleManager::loadSampleByUuid (const juce::String& uuid)
{
    auto read = findSampleByUuid (uuid);
    readSample (read, formatManager);
    return adoptRead (std::move (read), true);
}

//==============================================================================
bool KST_SampleManager::removeSample (const SampleRecord& record, bool deleteFile)
{
    // The rows first: a file deleted for a row that stays would leave a record of nothing.
    auto* store = KST_PersistentStore::getInstance();
    const bool removed = store != nullptr && store->removeSample (record);

    if (removed && deleteFile)
    {
        // Never the Samples folder itself (which an empty path names), never a folder, and
        // never a file that a link leads to outside the library.
        const auto file = getSampleFile (record);
        if (isDeletableLibraryFile (file))
            file.deleteFile();
    }

    {
        const juce::ScopedLock sl (lock);
        sampleMissing = false;
    }
    reloadSampleList();
    return removed;
}

bool KST_SampleManager::isDeletableLibraryFile (const juce::File& file) const
{
    const auto samples = KST_FileManager::currentSamplesFolder();
    if (file == juce::File() || samples == juce::File())
        return false;

    namespace fs = std::filesystem;
    std::error_code error;
    const auto resolved = fs::canonical (fs::path (file.getFullPathName().toStdString()), error);
    if (error || ! fs::is_regular_file (resolved, error) || error)
        return false;
    const auto root = fs::canonical (fs::path (samples.getFullPathName().toStdString()), error);
    if (error)
        return false;

    return juce::File (juce::String (resolved.string())).isAChildOf (juce::File (juce::String (root.string())));
}

bool KST_SampleManager::isFileOfAnotherRecord (const juce::File& file, const juce::String& uuid) const
{
    const juce::ScopedLock sl (lock);
    for (const auto& other : records)
        if (other.uuid != uuid && getSampleFile (other) == file)
            return true;
    return false;
}

bool KST_SampleManager::relocateSample (const SampleRecord& record, const juce::File& chosen)
{
    auto* store = KST_PersistentStore::getInstance();
    auto* files = KST_FileManager::getInstance();
    if (store == nullptr || files == nullptr || record.uuid.isEmpty() || ! store->containsSample (record.uuid))
        return false;

    if (! chosen.existsAsFile() || ! isAudioFileName (chosen.getFileName())
        || ! KST_FileManager::isSafeName (record.primaryTag))
        return false;

    // A library file that another record names is not shared: deleting either sample later
    // would take the other's audio with it.
    auto updated = record;
    const bool relocated = pointRecordAtCopy (updated, chosen, files->getSamplesSubfolder (record.primaryTag),
                                              ! isFileOfAnotherRecord (chosen, record.uuid));
    reloadSampleList();
    return relocated;
}

void KST_SampleManager::updateSampleRecord (const SampleRecord& record)
{
    if (auto* store = KST_PersistentStore::getInstance())
        store->updateSampleByUuid (record);
    reloadSampleList();
}

void KST_SampleManager::relocateMissingSamples()
{
    auto* store = KST_PersistentStore::getInstance();
    if (store == nullptr)
        return;

    const int count = getNumRecords();
    for (int i = 0; i < count; ++i)
    {
        auto record = getRecord (i);
        const auto file = getSampleFile (record);
        if (file != juce::File() && file.exists())
            continue;

        // Earlier versions stored the absolute path of the user's file. It is resolved from the
        // root as the system does, where ".." at the root stays there: read as a whole, a path
        // that climbs above the root would become one relative to the working folder.
        if (! record.local_path.startsWithChar ('/'))
            continue;

        const auto old = juce::File ("/").getChildFile (record.local_path.substring (1));
        // Only audio files are taken in: a record must not pull an arbitrary file of the
        // user's into the library (from where packs export it).
        if (! old.existsAsFile() || ! isAudioFileName (old.getFileName())
            || ! KST_FileManager::isSafeName (record.primaryTag))
            continue;

        // The tag folder is not created here; a copy that fails keeps the record's old path,
        // so the file can still be moved once the folder exists. Another instance that starts
        // at the same time may relocate the row first: its copy is the one the row keeps.
        bool movedMeanwhile = false;
        if (pointRecordAtCopy (record, old, KST_FileManager::currentSamplesFolder().getChildFile (record.primaryTag),
                               true, &movedMeanwhile)
            || movedMeanwhile)
            reloadSampleList();
    }
}

std::unique_ptr<juce::XmlElement> KST_SampleManager::createSampleStateXml() const
{
    const juce::ScopedLock sl (lock);
    if (currentSample == nullptr)
        return {};

    auto element = std::make_unique<juce::XmlElement> ("sample");
    element->setAttribute ("name", currentSample->record.name);
    element->setAttribute ("uuid", currentSample->record.uuid);
    element->setAttribute ("note", juce::String (currentSample->rootNote));
    return element;
}

//==============================================================================
void KST_SampleManager::retire (std::unique_ptr<KST_Sample> sample)
{
    if (sample != nullptr && isSampleInUse && isSampleInUse (sample.get()))
        retiredSamples.add (sample.release());
}

void KST_SampleManager::releaseRetiredSamples()
{
    const juce::ScopedLock sl (lock);
    for (int i = retiredSamples.size(); --i >= 0;)
        if (! isSampleInUse || ! isSampleInUse (retiredSamples.getUnchecked (i)))
            retiredSamples.remove (i);
}

bool KST_SampleManager::isAudioFileName (const juce::String& fileName)
{
    const auto extension = fileName.fromLastOccurrenceOf (".", true, false);
    return extension.length() > 1 && formatManager.findFormatForFileExtension (extension) != nullptr;
}
