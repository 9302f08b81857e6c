#include "core/engine/KST_LevelManager_Mirel.h"

#include "content/KST_FileManager.h"
#include "core/engine/KST_ModuleFactory.h"
#include "dsp/circuits/KST_TriodeModels.h"

#include "core/framework/KST_ImagePager.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "dsp/modules/KST_ADSR.h"
#include "dsp/modules/KST_AnalogFilter.h"
#include "dsp/modules/KST_AnalogOscillator.h"
#include "dsp/modules/KST_KeyboardFollow.h"
#include "dsp/modules/KST_Limiter.h"
#include "dsp/modules/KST_Mixer.h"
#include "dsp/modules/KST_Output.h"
#include "dsp/modules/KST_Sampler.h"
#include "dsp/modules/KST_TubeDistortion.h"
#include "dsp/modules/KST_UmbraOscillator.h"

#include <chrono>
#include <new>

KST_LevelManager_Mirel::KST_LevelManager_Mirel()
{
    // The tube circuits' model files live in the main folder's "Models".
    // The folder is looked up here, on the thread that builds the engine: the store's loader
    // thread must not reach the folder manager, which the framework deletes at shutdown.
    auto* files = KST_FileManager::getInstance();
    const auto modelsFolder = files != nullptr ? files->getMainFolder().getChildFile ("Models") : juce::File();
    TriodeModelStore::getShared().setFolderProvider ([modelsFolder] { return modelsFolder; });

    levels.add (new KST_LevelSynth (*KST_ModuleFactory::getInstance()));
    levels.add (new KST_LevelOut (*KST_ModuleFactory::getInstance()));

    for (int i = 0; i < numModules; ++i)
    {
        const auto descriptor = getModuleDescriptor (i);
        auto* level = levels[descriptor.level];
        auto* module = level != nullptr ? level->getModule (descriptor.group, descriptor.position) : nullptr;
        moduleTable[(size_t) i] = dynamic_cast<KST_Module_DSP*> (module);
    }

    // The voice level's order, as its group holds its modules.
    if (auto* voiceGroup = levels[0]->getGroup (0))
        for (int position = 0; position < voiceGroup->getNumModules(); ++position)
            for (int i = 0; i < numModules; ++i)
                if (moduleTable[(size_t) i] != nullptr && moduleTable[(size_t) i] == voiceGroup->getModule (position))
                    levelOrder.push_back (i);

    connectionManager = std::make_unique<KST_ConnectionManager> (this);
    connectModules();

    auto* voice = new VoiceRecord();
    voice->keyboardFollow = dynamic_cast<KST_KeyboardFollow*> (getModuleByIndex (KST_ModuleIndex::keyboardFollow));
    voice->envelope2 = dynamic_cast<KST_ADSR*> (getModuleByIndex (KST_ModuleIndex::envelope2));
    voice->envelope4 = dynamic_cast<KST_ADSR*> (getModuleByIndex (KST_ModuleIndex::envelope4));
    voice->envelope3 = dynamic_cast<KST_ADSR*> (getModuleByIndex (KST_ModuleIndex::envelope3));
    voice->synthLevel = levels[0];
    voice->sampler = dynamic_cast<KST_Sampler*> (getModuleByIndex (KST_ModuleIndex::sampler));
    voices.add (voice);

    // The sampler-path limiter feeds the stereo widener of the final limiter only.
    if (auto* limiter2 = dynamic_cast<KST_Limiter*> (getModuleByIndex (KST_ModuleIndex::samplerLimiter)))
        limiter2->widenerEnabled = false;

    for (int e = 0; e < 4; ++e)
        voiceEnvelopes[(size_t) e] = dynamic_cast<KST_ADSR*> (getModuleByIndex (KST_ModuleIndex::envelope2 + e));
    // Envelopes 2 to 5 read only the keyboard follower's gate and feed later modules, so the
    // first of them runs all four side by side.
    if (voiceEnvelopes[0] != nullptr)
        voiceEnvelopes[0]->leadTogether (voiceEnvelopes);

    samplerEnvelope = dynamic_cast<KST_ADSR*> (getModuleByIndex (KST_ModuleIndex::envelope5));
    ampEnvelope = dynamic_cast<KST_ADSR*> (getModuleByIndex (KST_ModuleIndex::envelope2));
    sampler = dynamic_cast<KST_Sampler*> (getModuleByIndex (KST_ModuleIndex::sampler));
    umbra = dynamic_cast<KST_UmbraOscillator*> (getModuleByIndex (KST_ModuleIndex::umbraOscillator));
    oscillator = dynamic_cast<KST_AnalogOscillator*> (getModuleByIndex (KST_ModuleIndex::analogOscillator));
    mixer = dynamic_cast<KST_Mixer*> (getModuleByIndex (KST_ModuleIndex::mixer));
    filter = dynamic_cast<KST_AnalogFilter*> (getModuleByIndex (KST_ModuleIndex::analogFilter));
    outputModule = getModuleByIndex (KST_ModuleIndex::output);
    outputStage = dynamic_cast<KST_Output*> (outputModule);
    keyboardFollow = dynamic_cast<KST_KeyboardFollow*> (getModuleByIndex (KST_ModuleIndex::keyboardFollow));

    if (samplerEnvelope != nullptr)
        samplerEnvelope->isSamplerEnvelope.store (true);

    if (sampler != nullptr)
        sampler->samplerEnvelope = samplerEnvelope;

    if (ampEnvelope != nullptr)
        ampEnvelope->isSamplerEnvelope.store (false);

    if (umbra != nullptr)
        umbra->samplerEnvelope = samplerEnvelope;

    if (oscillator != nullptr)
        oscillator->zeroResetEnvelope = samplerEnvelope;
}

