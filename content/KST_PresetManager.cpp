#include "content/KST_PresetManager.h"

#include "content/KST_BinaryXml.h"
#include "content/KST_DefaultPreset.h"
#include "content/KST_FileManager.h"
#include "content/KST_ModelManager.h"
#include "content/KST_SampleManager.h"
#include "core/framework/KST_AtomicFile.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/framework/KST_ProcessorInterface.h"

#include <cmath>

namespace
{
    // Values for files written before these parameters existed; the stored values follow.
    const std::pair<const char*, float> legacyDefaults[] = {
        { KST_ParameterIdentifier::keyboardFollow1TriggerDelayTime, 0.0f },
        { KST_ParameterIdentifier::mixer1MuteCh1, 1.0f },
        { KST_ParameterIdentifier::mixer1MuteCh2, 1.0f },
        { KST_ParameterIdentifier::mixer1MuteCh3, 1.0f },
        { KST_ParameterIdentifier::keyboardFollow1RetriggMode, 0.0f },
        { KST_ParameterIdentifier::keyboardFollow1GlobalTune, 0.5f },
        { KST_ParameterIdentifier::mixer1BypassSamplerEnv, 0.0f },
        { KST_ParameterIdentifier::analogFilter1BypassSamplerEnv, 0.0f },
    };

    // Envelope 5 is fixed whatever a preset holds.
    const std::pair<const char*, float> fixedEnvelopeValues[] = {
        { KST_ParameterIdentifier::adsr5Attack, 0.0f },  { KST_ParameterIdentifier::adsr5Decay, 1.0f },
        { KST_ParameterIdentifier::adsr5Sustain, 1.0f }, { KST_ParameterIdentifier::adsr5Release, 1.0f },
        { KST_ParameterIdentifier::adsr5Level, 1.0f },
    };
}

//==============================================================================
KST_PresetLoadJob::KST_PresetLoadJob (KST_PresetManager& m, const juce::String& u, const juce::File& f,
                                      const juce::String& b, Completion c)
    : juce::ThreadPoolJob ("Sample Loader"), manager (m), uuid (u), file (f), bank (b), completion (std::move (c))
{
}

juce::ThreadPoolJob::JobStatus KST_PresetLoadJob::runJob()
{
    if (shouldExit())
        return jobHasFinished;

    auto preset = loadPresetFile();

    // Told to exit only while the manager is being destroyed.
    if (shouldExit())
        return jobHasFinished;

    completion (preset.release(), uuid);
    return jobHasFinished;
}

std::unique_ptr<KST_Preset> KST_PresetLoadJob::loadPresetFile()
{
    auto xml = KST_BinaryXml::readFile (file);
    if (xml == nullptr || ! KST_BinaryXml::tagIs (*xml, "mirel_preset"))
        return nullptr;

    auto preset = std::make_unique<KST_Preset>();
    preset->setBank (bank);
    manager.applyPresetXml (xml.get(), *preset);
    preset->setFile (file);
    return preset;
}

//==============================================================================
KST_PresetManager::ExclusiveLoad::ExclusiveLoad (KST_PresetManager& o) : owner (o)
{
    for (;;)
    {
        bool expected = false;
        if (owner.loadInProgress.compare_exchange_strong (expected, true))
            return;
        juce::Thread::sleep (1);
    }
}

KST_PresetManager::ExclusiveLoad::~ExclusiveLoad()
{
    owner.loadInProgress.store (false);
}

//==============================================================================
KST_PresetManager::KST_PresetManager (KST_ProcessorInterface* p) : processor (p)
{
    rebuildPresetList();

    // The current preset is never empty after construction.
    if (! loadFirstPreset())
        loadDefaultPreset();

    updateFilteredList();
}

KST_PresetManager::~KST_PresetManager()
{
    {
        const juce::ScopedLock sl (requestThreadLock);
        requestThread.signalThreadShouldExit();
        requestThread.notify();
    }
    {
        // A load in progress stops before its completion; one that is only starting never
        // runs its job.
        const juce::ScopedLock sl (jobLock);
        if (runningJob != nullptr)
            runningJob->signalJobShouldExit();
    }
    requestThread.stopThread (5000);
    delete startingRequest.exchange (nullptr);
    delete pendingRequest.exchange (nullptr);
}

