/*
 * Builds the fixed two-level module graph, resolves its twenty modules into a flat pointer table
 * once, wires the connections and hands the sampler envelope to the modules that follow it. Notes
 * and pitch bend only log voice events into a bounded array stamped with the count of rendered
 * blocks. renderBlock runs the idle path of the synth level and the output module, then writes
 * silence. Every lookup by module index goes through getModuleByIndex, which answers null outside
 * 0 to 19 or where a descriptor names no DSP module, so callers check for null.
 */
#include "core/KST_LevelManager_Mirel.h"

#include "core/KST_ModuleDescriptors.h"
#include "dsp/KST_ADSR.h"
#include "dsp/KST_AnalogOscillator.h"
#include "dsp/KST_Limiter.h"
#include "dsp/KST_Sampler.h"
#include "dsp/KST_UmbraOscillator.h"

namespace
{
    constexpr int outputModuleIndex = 19;
}

KST_LevelManager_Mirel::KST_LevelManager_Mirel()
{
    // The order of these adds fixes the level numbers the descriptors use: 0 for the synth level,
    // 1 for the output level.
    levels.add (new KST_LevelSynth());
    levels.add (new KST_LevelOut());

    for (int i = 0; i < numModules; ++i)
    {
        const auto descriptor = getModuleDescriptor (i);
        auto* level = levels[descriptor.level];
        // An out-of-range level index gives null from the OwnedArray, and a missing or non-DSP
        // module leaves its table slot null.
        auto* module = level != nullptr ? level->getModule (descriptor.group, descriptor.position) : nullptr;
        moduleTable[(size_t) i] = dynamic_cast<KST_Module_DSP*> (module);
    }

    // Made only after the table is filled, since connectModules and connected inputs find their
    // modules through getModuleByIndex.
    connectionManager = std::make_unique<KST_ConnectionManager> (this);
    connectModules();

    // The sampler-path limiter feeds the stereo widener of the final limiter only.
    if (auto* limiter2 = dynamic_cast<KST_Limiter*> (getModuleByIndex (9)))
        limiter2->widenerEnabled = false;

    samplerEnvelope = dynamic_cast<KST_ADSR*> (getModuleByIndex (5));
    ampEnvelope = dynamic_cast<KST_ADSR*> (getModuleByIndex (2));
    sampler = dynamic_cast<KST_Sampler*> (getModuleByIndex (8));

    if (samplerEnvelope != nullptr)
        samplerEnvelope->isSamplerEnvelope.store (true);

    if (ampEnvelope != nullptr)
        ampEnvelope->isSamplerEnvelope.store (false);

    if (sampler != nullptr)
        sampler->samplerEnvelope = samplerEnvelope;

    if (auto* umbra = dynamic_cast<KST_UmbraOscillator*> (getModuleByIndex (6)))
        umbra->samplerEnvelope = samplerEnvelope;

    if (auto* oscillator = dynamic_cast<KST_AnalogOscillator*> (getModuleByIndex (7)))
        oscillator->zeroResetEnvelope = samplerEnvelope;
}

KST_LevelManager_Mirel::~KST_LevelManager_Mirel()
{
    // The connections go before the modules whose buffers their cables point at; the output
    // level goes before the synth level.
    connectionManager.reset();
    moduleTable.fill (nullptr);
    levels.clear();
}

void KST_LevelManager_Mirel::recordVoiceEvent (VoiceEvent::Kind kind, int channel, int value, int sampleOffset) noexcept
{
    // Once maxVoiceEvents are logged, further events are dropped; the count is stored only after
    // the slot is written, so a reader of the count sees filled slots.
    const int index = numVoiceEvents.load();
    if (index >= maxVoiceEvents)
        return;

    voiceEvents[(size_t) index] = { kind, channel, value, sampleOffset, renderedBlocks.load() };
    numVoiceEvents.store (index + 1);
}

void KST_LevelManager_Mirel::noteOn (int channel, int note, float velocity, int sampleOffset)
{
    juce::ignoreUnused (velocity);
    recordVoiceEvent (VoiceEvent::noteOnEvent, channel, note, sampleOffset);
}

void KST_LevelManager_Mirel::noteOff (int channel, int note, float velocity, int sampleOffset)
{
    juce::ignoreUnused (velocity);
    recordVoiceEvent (VoiceEvent::noteOffEvent, channel, note, sampleOffset);
}

void KST_LevelManager_Mirel::pitchBend (int channel, int value)
{
    recordVoiceEvent (VoiceEvent::pitchBendEvent, channel, value, 0);
}

void KST_LevelManager_Mirel::allNotesOff() {}

KST_AudioBuffer* KST_LevelManager_Mirel::getModuleOutputBuffer (int module, int output)
{
    auto* m = getModuleByIndex (module);
    return m != nullptr ? m->getOutputBuffer (output) : nullptr;
}

void KST_LevelManager_Mirel::setParameter (int level, int group, int module, int param, float realValue, float normalisedValue)
{
    if (auto* l = levels[level])
        l->setParameter (group, module, param, realValue, normalisedValue);
}

void KST_LevelManager_Mirel::renderBlock (KST_AudioBuffer& buffer)
{
    const int n = buffer.getNumSamples();

    // The voice never sounds yet, so every sub-block takes the idle path.
    if (auto* synth = levels[0])
        synth->processIdle (n);

    if (auto* output = getModuleByIndex (outputModuleIndex))
        output->processIdle (n);

    // The output stays silent whatever the idle passes did, because every channel is cleared after
    // them.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);

    // Voice events recorded after this carry the new count, which ties each event to the block it
    // arrived before.
    renderedBlocks.store (renderedBlocks.load() + 1);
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
}

void KST_LevelManager_Mirel::prepare (float sampleRate, int blockSize)
{
    for (auto* module : moduleTable)
    {
        if (module != nullptr)
        {
            // Block size goes in as a float; each module is reset right after preparing, so no
            // state from an earlier rate survives.
            module->prepare (sampleRate, (float) blockSize);
            module->reset();
        }
    }
}

void KST_LevelManager_Mirel::setSampleRate (float rate)
{
    for (auto* module : moduleTable)
    {
        if (module != nullptr)
        {
            module->sampleRate = rate;
            // The reciprocal is kept beside the rate, so both change together here before the
            // reset.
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
    // Points into the module itself, so it stays valid only as long as the levels own that module.
    return m != nullptr ? &m->enabled : nullptr;
}

float KST_LevelManager_Mirel::getModuleMeterValue (int module, int which)
{
    auto* m = getModuleByIndex (module);
    return m != nullptr ? m->getMeterValue (which) : 0.0f;
}

const void* KST_LevelManager_Mirel::getOscillatorScopeTables()
{
    auto* oscillator = getModuleByIndex (7);
    // Null when module 7 is not a DSP module; otherwise the first scope table that module gives.
    return oscillator != nullptr ? oscillator->getScopeTables (0) : nullptr;
}

void KST_LevelManager_Mirel::messageReceived (KST_Message* message)
{
    juce::ignoreUnused (message);
}