KST_LevelManager_Mirel::~KST_LevelManager_Mirel()
{
    voices.clear();
    // The connections go before the modules whose buffers their cables point at; the output
    // level goes before the synth level.
    connectionManager.reset();
    moduleTable.fill (nullptr);
    levels.clear();
}

void KST_LevelManager_Mirel::noteOn (int channel, int note, float velocity, int sampleOffset)
{
    // The MIDI processor applies the velocity to the output stage itself.
    juce::ignoreUnused (channel, velocity);
    auto& voice = *voices.getUnchecked (0);
    voice.note = note;
    voice.synthLevel->active = true;
    voice.keyboardFollow->noteOn (note, 0.0f, sampleOffset);
}

void KST_LevelManager_Mirel::noteOff (int channel, int note, float velocity, int sampleOffset)
{
    juce::ignoreUnused (channel, velocity);
    for (auto* voice : voices)
        voice->keyboardFollow->noteOff (note, 0.0f, sampleOffset);
}

void KST_LevelManager_Mirel::pitchBend (int channel, int value)
{
    juce::ignoreUnused (channel);
    // 0 gives -1, 8192 the centre, 16383 just below +1.
    const double position = (double) value * (1.0 / 16384.0) * 2.0 - 1.0;
    voices.getUnchecked (0)->keyboardFollow->bendPosition = (float) position;
}

namespace
{
    // The held notes as they are now; the originals change while they are released.
    struct HeldNotesCopy
    {
        explicit HeldNotesCopy (const KST_KeyboardFollow& keyboardFollow) noexcept
        {
            for (const auto& entry : keyboardFollow.heldNotes)
                if (size < KST_KeyboardFollow::heldNoteCapacity)
                    notes[(size_t) size++] = entry;
        }

        std::array<KST_KeyboardFollow::HeldNote, KST_KeyboardFollow::heldNoteCapacity> notes {};
        int size = 0;
    };

    struct OptionalLock
    {
        explicit OptionalLock (const juce::CriticalSection* l) noexcept : lock (l)
        {
            if (lock != nullptr)
                lock->enter();
        }
        ~OptionalLock()
        {
            if (lock != nullptr)
                lock->exit();
        }
        const juce::CriticalSection* lock;
    };
}

void KST_LevelManager_Mirel::allNotesOff()
{
    const OptionalLock guard (callbackLock);
    auto& voice = *voices.getUnchecked (0);
    const HeldNotesCopy held (*voice.keyboardFollow);

    for (int i = 0; i < held.size; ++i)
        voice.keyboardFollow->noteOff (held.notes[(size_t) i].note, 0.0f, 0);

    voice.note = -1;
}

