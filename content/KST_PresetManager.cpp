#include "content/KST_PresetManager.h"

#include "content/KST_BinaryXml.h"
#include "content/KST_DefaultPreset.h"
#include "content/KST_FileManager.h"
#include "content/KST_ModelManager.h"
#include "content/KST_SampleManager.h"
#include "core/framework/KST_AtomicFile.h"
#include "core/framework/KST_DetachedThread.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/framework/KST_ProcessorInterface.h"

#include <chrono>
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
    close();
}

void KST_PresetManager::close()
{
    Guard guard (control->lock);
    if (! control->closed)
    {
        control->closed = true;
        control->closing.store (true);
        // Calls off the load under way and its wait for background data.
        control->latestLoad.fetch_add (1);
        withdrawRequests();
        control->changed.notify_all();
    }

    // Every other wait of the request thread and of a synchronous load is short or called off
    // by now; only a file read may hold them longer. (A thread left to itself before is not
    // waited for again.)
    const bool threadToStop = requestThread.joinable();
    control->changed.wait_for (guard, std::chrono::milliseconds (closeWaitMs),
                               [&] {
        return (! threadToStop || ! control->threadRunning) && control->backgroundWaits == 0;
    });

    if (! threadToStop)
        return;

    if (control->threadRunning && control->threadInFileRead)
    {
        // Never killed and never joined while the read may block: it ends on its own when the
        // read returns, and then touches nothing but the shared control.
        requestThread.detach();
        return;
    }

    // Ended, or in a step that ends by itself: it starts no file read after closing.
    guard.unlock();
    requestThread.join();
}

void KST_PresetManager::runHostWait (const std::function<void (const std::function<bool()>& cancelled)>& wait)
{
    Guard guard (control->lock);
    if (control->closed || wait == nullptr)
        return;

    ++control->backgroundWaits;
    guard.unlock();
    wait ([c = control.get()] { return c->closing.load(); });
    guard.lock();
    --control->backgroundWaits;
    control->changed.notify_all();
}

void KST_PresetManager::runHostCall (const std::function<void()>& work)
{
    const Guard guard (control->lock);
    if (! control->closed && work != nullptr)
        work();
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
    return juce::jmax (minimumBlocklessMs, (int) std::ceil (twoBlocks));
}

bool KST_PresetManager::isRequestThreadRunning() const
{
    const Guard guard (control->lock);
    return control->threadRunning;
}

void KST_PresetManager::wakeRequestThread (Guard&)
{
    if (control->closed)
        return;

    control->wake = true;
    if (control->threadRunning)
    {
        control->changed.notify_all();
        return;
    }

    // A thread that has ended its work is on its way out and waits for nothing.
    if (requestThread.joinable())
        requestThread.join();
    control->threadRunning = true;
    // It may be left in a file read when its manager closes, and end after the plug-in's unload.
    KST_DetachedThread::keepCodeLoaded();
    requestThread = std::thread (runRequestThread, this, control);
}

void KST_PresetManager::runRequestThread (KST_PresetManager* owner, std::shared_ptr<LoadControl> control)
{
    juce::Thread::setCurrentThreadName ("Preset Request");
    // Readers of its own: a sample file read never touches the library's.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    Guard guard (control->lock);
    // The block count when the thread last looked, and since when it has not changed (or since
    // the latest request, whichever came later).
    auto blocksSeen = owner->blocksProcessed.load (std::memory_order_acquire);
    auto blocklessSince = juce::Time::getMillisecondCounter();
    auto requestSeen = owner->requestSerial.load();

    while (! control->closed)
    {
        if (owner->isLoadStartPending())
        {
            // false: the manager closed during a file read and may be gone.
            if (! owner->runRequestedLoad (guard, *control, formats))
                break;
            continue;
        }

        if (owner->isPresetRequested())
        {
            const auto now = juce::Time::getMillisecondCounter();
            const auto blocks = owner->blocksProcessed.load (std::memory_order_acquire);
            const auto request = owner->requestSerial.load();
            if (blocks != blocksSeen || request != requestSeen)
            {
                blocksSeen = blocks;
                requestSeen = request;
                blocklessSince = now;
            }
            else if (now - blocklessSince >= (juce::uint32) owner->getBlocklessWaitMs()
                     && owner->takeRequestWithoutBlocks())
            {
                continue;
            }

            // The audio thread wakes nothing: look again shortly.
            control->changed.wait_for (guard, std::chrono::milliseconds (checkIntervalMs));
            continue;
        }

        // Nothing to serve: wait for the next request, or end.
        control->wake = false;
        if (control->changed.wait_for (guard, std::chrono::milliseconds (lingerMs),
                                       [&] { return control->closed || control->wake; }))
            continue;
        if (! owner->hasRequestWork())
            break;
    }

    control->threadRunning = false;
    control->changed.notify_all();
}

