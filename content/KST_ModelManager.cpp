#include "content/KST_ModelManager.h"

#include "content/KST_BinaryXml.h"
#include "content/KST_ContentNotices.h"
#include "content/KST_FileManager.h"
#include "content/KST_SettingsKeys.h"
#include "core/framework/KST_GuardedRead.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/framework/KST_ProcessorInterface.h"

#include <cstring>
#include <optional>

namespace
{
    // A key counts as missing when it is absent or holds this text.
    const char* const missingText = "n/a";

    // The settings are written as one root element that holds one self-closed element per key,
    // so a file cut short still holds its complete entries: the text up to the last one, with
    // the root closed after it, parses. Null when that does not give the root back.
    std::unique_ptr<juce::XmlElement> salvageCutSettings (const juce::String& text)
    {
        const int lastEntryEnd = text.lastIndexOf ("/>");
        if (lastEntryEnd < 0)
            return {};

        // The root is the first element: the first "<" followed by a name (not "<?" or "<!").
        int start = text.indexOfChar ('<');
        while (start >= 0 && ! juce::CharacterFunctions::isLetter (text[start + 1]))
            start = text.indexOfChar (start + 1, '<');
        if (start < 0 || start > lastEntryEnd)
            return {};

        int end = start + 1;
        while (end < text.length() && juce::CharacterFunctions::isLetterOrDigit (text[end]))
            ++end;
        const auto rootTag = text.substring (start + 1, end);

        auto xml = juce::parseXML (text.substring (0, lastEntryEnd + 2) + "</" + rootTag + ">");
        if (xml == nullptr || xml->getTagName() != rootTag)
            return {};
        return xml;
    }

    juce::String damagedSettingsText (const juce::File& keptAs)
    {
        return "The settings file could not be read, so some or all of your settings are back at their defaults. "
               "The damaged file was kept as \""
               + keptAs.getFileName() + "\".";
    }

    juce::String oddSettingsText (const juce::File& file)
    {
        return "The settings file could not be read, so your settings are back at their defaults. \""
               + file.getFullPathName()
               + "\" is not a file that Tolvane can read (it may be a pipe, a device or a folder). It was left as it "
                 "is, and your settings cannot be saved until it is removed.";
    }
}

KST_SettingsStore::FileState KST_SettingsStore::readFile (const juce::File& file, juce::PropertySet& into)
{
    into.clear();

    // Its size first: a huge file is damaged without being read. A pipe or a device is no
    // settings file, and is never read.
    juce::MemoryBlock data;
    switch (KST_GuardedRead::readWhole (file, maxFileBytes, data))
    {
        case KST_GuardedRead::Outcome::missing: return FileState::absent;
        case KST_GuardedRead::Outcome::notAFile: return FileState::notAFile;
        case KST_GuardedRead::Outcome::tooLarge:
        case KST_GuardedRead::Outcome::unreadable: return FileState::damaged;
        case KST_GuardedRead::Outcome::opened: break;
    }

    const auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();
    if (size >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }
    // Text, and UTF-8: the framework's own reading asserts on anything else.
    if (size == 0 || std::memchr (bytes, 0, size) != nullptr || ! KST_BinaryXml::isStrictUtf8 (bytes, size))
        return FileState::damaged;

    const auto text = juce::String::fromUTF8 (bytes, (int) size);
    if (auto xml = juce::parseXML (text))
    {
        into.restoreFromXml (*xml);
        return FileState::readable;
    }

    if (auto salvaged = salvageCutSettings (text))
        into.restoreFromXml (*salvaged);
    return FileState::damaged;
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
    const auto state = file.getFullPathName().isNotEmpty() ? readFile (file, *this) : FileState::absent;
    if (state == FileState::absent)
    {
        fillFirstRunValues();
    }
    else
    {
        // A damaged file gives what could be salvaged from it, and none of its keys count as
        // on disk: the first write writes them all.
        if (state == FileState::readable)
            synced = getAllProperties();
        fillMissingValues();
    }

    // Something else under the settings file's name is never moved, nor written over.
    if (state == FileState::notAFile)
        KST_ContentNotices::tellOnce ("settings-not-a-file", oddSettingsText (file));

    // Moved aside at once, so that the user hears of it while the instance is in use and no
    // other writer takes it for a file to merge with. Under the lock, without waiting for it
    // (this is the thread that builds the instance; a lock not had leaves the move to the
    // first write, which moves it before it writes), and only when it is still damaged: another
    // process may have written a whole file meanwhile, which is then taken as read. What could
    // be salvaged is written in its place at once, under the same lock, before the user is
    // told: a host that dies on the notice must not leave the folder without settings.
    if (state == FileState::damaged)
    {
        const KST_FileManager::FolderLock folderLock (file.getParentDirectory(), 0);
        juce::PropertySet onDisk (false);
        if (! folderLock.hasTimedOut())
        {
            const auto now = readFile (file, onDisk);
            if (now == FileState::damaged)
            {
                if (const auto kept = moveDamagedFileAside(); kept != juce::File())
                {
                    writePending.store (true);
                    if (! writeChanges (false))
                        scheduleWrite();
                    tellDamaged (kept);
                }
            }
            else if (now == FileState::readable)
            {
                clear();
                const auto values = onDisk.getAllProperties();
                for (int i = 0; i < values.size(); ++i)
                    setValue (values.getAllKeys()[i], values.getAllValues()[i]);
                synced = getAllProperties();
                fillMissingValues();
            }
        }
    }

    // The defaults just filled in are not on disk yet (but in a damaged file's place), and
    // reading writes nothing else: they go with the first write, at the latest when the last
    // instance goes.
    loading = false;
}