void KST_LevelManager_Mirel::setNoteRemapMode (bool shouldRemap)
{
    const OptionalLock guard (callbackLock);
    // The held notes were pressed under the old mapping: release them before it changes, or
    // their note-offs would name other notes.
    const HeldNotesCopy held (*voices.getUnchecked (0)->keyboardFollow);

    for (int i = held.size; --i >= 0;)
        noteOff (0, held.notes[(size_t) i].note, 0.0f, held.notes[(size_t) i].sampleOffset);

    noteRemapMode.store (shouldRemap);
}

bool KST_LevelManager_Mirel::isSounding() const noexcept
{
    for (const auto* voice : voices)
    {
        if (voice->keyboardFollow->isNoteActive() || voice->envelope2->isActive() || voice->envelope4->isActive()
            || voice->envelope3->isActive())
            return true;
    }

    return false;
}

bool KST_LevelManager_Mirel::isAtRest (int longestSubBlock) noexcept
{
    if (referenceMode || sounding.load (std::memory_order_relaxed) || isSounding())
        return false;

    // What an idle sub-block sets first; the same whether the block then rests or not.
    updateOscillatorGates();

    // The modules whose processIdle does anything: an idle sub-block is their idle steps.
    return mixer->isIdleSettled (longestSubBlock) && filter->isIdleSettled() && outputStage->isIdleSettled();
}

void KST_LevelManager_Mirel::updateOscillatorGates() noexcept
{
    const bool active = voices.getUnchecked (0)->envelope2->isActive();
    oscillator->ampEnvelopeActive = active;
    umbra->envelopeActive = active;
}

void KST_LevelManager_Mirel::renderBlock (KST_AudioBuffer& buffer)
{
    const int n = buffer.getNumSamples();
    auto* synth = levels.getUnchecked (0);

    updateOscillatorGates();

    if (isSounding())
    {
        if (! referenceMode)
            planBlock (n);
        synth->process (n);

        outputModule->renderOutput (buffer, n);

        if (! sounding.load (std::memory_order_relaxed))
        {
            sounding.store (true, std::memory_order_relaxed);
            notifyVoiceStarted();
        }
        return;
    }

    synth->processIdle (n);
    outputModule->processIdle (n);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);

    if (sounding.load (std::memory_order_relaxed))
    {
        sounding.store (false, std::memory_order_relaxed);
        notifyVoiceStopped();
    }
}

void KST_LevelManager_Mirel::planBlock (int numSamples) noexcept
{
    // The output module is rendered by the engine itself, outside the level.
    outputModule->plan (numSamples, 0);

    // The level runs its groups only while it is active.
    if (! levels.getUnchecked (0)->active)
        return;

    auto heard = fixedReaders;

    // Every cable runs forward in the level's order, so all the readers of a module have
    // planned by the time it is reached from the end.
    for (auto k = levelOrder.size(); k-- > 0;)
    {
        const auto index = (size_t) levelOrder[k];
        auto* module = moduleTable[index];
        const auto unread = module->plan (numSamples, heard[index]);

        for (int c = firstCable[index]; c < endCable[index]; ++c)
            if (const auto& cable = cables[(size_t) c]; ((unread >> cable.toInput) & 1u) == 0)
                heard[(size_t) cable.fromModule] |= 1u << cable.fromOutput;
    }
}

bool KST_LevelManager_Mirel::prepareBackgroundData (const KST_WaitLimit& limit, bool everyType)
{
    // A prepare also brings the plug-in's own code and tables into memory: after a reboot the
    // first blocks would otherwise read them from storage, page by page, as they play.
    const bool imageReady = ! everyType || KST_ImagePager::pageIn (limit);
    bool typeDataReady = true;
    if (auto* distortion = dynamic_cast<KST_TubeDistortion*> (getModuleByIndex (KST_ModuleIndex::tubeDistortion)))
        typeDataReady = distortion->prepareTypeData (limit, everyType);
    return imageReady && typeDataReady;
}

bool KST_LevelManager_Mirel::prepareBackgroundData (int waitMilliseconds, bool everyType)
{
    return prepareBackgroundData (waitMilliseconds > 0 ? backgroundWaitLimit (waitMilliseconds) : KST_WaitLimit::none(),
                                  everyType);
}