bool KST_PresetManager::runRequestedLoad (Guard& guard, LoadControl& c, juce::AudioFormatManager& formats)
{
    // The start is taken up once processing is suspended: until then the block loop plays
    // silence for it. Only holders of the lock withdraw it, so it is still there after.
    settleStartedRequest();
    const auto load = beginLoad (false, startingRequest.load()->uuid);
    const std::unique_ptr<PresetRequest> request (startingRequest.exchange (nullptr));

    // Each file is read without the lock, so that host calls do not wait for it.
    const auto readWithoutLock = [&] (auto&& read)
    {
        if (c.closed)
            return false;
        c.threadInFileRead = true;
        guard.unlock();
        read();
        guard.lock();
        c.threadInFileRead = false;
        return ! c.closed;
    };

    std::unique_ptr<juce::XmlElement> xml;
    if (! readWithoutLock ([&] { xml = KST_BinaryXml::readFile (request->file); }))
        return false;
    if (xml != nullptr && ! KST_BinaryXml::tagIs (*xml, "mirel_preset"))
        xml.reset();

    SampleReads samples;
    if (xml != nullptr && ! isReplaced (load))
    {
        samples = findSamples (*xml);
        if (! readWithoutLock ([&] { readSamples (samples, &formats); }))
            return false;
    }

    // A later load has taken over: it ends what this one began.
    if (isReplaced (load))
    {
        backgroundLoadBusy.store (false);
        return true;
    }

    std::unique_ptr<KST_Preset> loaded;
    if (xml != nullptr)
    {
        loaded = std::make_unique<KST_Preset>();
        loaded->setBank (request->bank);
        applyPresetXml (*xml, *loaded, samples);
        loaded->setFile (request->file);
    }
    commitLoad (std::move (loaded));

    waitForBackgroundData (guard, load);
    if (c.closed)
        return false;
    endLoad (load);
    backgroundLoadBusy.store (false);
    return true;
}

//==============================================================================
juce::uint32 KST_PresetManager::beginLoad (bool replacing, const juce::String& targetUuid)
{
    // The state as it was, unless an unfinished load kept it already: that one may have
    // released the sample since.
    if (! loadUnfinished)
        stateBeforeLoad = createPresetXml (getCurrentPreset());
    loadUnfinished = true;
    unfinishedUuid = targetUuid;
    const auto load = control->latestLoad.fetch_add (1) + 1;

    // Waits for the block in progress; no block runs from here until the load ends.
    if (processor != nullptr)
        processor->setProcessingSuspended (true);

    // Only now: the audio thread takes no request any more.
    if (replacing)
        withdrawRequests();

    announcePresetLoading();
    return load;
}

void KST_PresetManager::commitLoad (std::unique_ptr<KST_Preset> loaded)
{
    if (loaded != nullptr)
        setCurrentPreset (std::move (loaded));

    releaseNotesAndResetEngine();
    loadUnfinished = false;
    stateBeforeLoad.reset();
    unfinishedUuid.clear();
}

void KST_PresetManager::endLoad (juce::uint32 load)
{
    // A replaced load leaves the end to the one that replaced it.
    if (isReplaced (load))
        return;

    sendMessage (new KST_Message (KST_MessageTypes::presetLoadFinished), postedAndSynchronous);
    if (processor != nullptr)
        processor->setProcessingSuspended (false);
}

bool KST_PresetManager::isReplaced (juce::uint32 load) const noexcept
{
    return control->latestLoad.load() != load;
}

void KST_PresetManager::waitForBackgroundData (Guard& guard, juce::uint32 load)
{
    auto* engine = processor != nullptr ? processor->getLevelManager() : nullptr;
    if (engine == nullptr || isReplaced (load))
        return;

    // Closing waits for this wait to end, which it calls off.
    ++control->backgroundWaits;
    guard.unlock();
    engine->waitForBackgroundData ([c = control.get(), load] { return c->latestLoad.load() != load; });
    guard.lock();
    --control->backgroundWaits;
    control->changed.notify_all();
}

