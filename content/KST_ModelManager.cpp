#include "content/KST_ModelManager.h"

#include "content/KST_FileManager.h"
#include "content/KST_SettingsKeys.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/framework/KST_ProcessorInterface.h"

namespace
{
    // A key counts as missing when it is absent or holds this text.
    const char* const missingText = "n/a";
}

//==============================================================================
KST_SettingsStore::KST_SettingsStore()
    : juce::PropertySet (false),
      file (
          []
          {
    auto* files = KST_FileManager::getInstance();
    return files != nullptr ? files->getMainFolder().getChildFile ("settings").withFileExtension (".xml")
                            : juce::File();
      }())
{
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
    {
        // A file that does not parse leaves the set empty; the missing keys are filled below.
        if (auto xml = juce::XmlDocument::parse (file))
            restoreFromXml (*xml);
        synced = getAllProperties();

        fillMissingValues();
    }
    else
    {
        fillFirstRunValues();
    }

    // The defaults just filled in are not on disk yet, but reading writes nothing: they go with
    // the first write, at the latest when the last instance goes.
    loading = false;
}

KST_SettingsStore::~KST_SettingsStore()
{
    stopTimer();
    writePendingChanges();
}

void KST_SettingsStore::fillFirstRunValues()
{
    const juce::var empty;
    setValue (KST_SettingsKey::helpTips, "1");
    setValue (KST_SettingsKey::interfaceZoom, "1.0");
    setValue (KST_SettingsKey::resetPhase, empty);
    setValue (KST_SettingsKey::legacySampleRate, empty);
    setValue (KST_SettingsKey::spectrum, "2");
    setValue (KST_SettingsKey::umbraMode, "0");
    setValue (KST_SettingsKey::applyBlueEnvelopeToSampler, "1");
    setValue (KST_SettingsKey::magnitudeLevelMetering, empty);
    setValue (KST_SettingsKey::bypassBlueEnvelopeForSampler, empty);
    setValue (KST_SettingsKey::crossfadeToSampleStart, "1");
    setValue (KST_SettingsKey::resetEnvelopeToZero, empty);
    setValue (KST_SettingsKey::umbraWrap, "1");
    setValue (KST_SettingsKey::pitchBendRange, "1.0");
}

void KST_SettingsStore::fillMissingValues()
{
    auto fillWhenMissing = [this] (const char* key, const juce::var& value)
    {
        if (getValue (key, missingText) == missingText)
            setValue (key, value);
    };

    // Zero is not a resolution: absent, empty, "0" and text that is not a number all count.
    if (getIntValue (KST_SettingsKey::spectrum) == 0)
        setValue (KST_SettingsKey::spectrum, "2");

    fillWhenMissing (KST_SettingsKey::umbraMode, "0");
    fillWhenMissing (KST_SettingsKey::bypassBlueEnvelopeForSampler, juce::var());
    fillWhenMissing (KST_SettingsKey::magnitudeLevelMetering, "0");
    fillWhenMissing (KST_SettingsKey::crossfadeToSampleStart, "1");
    fillWhenMissing (KST_SettingsKey::resetEnvelopeToZero, "1");
    fillWhenMissing (KST_SettingsKey::umbraWrap, "1");
    fillWhenMissing (KST_SettingsKey::pitchBendRange, "1.0");
}

void KST_SettingsStore::propertyChanged()
{
    if (! loading)
        scheduleWrite();
}

void KST_SettingsStore::scheduleWrite()
{
    writePending.store (true);
    // Restarting the timer is what makes the period quiet: each change pushes the write back.
    startTimer (quietPeriodMs);
}

void KST_SettingsStore::timerCallback()
{
    stopTimer();
    writePendingChanges();
}