void KST_PresetManager::RequestFlag::store (bool shouldBeRaised)
{
    if (shouldBeRaised)
        owner.requestSerial.fetch_add (1);
    raised.store (shouldBeRaised);
    if (shouldBeRaised)
        owner.wakeRequestThread();
}

void KST_PresetManager::noteBlockProcessed (int numSamples, double sampleRate) noexcept
{
    if (sampleRate > 0.0)
        lastBlockMs.store ((float) (1000.0 * numSamples / sampleRate), std::memory_order_relaxed);
    blocksProcessed.fetch_add (1, std::memory_order_release);
}

int KST_PresetManager::getBlocklessWaitMs() const noexcept
{
    // Two of the host's blocks and a little more, so that a host with long blocks is not
    // mistaken for one that has stopped.
    const float twoBlocks = 2.0f * lastBlockMs.load (std::memory_order_relaxed) + 10.0f;
    return juce::jmax (RequestThread::minimumBlocklessMs, (int) std::ceil (twoBlocks));
}

bool KST_PresetManager::isRequestThreadRunning() const
{
    const juce::ScopedLock sl (requestThreadLock);
    return requestThread.isThreadRunning();
}

void KST_PresetManager::wakeRequestThread()
{
    const juce::ScopedLock sl (requestThreadLock);
    if (requestThread.threadShouldExit())
        return; // the manager is going

    if (requestThread.isThreadRunning() && ! requestThreadEnding)
    {
        requestThread.notify();
        return;
    }

    // A thread that has decided to end is on its way out and waits for nothing.
    requestThread.stopThread (5000);
    requestThreadEnding = false;
    requestThread.startThread();
}

void KST_PresetManager::RequestThread::run()
{
    // The block count when the thread last looked, and since when it has not changed (or since
    // the latest request, whichever came later).
    auto blocksSeen = owner.blocksProcessed.load (std::memory_order_acquire);
    auto blocklessSince = juce::Time::getMillisecondCounter();
    auto requestSeen = owner.requestSerial.load();

    while (! threadShouldExit())
    {
        if (owner.startPending.load (std::memory_order_acquire))
        {
            owner.startRequestedLoad();
            continue;
        }

        if (owner.loadRequested.load())
        {
            const auto now = juce::Time::getMillisecondCounter();
            const auto blocks = owner.blocksProcessed.load (std::memory_order_acquire);
            const auto request = owner.requestSerial.load();
            if (blocks != blocksSeen || request != requestSeen)
            {
                blocksSeen = blocks;
                requestSeen = request;
                blocklessSince = now;
            }
            else if (now - blocklessSince >= (juce::uint32) owner.getBlocklessWaitMs()
                     && owner.takeRequestWithoutBlocks())
            {
                owner.startRequestedLoad();
                continue;
            }

            // The audio thread wakes nothing: look again shortly.
            wait (checkIntervalMs);
            continue;
        }

        // Nothing to serve: wait for the next request, or end.
        if (wait (lingerMs))
            continue;

        const juce::ScopedLock sl (owner.requestThreadLock);
        if (! owner.hasRequestWork())
        {
            owner.requestThreadEnding = true;
            return;
        }
    }
}

//==============================================================================
void KST_PresetManager::rebuildPresetList()
{
    allPresets.clear();

    if (auto* files = KST_FileManager::getInstance())
        for (const auto& path : files->findPresetFiles())
            allPresets.add (new KST_Preset (juce::File (path)));

    sendMessage (new KST_Message (KST_MessageTypes::presetListRebuilt), posted);
}

void KST_PresetManager::updateFilteredList()
{
    filteredPresets.clearQuick();
    for (auto* preset : allPresets)
        if (passesFilter (*preset))
            filteredPresets.add (preset);

    sendActionMessage ("KST_PresetManager::updateFilteredList");
}

void KST_PresetManager::refreshPresets()
{
    rebuildPresetList();
    updateFilteredList();
}

void KST_PresetManager::addTagToFilter (const juce::String& tag)
{
    tagFilter.addIfNotAlreadyThere (tag, false);
    updateFilteredList();
}