void KST_PresetManager::withdrawRequests()
{
    // A start that the request thread has not taken up: no background load of it will run.
    const auto slot = requestSlot.exchange (0);
    delete requestIn (slot);
    if ((slot & startedMark) != 0)
        backgroundLoadBusy.store (false);
    if (auto* starting = startingRequest.exchange (nullptr))
    {
        delete starting;
        backgroundLoadBusy.store (false);
    }
    requestedIndex.store (-1);
}

void KST_PresetManager::settleStartedRequest() noexcept
{
    const auto slot = requestSlot.load();
    if ((slot & startedMark) == 0)
        return;

    // At most one load starts at a time (backgroundLoadBusy).
    jassert (startingRequest.load() == nullptr);
    startingRequest.store (requestIn (slot));
    requestSlot.store (0);
}

bool KST_PresetManager::loadSynchronously (const juce::Array<const juce::XmlElement*>& elements,
                                           const std::function<std::unique_ptr<KST_Preset>()>& makePreset,
                                           const std::function<void (KST_Preset&)>& completePreset)
{
    // The samples are read before the lock is taken, and so are the files (by the callers).
    auto* library = processor != nullptr ? processor->getSampleManager() : nullptr;
    std::vector<SampleReads> samples;
    for (auto* element : elements)
    {
        samples.push_back (findSamples (*element));
        readSamples (samples.back(), library != nullptr ? &library->getFormatManager() : nullptr);
    }

    Guard guard (control->lock);
    if (control->closed)
        return false;

    const auto load = beginLoad (true, {});
    for (int i = 0; i < elements.size(); ++i)
    {
        // Each further preset of a state starts from no sample, as the first one does.
        if (i > 0)
            announcePresetLoading();
        auto preset = makePreset();
        applyPresetXml (*elements.getUnchecked (i), *preset, samples[(size_t) i]);
        if (completePreset != nullptr)
            completePreset (*preset);
        setCurrentPreset (std::move (preset));
    }
    commitLoad (nullptr);

    waitForBackgroundData (guard, load);
    if (! control->closed)
        endLoad (load);
    return true;
}

bool KST_PresetManager::takeRequestWithoutBlocks()
{
    // As the audio thread takes it, so that a block that starts after all plays silence until
    // processing is suspended.
    return loadRequestedPreset();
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
    // The copy is what the request thread loads; an index outside the list requests nothing
    // that exists, which ends as a load of a missing file.
    auto request = std::make_unique<PresetRequest>();
    if (auto* entry = getFilteredPreset (index))
        *request = { entry->getFile(), entry->getBank(), entry->getUuid() };

    Guard guard (control->lock);
    if (control->closed)
        return;

    // The last click replaces a request that still waits. One that the audio thread marks
    // started meanwhile stays (the exchange fails, once at most: nothing else changes the slot
    // while the lock is held), and the click reckons with its load.
    auto slot = requestSlot.load();
    while (slot != 0 && (slot & startedMark) == 0)
        if (requestSlot.compare_exchange_strong (slot, 0))
        {
            delete requestIn (slot);
            slot = 0;
        }
    settleStartedRequest();

    // The preset that is current once what is under way has ended: the start the audio thread
    // took, the load that runs, or the current one. A click on it asks for nothing more.
    juce::String target;
    bool targetKnown = true;
    if (auto* starting = startingRequest.load())
        target = starting->uuid;
    else if (loadUnfinished)
    {
        target = unfinishedUuid;
        targetKnown = unfinishedUuid.isNotEmpty();
    }
    else
        target = getCurrentPreset().getUuid();

    int targetIndex = -1;
    if (targetKnown)
        for (int i = 0; i < filteredPresets.size() && targetIndex < 0; ++i)
            if (filteredPresets.getUnchecked (i)->getUuid() == target)
                targetIndex = i;

    if (targetKnown && index == targetIndex)
    {
        requestedIndex.store (-1);
        return;
    }

    requestedIndex.store (index);
    requestSerial.fetch_add (1);
    requestSlot.store (reinterpret_cast<std::uintptr_t> (request.release()));
    wakeRequestThread (guard);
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
    if (! isPresetRequested())
        return false;

    // Another load runs or starts: the request stays as it is for a later block.
    bool expected = false;
    if (! backgroundLoadBusy.compare_exchange_strong (expected, true))
        return false;

    // One step marks the request started where it lies, so a click sees it waiting or started,
    // never gone from both places. A click that replaced or withdrew it first wins: nothing
    // starts. The request is freed on the request thread.
    auto slot = requestSlot.load();
    if (slot == 0 || (slot & startedMark) != 0 || ! requestSlot.compare_exchange_strong (slot, slot | startedMark))
    {
        backgroundLoadBusy.store (false);
        return false;
    }
    return true;
}