void KST_LevelManager_Mirel::waitForOfflineBlockData()
{
    auto* distortion = dynamic_cast<KST_TubeDistortion*> (getModuleByIndex (KST_ModuleIndex::tubeDistortion));
    if (distortion == nullptr || ! distortion->isWaitingForTypeData() || offlineWaitGaveUp.load())
        return;

    if (! distortion->prepareTypeData (backgroundWaitLimit()))
        offlineWaitGaveUp.store (true);
}

bool KST_LevelManager_Mirel::waitForBackgroundData (const std::function<bool()>& cancelled)
{
    return waitForBackgroundData (cancelled, false);
}

bool KST_LevelManager_Mirel::waitForBackgroundData (const std::function<bool()>& cancelled, bool everyType)
{
    // Before the host has prepared the engine nothing renders that could wait for it.
    if (! prepared.load())
        return prepareBackgroundData (0, everyType);

    // One request, and one wait for the work it asks for, however long each run of it takes
    // (a run asked for again in every short wait would never count on slow storage). The owner
    // is asked between short slices of the wait whether it still wants it;
    // cancelBackgroundWaits ends it at once.
    const auto limit = backgroundWaitLimit().askingEvery (std::chrono::milliseconds (
                                                              backgroundDataCancelCheckMilliseconds),
                                                          cancelled);
    return ! limit.hasEnded() && prepareBackgroundData (limit, everyType);
}

void KST_LevelManager_Mirel::setReferenceMode (bool shouldUseReference) noexcept
{
    referenceMode = shouldUseReference;
    for (auto* module : moduleTable)
        if (module != nullptr)
            module->referenceMode = shouldUseReference;
}

void KST_LevelManager_Mirel::setMetersShown (bool shown) noexcept
{
    if (shown == metersShown)
        return;

    metersShown = shown;
    for (auto* module : moduleTable)
        if (module != nullptr)
            module->metersShown = shown;
}

float KST_LevelManager_Mirel::getSamplePlayPosition()
{
    // Read from the editor: the voice state and the position as the audio thread last
    // published them; the sampler answers 0 without a sample or for an empty one.
    return sounding.load (std::memory_order_relaxed) ? sampler->getPlayPositionNormalised() : 0.0f;
}

void KST_LevelManager_Mirel::sendVoiceMessage (int type, int note)
{
    auto& slot = voiceMessageSlots[type == KST_MessageTypes::voiceStarted ? 0 : 1];
    auto* message = new (slot.bytes) VoiceMessage (type);
    if (type == KST_MessageTypes::voiceStarted)
        message->payload[0] = note;
    // Delivered at once without a lock; the broadcaster's delete only ends the message's life
    // in its slot.
    sendSynchronouslyWithoutLock (message);
}

void KST_LevelManager_Mirel::notifyVoiceStarted()
{
    sendVoiceMessage (KST_MessageTypes::voiceStarted, voices.getUnchecked (0)->note);
}

void KST_LevelManager_Mirel::notifyVoiceStopped()
{
    sampler->playing = false;
    sendVoiceMessage (KST_MessageTypes::voiceStopped, 0);
}

void KST_LevelManager_Mirel::setSamplerBlueEnvelopeBypass (bool bypass)
{
    sampler->samplerEnvelope = bypass ? samplerEnvelope : ampEnvelope;
    mixer->useSamplerEnvelope.store (bypass);
    filter->samplerEnvelopeBypass.store (bypass);
}

void KST_LevelManager_Mirel::addListener (KST_MessageListener* listener, bool onMessageThread)
{
    KST_MessageBroadcaster::addListener (listener, onMessageThread);
}

void KST_LevelManager_Mirel::removeListener (KST_MessageListener* listener)
{
    KST_MessageBroadcaster::removeListener (listener);
}

KST_AudioBuffer* KST_LevelManager_Mirel::getModuleOutputBuffer (int module, int output)
{
    auto* m = getModuleByIndex (module);
    return m != nullptr ? m->getOutputBuffer (output) : nullptr;
}