void KST_PresetManager::removeTagFromFilter (const juce::String& tag)
{
    tagFilter.removeString (tag, false);
    updateFilteredList();
}

KST_Preset* KST_PresetManager::getFilteredPreset (int index) const
{
    return juce::isPositiveAndBelow (index, filteredPresets.size()) ? filteredPresets.getUnchecked (index) : nullptr;
}

bool KST_PresetManager::passesFilter (const KST_Preset& preset) const
{
    return tagFilter.isEmpty() || preset.matchesTags (tagFilter);
}

int KST_PresetManager::getCurrentFilteredIndex() const
{
    juce::String currentUuid;
    {
        const juce::ScopedLock sl (presetLock);
        currentUuid = currentPreset != nullptr ? currentPreset->getUuid() : juce::String();
    }

    for (int i = 0; i < filteredPresets.size(); ++i)
        if (filteredPresets.getUnchecked (i)->getUuid() == currentUuid)
            return i;
    return -1;
}

juce::StringArray KST_PresetManager::getBrowserTags() const
{
    auto tags = getBankNames();
    tags.add ("Favorites");
    return tags;
}

juce::StringArray KST_PresetManager::getBankNames() const
{
    auto* files = KST_FileManager::getInstance();
    return files != nullptr ? files->getBankNames() : juce::StringArray();
}

juce::String KST_PresetManager::getCurrentBankName() const
{
    const juce::ScopedLock sl (presetLock);
    return currentPreset != nullptr ? currentPreset->getBank() : juce::String();
}

bool KST_PresetManager::createBankFolder (const juce::String& name)
{
    // "Favorites" is the tag of the favourite presets, not a pack.
    if (! KST_FileManager::isSafeName (name) || name.equalsIgnoreCase ("Favorites"))
        return false;

    const auto patches = KST_FileManager::currentPatchesFolder();
    const auto folder = patches.getChildFile (name);
    if (folder.getParentDirectory() != patches)
        return false;
    return folder.createDirectory().wasOk();
}

//==============================================================================
void KST_PresetManager::requestPresetAtIndex (int index)
{
    if (index == getCurrentFilteredIndex())
        return;

    // The copy is what the audio thread loads; an index outside the list requests nothing
    // that exists, which ends as a load of a missing file.
    auto request = std::make_unique<PresetRequest>();
    if (auto* entry = getFilteredPreset (index))
        *request = { entry->getFile(), entry->getBank(), entry->getUuid() };

    requestedIndex.store (index);
    // A request that the audio thread has not taken yet is replaced (and freed here).
    delete pendingRequest.exchange (request.release());
    // Wakes the request thread.
    loadRequested.store (true);
}

void KST_PresetManager::selectAdjacentPreset (bool previous)
{
    const int n = filteredPresets.size();
    if (n == 0)
        return;

    const int current = getCurrentFilteredIndex();
    int target;

    if (previous)
        target = current > 0 ? current - 1 : (current == 0 ? n - 1 : 0);
    else
        target = (current == -1 || current == n - 1) ? 0 : current + 1;

    requestPresetAtIndex (target);
}

bool KST_PresetManager::loadRequestedPreset() noexcept
{
    // Another load runs or starts: the request stays as it is for a later block.
    bool expected = false;
    if (! loadInProgress.compare_exchange_strong (expected, true))
        return false;

    // Only the pointer moves: the request is freed on the request thread. The start is marked
    // before the flag falls, so that the request thread never sees neither and goes to sleep.
    startingRequest.store (pendingRequest.exchange (nullptr));
    startPending.store (true, std::memory_order_release);
    loadRequested.store (false);
    return true;
}

bool KST_PresetManager::takeRequestWithoutBlocks()
{
    bool expected = false;
    if (! loadInProgress.compare_exchange_strong (expected, true))
        return false;

    // As the audio thread takes it, so that a block that starts after all plays silence until
    // processing is suspended.
    startingRequest.store (pendingRequest.exchange (nullptr));
    startPending.store (true, std::memory_order_release);
    loadRequested.store (false);
    return true;
}