//==============================================================================
void KST_PresetManager::sendPresetLoading()
{
    const Guard guard (control->lock);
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
    const Guard guard (control->lock);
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
    // A copy: the listed entry may belong to a list that a later step rebuilds.
    const auto file = listedPreset.getFile();
    const auto bank = listedPreset.getBank();

    auto xml = KST_BinaryXml::readFile (file);
    if (xml != nullptr && ! KST_BinaryXml::tagIs (*xml, "mirel_preset"))
        xml.reset();

    // A file that cannot be read still ends as a load: the sample released, the modules reset.
    juce::Array<const juce::XmlElement*> elements;
    if (xml != nullptr)
        elements.add (xml.get());

    const bool loaded = loadSynchronously (
        elements,
        [&bank]
        {
        auto preset = std::make_unique<KST_Preset>();
        preset->setBank (bank);
        return preset;
        },
        [&file] (KST_Preset& preset) { preset.setFile (file); });
    return loaded && xml != nullptr;
}

bool KST_PresetManager::loadFirstPreset()
{
    return ! allPresets.isEmpty() && loadPreset (*allPresets.getFirst());
}

void KST_PresetManager::loadDefaultPreset()
{
    auto xml = KST_BinaryXml::decode (KST_DefaultPreset::getData(), KST_DefaultPreset::getSize());
    juce::Array<const juce::XmlElement*> elements;
    if (xml != nullptr)
        elements.add (xml.get());

    loadSynchronously (
        elements, [] { return std::make_unique<KST_Preset> ("Untited", "My Subs"); }, nullptr);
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

    auto* library = processor != nullptr ? processor->getSampleManager() : nullptr;
    auto samples = findSamples (*element);
    readSamples (samples, library != nullptr ? &library->getFormatManager() : nullptr);
    return applyPresetXml (*element, preset, samples);
}

KST_PresetManager::SampleReads KST_PresetManager::findSamples (const juce::XmlElement& element) const
{
    auto* library = processor != nullptr ? processor->getSampleManager() : nullptr;
    SampleReads reads;
    for (auto* child : element.getChildIterator())
    {
        if (! KST_BinaryXml::tagIs (*child, "sample"))
            continue;

        const auto uuid = child->getStringAttribute ("uuid", "none");
        if (library != nullptr)
        {
            reads.push_back (library->findSampleByUuid (uuid));
        }
        else
        {
            reads.emplace_back();
            reads.back().uuid = uuid;
        }
    }
    return reads;
}

void KST_PresetManager::readSamples (SampleReads& samples, juce::AudioFormatManager* formats)
{
    if (formats != nullptr)
        for (auto& read : samples)
            KST_SampleManager::readSample (read, *formats);
}

bool KST_PresetManager::applyPresetXml (const juce::XmlElement& element, KST_Preset& preset, SampleReads& samples)
{
    preset.readInfo (element);

    auto* parameters = processor != nullptr ? processor->getParameterManager() : nullptr;
    auto* engine = processor != nullptr ? processor->getLevelManager() : nullptr;
    auto* library = processor != nullptr ? processor->getSampleManager() : nullptr;

    if (parameters != nullptr)
        for (const auto& [identifier, value] : legacyDefaults)
            parameters->setParameterValue (identifier, value, false);

    std::optional<SampleReference> sample;
    size_t samplesGiven = 0;

    for (auto* child : element.getChildIterator())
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

            if (library != nullptr && samplesGiven < samples.size())
            {
                // Read before this step, from the library's record of that uuid.
                auto& read = samples[samplesGiven++];
                if (read.sample != nullptr)
                    KST_SampleManager::setRootNote (*read.sample, reference.note);
                if (auto* current = library->adoptSample (std::move (read)); current != nullptr && engine != nullptr)
                    engine->loadSample (current, true);
            }
            else if (engine != nullptr)
            {
                engine->loadSampleByUuid (reference.uuid, reference.note, true);
            }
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
             sample.has_value() && (engine == nullptr || library == nullptr || library->isSampleMissing (sample->uuid)))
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
    // Name, uuid, values and sample of one preset: no load step changes them meanwhile, and a
    // load that has started but not made its preset current leaves the state it started from.
    const Guard guard (control->lock);
    if (loadUnfinished && stateBeforeLoad != nullptr)
        return std::make_unique<juce::XmlElement> (*stateBeforeLoad);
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

    return loadSynchronously (
        presets, [] { return std::make_unique<KST_Preset>(); }, nullptr);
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