void KST_LevelManager_Mirel::setParameter (int level, int group, int module, int param, float realValue,
                                           float normalisedValue)
{
    if (auto* l = levels[level])
        l->setParameter (group, module, param, realValue, normalisedValue);
}

KST_Module_DSP* KST_LevelManager_Mirel::getModule (int index)
{
    return getModuleByIndex (index);
}

KST_Module_DSP* KST_LevelManager_Mirel::getModuleByIndex (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numModules) ? moduleTable[(size_t) index] : nullptr;
}

void KST_LevelManager_Mirel::resetAllModules()
{
    for (auto* module : moduleTable)
        if (module != nullptr)
            module->reset();

    // Every preset or state load ends here, with processing suspended; the load then waits
    // for it (waitForBackgroundData) before the host hears the new settings.
    prepareBackgroundData (0);
}

void KST_LevelManager_Mirel::prepare (float sampleRate, int blockSize)
{
    prepareModules (sampleRate, blockSize);
    waitForBackgroundData (nullptr, true);
}

void KST_LevelManager_Mirel::prepareModules (float sampleRate, int blockSize)
{
    for (auto* module : moduleTable)
    {
        if (module != nullptr)
        {
            module->prepare (sampleRate, (float) blockSize);
            module->reset();
        }
    }

    // Automation may switch types on the audio thread from now on.
    prepared.store (true);
    offlineWaitGaveUp.store (false);
    prepareBackgroundData (0, true);
}

void KST_LevelManager_Mirel::setSampleRate (float rate)
{
    for (auto* module : moduleTable)
    {
        if (module != nullptr)
        {
            module->sampleRate = rate;
            module->inverseSampleRate = 1.0f / rate;
            module->reset();
        }
    }
}

void KST_LevelManager_Mirel::connectInput (KST_Connection* connection)
{
    if (connection == nullptr)
        return;

    if (auto* module = getModuleByIndex (connection->descriptor.moduleIndex))
        module->connectInput (connection);
}

bool* KST_LevelManager_Mirel::getModuleFlagAddress (int module)
{
    auto* m = getModuleByIndex (module);
    return m != nullptr ? &m->enabled : nullptr;
}

float KST_LevelManager_Mirel::getModuleMeterValue (int module, int which)
{
    auto* m = getModuleByIndex (module);
    return m != nullptr ? m->getMeterValue (which) : 0.0f;
}

KST_VoiceDisplay KST_LevelManager_Mirel::getVoiceDisplay()
{
    KST_VoiceDisplay display;
    if (keyboardFollow != nullptr)
    {
        display.gateHeld = keyboardFollow->isGateHeldForDisplay();
        display.currentNote = keyboardFollow->getNoteForDisplay();
        display.glideProgress = keyboardFollow->getGlideProgressForDisplay();
    }
    if (umbra != nullptr)
        display.umbraPitchClass = umbra->getPitchClass();
    return display;
}

void KST_LevelManager_Mirel::clearOutputPeakHold()
{
    if (auto* output = dynamic_cast<KST_Output*> (outputModule))
        output->clearPeakHold();
}

void KST_LevelManager_Mirel::setUmbraMode (int mode) noexcept
{
    if (umbra != nullptr)
        umbra->umbraMode.store (mode, std::memory_order_relaxed);
}

void KST_LevelManager_Mirel::setLegacySampleRate (bool ignoreSampleRate) noexcept
{
    if (sampler != nullptr)
        sampler->legacySampleRate.store (ignoreSampleRate, std::memory_order_relaxed);
}

void KST_LevelManager_Mirel::setUseBpmParameter (bool useParameter) noexcept
{
    if (keyboardFollow != nullptr)
        keyboardFollow->useBpmParameter.store (useParameter, std::memory_order_relaxed);
}

const void* KST_LevelManager_Mirel::getOscillatorScopeTables()
{
    return oscillator != nullptr ? oscillator->getScopeTables (0) : nullptr;
}

void KST_LevelManager_Mirel::messageReceived (KST_Message* message)
{
    // A preset load begins: its sample (or none) replaces the current one.
    if (message != nullptr && message->type == KST_MessageTypes::presetLoadBegins)
        unloadSample (false);
}