void KST_PresetManager::startRequestedLoad()
{
    std::unique_ptr<PresetRequest> request (startingRequest.exchange (nullptr));

    if (request == nullptr)
    {
        // A flag raised without a request: nothing to load, and the sound stays.
        startPending.store (false, std::memory_order_release);
        loadInProgress.store (false);
        return;
    }

    // Waits for the block in progress; from here on the framework hands the host silence,
    // so the block loop's silence ends.
    if (processor != nullptr)
        processor->setProcessingSuspended (true);
    startPending.store (false, std::memory_order_release);

    loadPresetAsync (std::move (request));
}

void KST_PresetManager::loadPresetAsync (std::unique_ptr<PresetRequest> request)
{
    announcePresetLoading();

    if (request->file.getFullPathName().isEmpty() || ! request->file.existsAsFile())
    {
        sendPresetLoaded();
        loadInProgress.store (false);
        return;
    }

    // The job runs here, on the request thread: loads never overlap, so no pool of threads
    // waits for them.
    KST_PresetLoadJob job (*this, request->uuid, request->file, request->bank,
                           [this] (KST_Preset* preset, const juce::String& uuid)
                           { completePresetLoad (preset, uuid); });
    {
        const juce::ScopedLock sl (jobLock);
        runningJob = &job;
        if (requestThread.threadShouldExit())
            job.signalJobShouldExit();
    }
    job.runJob();

    const juce::ScopedLock sl (jobLock);
    runningJob = nullptr;
}

void KST_PresetManager::completePresetLoad (KST_Preset* loadedPreset, const juce::String&)
{
    if (loadedPreset != nullptr)
        setCurrentPreset (std::unique_ptr<KST_Preset> (loadedPreset));

    sendPresetLoaded();
    loadInProgress.store (false);
}

//==============================================================================
void KST_PresetManager::sendPresetLoading()
{
    if (processor != nullptr)
        processor->setProcessingSuspended (true);

    announcePresetLoading();
}

void KST_PresetManager::announcePresetLoading()
{
    // The level manager hears this synchronously and releases the current sample.
    sendMessage (new KST_Message (KST_MessageTypes::presetLoadBegins), postedAndSynchronous);
}

void KST_PresetManager::sendPresetLoaded()
{
    releaseNotesAndResetEngine();
    sendMessage (new KST_Message (KST_MessageTypes::presetLoadFinished), postedAndSynchronous);

    if (processor != nullptr)
        processor->setProcessingSuspended (false);
}

void KST_PresetManager::releaseNotesAndResetEngine()
{
    auto* engine = processor != nullptr ? processor->getLevelManager() : nullptr;
    if (engine == nullptr)
        return;

    // While processing is suspended the framework drops the host's MIDI, so a key released
    // during the load would never be released: every key is released here instead.
    engine->allNotesOff();
    engine->resetAllModules();
}

bool KST_PresetManager::loadPreset (const KST_Preset& listedPreset)
{
    const ExclusiveLoad exclusive (*this);
    // A copy: the listed entry may belong to a list that a later step rebuilds.
    const auto file = listedPreset.getFile();
    const auto bank = listedPreset.getBank();

    sendPresetLoading();

    bool loaded = false;
    auto xml = KST_BinaryXml::readFile (file);
    if (xml != nullptr && KST_BinaryXml::tagIs (*xml, "mirel_preset"))
    {
        auto preset = std::make_unique<KST_Preset>();
        preset->setBank (bank);
        applyPresetXml (xml.get(), *preset);
        preset->setFile (file);
        setCurrentPreset (std::move (preset));
        loaded = true;
    }

    sendPresetLoaded();
    return loaded;
}

bool KST_PresetManager::loadFirstPreset()
{
    return ! allPresets.isEmpty() && loadPreset (*allPresets.getFirst());
}

void KST_PresetManager::loadDefaultPreset()
{
    const ExclusiveLoad exclusive (*this);
    sendPresetLoading();

    auto preset = std::make_unique<KST_Preset> ("Untited", "My Subs");
    applyPresetData (KST_DefaultPreset::getData(), KST_DefaultPreset::getSize(), *preset);
    setCurrentPreset (std::move (preset));

    sendPresetLoaded();
}