juce::File KST_SettingsStore::moveDamagedFileAside()
{
    return KST_FileManager::moveToFreeName (file, file.getParentDirectory(), damagedFileName);
}

void KST_SettingsStore::tellDamaged (const juce::File& keptAs)
{
    KST_ContentNotices::tellOnce ("settings-damaged", damagedSettingsText (keptAs));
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
    // A change starts the tries afresh.
    retriesSinceChange.store (0);
    // Restarting the timer is what makes the period quiet: each change pushes the write back.
    startTimer (quietPeriodMs);
}

void KST_SettingsStore::timerCallback()
{
    stopTimer();
    if (! writePendingChanges())
        retryAfterFailure();
}

void KST_SettingsStore::retryAfterFailure()
{
    const int retry = ++retriesSinceChange;
    if (retry > maxRetries)
    {
        // The changes stay pending: the next change, or the last instance going, tries again.
        KST_ContentNotices::tellOnce (
            "settings-not-saved",
            "We were not able to save your settings. We will try again when you next change one.");
        return;
    }
    startTimer (firstRetryDelayMs.load() << juce::jmin (retry - 1, 16));
}

bool KST_SettingsStore::writePendingChanges()
{
    return writeChanges (true);
}

bool KST_SettingsStore::writeChanges (bool lockFolder)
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

    // A failure leaves everything to be written by the next try.
    auto fail = [this]
    {
        writePending.store (true);
        ++failedWrites;
        return false;
    };

    // Another process merging at the same time would replace the file with its own merge and
    // drop what this one writes; merges take turns under a lock on the folder.
    std::optional<KST_FileManager::FolderLock> folderLock;
    if (lockFolder)
    {
        folderLock.emplace (file.getParentDirectory(), folderLockTimeoutMs);
        if (folderLock->hasTimedOut())
            return fail();
    }

    // The file as it is now: keys that another process has written since keep their values. A
    // damaged file is not merged with, and not written over. The user hears of it once the new
    // file is written (or could not be).
    juce::PropertySet merged (false);
    juce::File keptAside;
    const auto onDisk = readFile (file, merged);
    if (onDisk == FileState::notAFile)
        return fail();
    if (onDisk == FileState::damaged)
    {
        merged.clear();
        keptAside = moveDamagedFileAside();
        if (keptAside == juce::File())
            return fail();
    }
    const juce::ScopeGuard tellAfterWriting { [&keptAside]
                                              {
        if (keptAside != juce::File())
            tellDamaged (keptAside);
    } };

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
        return fail();
    const auto text = xml->toString (juce::XmlElement::TextFormat());
    if (! KST_FileManager::replaceFileContents (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return fail();

    for (const auto& key : writtenKeys)
        synced.set (key, current[key]);
    ++numWrites;
    failedWrites.store (0);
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