bool KST_SettingsStore::writePendingChanges()
{
    const juce::ScopedLock sl (writeLock);
    // Cleared first: a change made while the file is written asks for another write.
    const bool requested = writePending.exchange (false);

    juce::StringPairArray current (false);
    {
        const juce::ScopedLock copying (getLock());
        current = getAllProperties();
    }
    const auto& keys = current.getAllKeys();
    const auto& values = current.getAllValues();

    auto changedHere = [this] (const juce::String& key, const juce::String& value)
    {
        const int index = synced.getAllKeys().indexOf (key, false);
        return index < 0 || synced.getAllValues()[index] != value;
    };

    juce::StringArray changedKeys;
    for (int i = 0; i < keys.size(); ++i)
        if (changedHere (keys[i], values[i]))
            changedKeys.add (keys[i]);

    // Nothing changed here and nobody asked: the file stays as it is. A change that was undone
    // still writes, since the file may have been changed or removed meanwhile.
    if ((changedKeys.isEmpty() && ! requested) || file.getFullPathName().isEmpty())
        return true;

    // Another process merging at the same time would replace the file with its own merge and
    // drop what this one writes; merges take turns under a lock on the folder. A lock not got
    // in time leaves the changes for the next write.
    const KST_FileManager::FolderLock folderLock (file.getParentDirectory(), folderLockTimeoutMs);
    if (folderLock.hasTimedOut())
    {
        if (requested)
            writePending.store (true);
        return false;
    }

    // The file as it is now: keys that another process has written since keep their values.
    juce::PropertySet merged (false);
    if (file.existsAsFile())
        if (auto xml = juce::XmlDocument::parse (file))
            merged.restoreFromXml (*xml);

    juce::StringArray writtenKeys;
    for (int i = 0; i < keys.size(); ++i)
    {
        if (changedKeys.contains (keys[i]) || ! merged.containsKey (keys[i]))
        {
            merged.setValue (keys[i], values[i]);
            writtenKeys.add (keys[i]);
        }
    }

    const auto xml = merged.createXml ("settings");
    if (xml == nullptr)
        return false;
    const auto text = xml->toString (juce::XmlElement::TextFormat());
    if (! KST_FileManager::replaceFileContents (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;

    for (const auto& key : writtenKeys)
        synced.set (key, current[key]);
    ++numWrites;
    return true;
}

//==============================================================================
KST_ModelManager::KST_ModelManager (KST_ProcessorInterface* p)
    : juce::PropertySet (true), persistedSettings (store.getObject()), processor (p)
{
    setValue (KST_SettingsKey::soundPanelPage, "synth");
    setValue (KST_SettingsKey::envelopePanelPage, "filter");
}

KST_ModelManager::~KST_ModelManager() = default;

juce::File KST_ModelManager::getSettingsFile() const
{
    return persistedSettings.getFile();
}

bool KST_ModelManager::saveSettings()
{
    if (getSettingsFile().getFullPathName().isEmpty())
        return false;
    persistedSettings.scheduleWrite();
    return true;
}

bool KST_ModelManager::flushSettings()
{
    return persistedSettings.writePendingChanges();
}

void KST_ModelManager::applySettingsToParameters()
{
    auto* parameters = processor != nullptr ? processor->getParameterManager() : nullptr;
    if (parameters == nullptr)
        return;

    const auto resetPhase = (float) persistedSettings.getIntValue (KST_SettingsKey::resetPhase);
    for (int index :
         { KST_ParameterIndex::umbraOscillator1PhaseResetOn, KST_ParameterIndex::analogOscillator1PhaseResetOn })
        if (auto* parameter = parameters->getParameter (index))
            parameter->setValue (resetPhase);

    // The retrigger mode is not stored in presets either, so it follows its setting too
    // rather than whatever the last load left.
    if (auto* retrigger = parameters->getParameter (KST_ParameterIndex::keyboardFollow1RetriggMode))
        retrigger->setValueNotifyingHostAndListeners (retrigger->getRange().convertTo0to1 (
            (float) persistedSettings.getIntValue (KST_SettingsKey::retriggerMode)));

    // "bypass_blue_env_sampler" goes to the level manager's sampler envelope choice, which
    // the voice does not offer yet.

    auto boolValue = [this] (const char* key) { return persistedSettings.getBoolValue (key) ? 1.0f : 0.0f; };
    parameters->setParameterValue (KST_ParameterIdentifier::sampler1Xfade,
                                   boolValue (KST_SettingsKey::crossfadeToSampleStart), false);
    parameters->setParameterValue (KST_ParameterIdentifier::adsr2ZeroReset,
                                   boolValue (KST_SettingsKey::resetEnvelopeToZero), false);
    parameters->setParameterValue (KST_ParameterIdentifier::umbraOscillator1Type,
                                   boolValue (KST_SettingsKey::umbraWrap), false);
    parameters->setParameterValue (KST_ParameterIdentifier::keyboardFollow1Bend,
                                   (float) persistedSettings.getDoubleValue (KST_SettingsKey::pitchBendRange), false);
}

int KST_ModelManager::getPersistedInt (juce::StringRef key) const
{
    return persistedSettings.getIntValue (key);
}