bool KST_PresetManager::applyPresetData (const void* data, size_t size, KST_Preset& preset)
{
    auto xml = KST_BinaryXml::decode (data, size);
    return applyPresetXml (xml.get(), preset);
}

bool KST_PresetManager::applyPresetXml (const juce::XmlElement* element, KST_Preset& preset)
{
    if (element == nullptr || ! KST_BinaryXml::tagIs (*element, "mirel_preset"))
        return false;

    preset.readInfo (*element);

    auto* parameters = processor != nullptr ? processor->getParameterManager() : nullptr;

    if (parameters != nullptr)
        for (const auto& [identifier, value] : legacyDefaults)
            parameters->setParameterValue (identifier, value, false);

    std::optional<SampleReference> sample;

    for (auto* child : element->getChildIterator())
    {
        if (KST_BinaryXml::tagIs (*child, "parameter"))
        {
            if (parameters == nullptr)
                continue;

            // Values from files are outside input: a value that is not a finite number is
            // ignored, the others are clamped to the normalised range.
            const auto value = (float) KST_BinaryXml::readDouble (child->getStringAttribute ("value"));
            if (! std::isfinite (value))
                continue;

            parameters->setParameterValue (child->getStringAttribute ("uniqueId", "error"),
                                           juce::jlimit (0.0f, 1.0f, value), true);
        }
        else if (KST_BinaryXml::tagIs (*child, "sample"))
        {
            SampleReference reference;
            reference.name = child->getStringAttribute ("name");
            reference.uuid = child->getStringAttribute ("uuid", "none");
            reference.note = juce::jlimit (
                0, 127, child->hasAttribute ("note") ? KST_BinaryXml::readInt (child->getStringAttribute ("note")) : 1);
            // Of several samples the last one stays loaded.
            sample = reference;
            if (auto* engine = processor != nullptr ? processor->getLevelManager() : nullptr)
                engine->loadSampleByUuid (reference.uuid, reference.note, true);
        }
    }

    {
        const juce::ScopedLock sl (sampleLock);
        sampleReference = sample;
    }

    if (parameters != nullptr)
    {
        for (const auto& [identifier, value] : fixedEnvelopeValues)
            parameters->setParameterValue (identifier, value, false);

        parameters->applyPendingPairValues();
    }

    if (auto* settings = processor != nullptr ? processor->getModelManager() : nullptr)
        settings->applySettingsToParameters();

    return true;
}

std::unique_ptr<juce::XmlElement> KST_PresetManager::createPresetXml (const KST_Preset& preset) const
{
    auto xml = preset.createXml();

    if (processor != nullptr)
    {
        for (int i = 0;; ++i)
        {
            auto* hostParameter = processor->getParameterAt (i);
            if (hostParameter == nullptr)
                break;

            auto* parameter = dynamic_cast<KST_Parameter*> (hostParameter);
            if (parameter == nullptr || parameter->getDefinition().notInPreset)
                continue;

            auto* child = xml->createNewChildElement ("parameter");
            child->setAttribute ("uniqueId", parameter->getDefinition().identifier);
            child->setAttribute ("value", (double) parameter->getValue());
        }
    }

    auto* engine = processor != nullptr ? processor->getLevelManager() : nullptr;
    auto* library = processor != nullptr ? processor->getSampleManager() : nullptr;

    if (engine != nullptr && engine->isSampleLoaded (0))
    {
        if (auto* node = engine->createSampleStateNode())
            xml->addChildElement (node);
    }
    else if (const auto sample = getSampleReference();
             sample.has_value()
             && (engine == nullptr || library == nullptr
                 || (library->sampleMissing && library->missingUuid == sample->uuid)))
    {
        // The preset's sample is missing from the library: its reference is kept, so saving
        // the preset does not forget which sample it plays once the file is found again.
        auto* child = xml->createNewChildElement ("sample");
        child->setAttribute ("name", sample->name);
        child->setAttribute ("uuid", sample->uuid);
        child->setAttribute ("note", sample->note);
    }

    return xml;
}

std::unique_ptr<juce::XmlElement> KST_PresetManager::getCurrentPresetXml() const
{
    return createPresetXml (getCurrentPreset());
}

