// The level manager's sample operations: which library sample the sample player plays, its
// root note, and the library calls that the preset manager and the editor make through the
// engine.
#include "core/engine/KST_LevelManager_Mirel.h"

#include "content/KST_FileManager.h"
#include "content/KST_PersistentStore.h"
#include "core/framework/KST_AtomicFile.h"
#include "dsp/modules/KST_Sampler.h"

#include <cmath>

namespace
{
    double frequencyOfNote (int note)
    {
        return 440.0 * (double) std::pow (2.0f, (float) (note - 69) / 12.0f);
    }
}

//==============================================================================
bool KST_LevelManager_Mirel::loadSample (KST_Sample* sample, bool post)
{
    if (sample == nullptr || sampler == nullptr)
        return false;

    // The library may delete a sample it replaced only once the sampler has let go of it.
    if (! sampleManager.isSampleInUse)
        sampleManager.isSampleInUse = [this] (const KST_Sample* s) { return sampler->getSample() == s; };

    voices.getUnchecked (0)->sampleMode = true;
    // Waits until the audio thread no longer reads the previous sample.
    sampler->setSample (sample);
    sampleManager.releaseRetiredSamples();

    auto* message = new KST_Message (KST_MessageTypes::sampleGivenToSampler);
    message->payload[0] = sample->record.uuid;
    sendMessage (message, post ? postedToAll : synchronous);
    return true;
}

juce::Array<KST_Sample*> KST_LevelManager_Mirel::copySamplesToLibrary (const juce::StringArray& paths, bool selectFirst)
{
    return sampleManager.importSampleFiles (paths, selectFirst);
}

juce::AudioFormatManager* KST_LevelManager_Mirel::getAudioFormatManager()
{
    return &sampleManager.getFormatManager();
}

SampleRecord KST_LevelManager_Mirel::getSampleRecordByUuid (const juce::String& uuid)
{
    return sampleManager.getSampleRecordByUuid (uuid);
}

KST_Sample* KST_LevelManager_Mirel::getLoadedSample (int)
{
    // The engine hands the sampler only the library's samples.
    return isSampleLoaded (0) ? static_cast<KST_Sample*> (sampler->getSample()) : nullptr;
}

int KST_LevelManager_Mirel::getNumSamples()
{
    return sampleManager.getNumRecords();
}

bool KST_LevelManager_Mirel::loadSampleByUuid (const juce::String& uuid, int rootNote, bool post)
{
    auto* sample = sampleManager.loadSampleByUuid (uuid);
    if (sample == nullptr)
        return false;

    // The note comes from a preset file: kept to the MIDI range.
    if (rootNote != -1)
        KST_SampleManager::setRootNote (*sample, rootNote);

    return loadSample (sample, post);
}

juce::XmlElement* KST_LevelManager_Mirel::createSampleStateNode()
{
    return sampleManager.createSampleStateXml().release();
}

SampleRecord KST_LevelManager_Mirel::getSampleRecord (int index)
{
    return sampleManager.getRecord (index);
}

juce::StringArray KST_LevelManager_Mirel::getTagNames()
{
    return sampleManager.getTagNames();
}

bool KST_LevelManager_Mirel::loadSampleAtIndex (int index)
{
    auto* sample = sampleManager.loadSampleAt (index);
    return sample != nullptr && loadSample (sample, false);
}

void KST_LevelManager_Mirel::unloadSample (bool notify)
{
    voices.getUnchecked (0)->sampleMode = false;
    if (sampler != nullptr)
        sampler->clearSample();
    sampleManager.releaseRetiredSamples();
    sampleManager.clearMissingSample();

    if (notify)
        sendMessage (new KST_Message (KST_MessageTypes::sampleUnloaded), synchronous);
}

bool KST_LevelManager_Mirel::isSampleLoaded (int voice)
{
    // Only the one voice exists; any other index has nothing loaded.
    auto* record = voices[voice];
    return record != nullptr && record->sampleMode && sampler != nullptr && sampler->isSampleLoaded()
           && sampler->getSample() != nullptr;
}

void KST_LevelManager_Mirel::setSampleRootNote (int pitchClass, int octave)
{
    if (auto* sample = getLoadedSample (0))
    {
        sample->rootNote = pitchClass + 12 * octave + 12;
        sample->frequency = frequencyOfNote (sample->rootNote);
    }
}

void KST_LevelManager_Mirel::saveSampleRootNote (int pitchClass, int octave)
{
    auto* sample = getLoadedSample (0);
    auto* store = KST_PersistentStore::getInstance();
    if (sample == nullptr || store == nullptr)
        return;

    sample->record.midiNote = juce::String (pitchClass + 12 * octave + 12);
    // A sample imported in this session has no row key yet; its uuid finds the row.
    if (sample->record.id > 0)
        store->updateSample (*sample);
    else
        store->updateSampleByUuid (sample->record);
    sampleManager.reloadSampleList();
}

int KST_LevelManager_Mirel::getSampleRootPitchClass (int)
{
    auto* sample = getLoadedSample (0);
    return sample != nullptr ? sample->rootNote % 12 : 1;
}

int KST_LevelManager_Mirel::getSampleRootOctave (int)
{
    auto* sample = getLoadedSample (0);
    return sample != nullptr ? juce::jmax (0, sample->rootNote / 12 - 1) : 1;
}

float KST_LevelManager_Mirel::getSampleDetectedPitch (int)
{
    auto* sample = getLoadedSample (0);
    return sample != nullptr ? (float) sample->record.detectedPitch : 1.0f;
}

int KST_LevelManager_Mirel::getSampleRootNote (int)
{
    auto* sample = getLoadedSample (0);
    return sample != nullptr ? sample->rootNote : 1;
}

KST_Sample* KST_LevelManager_Mirel::getLoadedSampleAlias()
{
    return getLoadedSample (0);
}

bool KST_LevelManager_Mirel::copySampleFile (const juce::File& source, const juce::File& destination)
{
    // The editor copies library samples within the plug-in's folders only.
    auto* files = KST_FileManager::getInstance();
    if (files == nullptr || ! destination.isAChildOf (files->getMainFolder()))
        return false;

    if (KST_FileManager::isSameFile (source, destination))
        return true;
    // Whole or not at all: a copy cut short (a full disk) must not pass for the sample.
    return KST_AtomicFile::copyFile (source, destination).wasOk();
}

bool KST_LevelManager_Mirel::sampleChanged (KST_Sample* sample)
{
    auto* store = KST_PersistentStore::getInstance();
    if (sample == nullptr || store == nullptr)
        return false;

    // A known uuid has its rows replaced in one transaction, so a failure keeps the old row
    // instead of losing the sample from the library.
    const bool stored = store->containsSample (sample->record.uuid)
                            ? store->replaceSampleRecord (sample->record, sample->record)
                            : sampleManager.addSampleToDatabase (sample);
    sampleManager.reloadSampleList();
    if (stored)
        sendMessage (new KST_Message (KST_MessageTypes::sampleRecordChanged), posted);
    return stored;
}