bool KST_PresetManager::loadStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;

    auto state = KST_BinaryXml::decode (data, (size_t) sizeInBytes);
    if (state == nullptr)
        return false;

    juce::Array<const juce::XmlElement*> presets;
    for (auto* child : state->getChildIterator())
        if (KST_BinaryXml::tagIs (*child, "mirel_preset"))
            presets.add (child);

    if (presets.isEmpty())
        return false;

    const ExclusiveLoad exclusive (*this);

    for (auto* element : presets)
    {
        sendPresetLoading();
        auto preset = std::make_unique<KST_Preset>();
        applyPresetXml (element, *preset);
        setCurrentPreset (std::move (preset));
        sendPresetLoaded();
    }
    return true;
}

bool KST_PresetManager::getSampleUuidOfPresetFile (const juce::File& file, juce::String& uuid)
{
    auto xml = KST_BinaryXml::readFile (file);
    if (xml == nullptr)
        return false;

    for (auto* child : xml->getChildIterator())
    {
        if (KST_BinaryXml::tagIs (*child, "sample"))
        {
            uuid = child->getStringAttribute ("uuid", "none");
            return true;
        }
    }
    return false;
}

//==============================================================================
bool KST_PresetManager::writePresetElement (const juce::File& file, const juce::XmlElement& element,
                                            bool mayReplace) const
{
    // Nothing is written outside Patches, whatever names led to the file.
    if (! file.isAChildOf (KST_FileManager::currentPatchesFolder()) || ! file.hasFileExtension ("mirl"))
        return false;

    const auto block = KST_BinaryXml::encode (element);
    if (mayReplace)
        return KST_FileManager::replaceFileContents (file, block.getData(), block.getSize());
    return KST_AtomicFile::writeFile (file, block.getData(), block.getSize(), KST_AtomicFile::Placement::keepExisting)
        .wasOk();
}

bool KST_PresetManager::savePreset (const KST_Preset& preset)
{
    const auto xml = createPresetXml (preset);
    const auto file = preset.getFile();
    bool written = false;
    if (file.isAChildOf (KST_FileManager::currentPatchesFolder()))
    {
        // A new bank's folder is made first: the lock is taken on it.
        file.getParentDirectory().createDirectory();
        const KST_FileManager::FolderLock bankLock (file.getParentDirectory(), bankLockTimeoutMs);
        written = ! bankLock.hasTimedOut() && writePresetElement (file, *xml);
    }
    rebuildPresetList();
    return written;
}

bool KST_PresetManager::saveNewPreset (const juce::String& name, const juce::String& bank)
{
    auto* files = KST_FileManager::getInstance();
    if (files == nullptr || files->getPresetFileFor (bank, name) == juce::File())
        return false;

    // The new preset becomes current only once its file is written: a preset that failed to
    // save must not pass for a stored one.
    auto preset = std::make_unique<KST_Preset> (name, bank);
    const bool saved = savePreset (*preset);
    if (saved)
        setCurrentPreset (std::move (preset));

    updateFilteredList();
    return saved;
}

bool KST_PresetManager::renamePreset (int filteredIndex, const juce::String& newName)
{
    auto* entry = getFilteredPreset (filteredIndex);
    if (entry == nullptr || ! KST_FileManager::isSafeName (newName))
        return false;

    const KST_Preset copy (*entry);
    const auto source = copy.getFile();
    const auto target = source.getParentDirectory().getChildFile (newName + ".mirl");
    if (! renamePresetFile (source, target, newName))
        return false;

    {
        const juce::ScopedLock sl (presetLock);
        if (currentPreset != nullptr && currentPreset->getUuid() == copy.getUuid())
            currentPreset->setName (newName);
    }

    rebuildPresetList();
    updateFilteredList();
    return true;
}

bool KST_PresetManager::renamePresetFile (const juce::File& source, const juce::File& target,
                                          const juce::String& newName)
{
    const KST_FileManager::FolderLock bankLock (source.getParentDirectory(), bankLockTimeoutMs);
    if (bankLock.hasTimedOut())
        return false;

    // Another preset's file is never replaced by a rename; a change of letter case only is
    // a rename of the same file, also where the file system ignores case.
    const bool sameFile = KST_FileManager::isSameFile (target, source);
    if (! sameFile && target.exists())
        return false;

    auto xml = KST_BinaryXml::readFile (source);
    if (xml == nullptr)
        return false;

    for (auto* info : xml->getChildWithTagNameIterator ("info"))
    {
        info->removeAttribute ("name");
        info->setAttribute ("name", newName);
    }

    // The same file: its info name is written over it, then it takes the new letter case.
    const bool moved = target.getFullPathName() != source.getFullPathName();
    if (! moved || sameFile)
        return writePresetElement (source, *xml) && (! moved || changeLetterCase (source, target));

    // Another name: the renamed preset is written whole under it (never over a file that
    // appeared there meanwhile), and only then does the old file go.
    if (! writePresetElement (target, *xml, false))
        return false;
    if (! source.deleteFile())
    {
        target.deleteFile();
        return false;
    }
    return true;
}

bool KST_PresetManager::changeLetterCase (const juce::File& from, const juce::File& to)
{
    // Moving onto a name that the file system takes for the file itself would delete it
    // first, so the file goes through a free name. Where the other name is still there (a
    // second link to the file, which the new contents no longer share), it is replaced.
    const auto step = KST_AtomicFile::hiddenSibling (from.getParentDirectory(), from.getFileName(), "rename");
    if (KST_AtomicFile::moveWithoutReplacing (from, step) != KST_AtomicFile::MoveOutcome::moved)
        return false;
    if (KST_AtomicFile::moveIntoPlace (step, to))
        return true;
    KST_AtomicFile::moveWithoutReplacing (step, from);
    return false;
}

bool KST_PresetManager::setFavorite (int filteredIndex, bool favorite)
{
    auto* entry = getFilteredPreset (filteredIndex);
    if (entry == nullptr)
        return false;

    // The entry's own file: its info name and location need not match Patches/bank/name.
    const auto file = entry->getFile();
    const KST_FileManager::FolderLock bankLock (file.getParentDirectory(), bankLockTimeoutMs);
    if (bankLock.hasTimedOut())
        return false;
    auto xml = KST_BinaryXml::readFile (file);
    if (xml == nullptr)
        return false;

    for (auto* info : xml->getChildWithTagNameIterator ("info"))
    {
        info->removeAttribute ("favorited");
        info->setAttribute ("favorited", favorite ? "1" : "0");
    }

    return writePresetElement (file, *xml);
}

bool KST_PresetManager::deletePreset (int filteredIndex)
{
    auto* entry = getFilteredPreset (filteredIndex);
    if (entry == nullptr)
        return false;

    const KST_Preset copy (*entry);
    // Only a preset file below Patches is ever deleted, whatever the list holds.
    const auto file = copy.getFile();
    if (! file.isAChildOf (KST_FileManager::currentPatchesFolder()) || ! file.hasFileExtension ("mirl")
        || ! file.existsAsFile())
        return false;

    const bool deleted = file.deleteFile();

    rebuildPresetList();

    if (copy.getUuid() == getCurrentPreset().getUuid())
        if (! loadFirstPreset())
            loadDefaultPreset();

    updateFilteredList();
    return deleted;
}

//==============================================================================
KST_Preset KST_PresetManager::getCurrentPreset() const
{
    const juce::ScopedLock sl (presetLock);
    return currentPreset != nullptr ? *currentPreset : KST_Preset();
}

juce::String KST_PresetManager::getCurrentPresetName() const
{
    const juce::ScopedLock sl (presetLock);
    return currentPreset != nullptr ? currentPreset->getName() : juce::String();
}

void KST_PresetManager::setCurrentPreset (std::unique_ptr<KST_Preset> preset)
{
    if (preset == nullptr)
        return;

    std::unique_ptr<KST_Preset> previous;
    {
        const juce::ScopedLock sl (presetLock);
        previous = std::exchange (currentPreset, std::move (preset));
    }
}

std::optional<KST_PresetManager::SampleReference> KST_PresetManager::getSampleReference() const
{
    const juce::ScopedLock sl (sampleLock);
    return sampleReference;
}
