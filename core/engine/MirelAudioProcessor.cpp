#include "core/engine/MirelAudioProcessor.h"

#include "content/KST_AudioFileRender.h"
#include "content/KST_BankExportManager.h"
#include "content/KST_BinaryXml.h"
#include "content/KST_ModelManager.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_PresetManager.h"
#include "content/KST_SettingsKeys.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/KST_MidiProcessor.h"
#include "core/engine/KST_TubeModelNotices.h"
#include "core/framework/KST_MessageThreadSlack.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "core/framework/KST_ParameterManager.h"
#include "dsp/modules/KST_Compressor.h"
#include "dsp/modules/KST_Mixer.h"

#include <cmath>
#include <cstdio>

namespace
{
    // Module outputs behind the display taps.
    struct Tap
    {
        int module, output;
    };
    constexpr Tap analyserTaps[3] = {
        { KST_ModuleIndex::mixer, KST_Mixer::subOutput },
        { KST_ModuleIndex::compressor, KST_Compressor::oscillatorPathOutput },
        { KST_ModuleIndex::compressor, KST_Compressor::samplerPathOutput },
    };
    constexpr Tap scopeTap { KST_ModuleIndex::mixer, KST_Mixer::oscillatorOutput };

    // The rates the engine runs at, and at which every module and distortion type is tested:
    // from the lowest rate a host offers to twice the fastest an interface runs at. Outside,
    // modules tuned in hertz go wrong (below 560 Hz the mixer's 280 Hz low-pass has no stable
    // form, and the circuits' fixed model rate makes a block of a few hertz cost seconds), and
    // the delay lines and analysers would size themselves from the host's mistake.
    constexpr double lowestSampleRate = 8000.0;
    constexpr double highestSampleRate = 1536000.0;
    // The taps need not hold a whole host block (longer ones are rendered in pieces), so a
    // host's huge block size costs no more than this.
    constexpr int largestTapLength = 65536;

    bool isUsablePreparation (double sampleRate, int samplesPerBlock) noexcept
    {
        // Written to be false for NaN too.
        return sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate && samplesPerBlock > 0;
    }
}

MirelAudioProcessor::MirelAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      platform (std::make_unique<KST_DesktopPlatform>())
{
    tubeModelNotices = std::make_unique<KST_TubeModelNotices> (*this, TriodeModelStore::getShared());
    modelManager = std::make_unique<KST_ModelManager> (this);

    createAnalysers (getSettingInt (KST_SettingsKey::spectrum));

    levelManager = std::make_unique<KST_LevelManager_Mirel>();
    // The display taps are written in every block, like the cabled outputs.
    for (const auto& tap : analyserTaps)
        levelManager->markOutputRead (tap.module, tap.output);
    levelManager->markOutputRead (scopeTap.module, scopeTap.output);
    // Held-note changes from the message thread wait for the block in progress.
    levelManager->setCallbackLock (&getCallbackLock());
    levelManager->setVelocityEnabled (getSettingInt (KST_SettingsKey::velocity) != 0);
    levelManager->setNoteRemapMode (getSettingInt (KST_SettingsKey::noteRemap) != 0);

    // Each parameter pushes its default into its module as it is created. The VST3 wrapper
    // copies each parameter's unit once, so there the units that change with the value go
    // into the value text.
    parameterManager = std::make_unique<KST_ParameterManager> (this, wrapperType == wrapperType_VST3
                                                                         ? KST_HostUnits::inTheTextWhereTheyChange
                                                                         : KST_HostUnits::besideTheText);

    bankExportManager = std::make_unique<KST_BankExportManager> (this);

    linkSampleRegionParameters (*this);

    midiProcessor = std::make_unique<KST_MidiProcessor> (levelManager.get());

    presetManager = std::make_unique<KST_PresetManager> (this);
    presetManager->addListener (levelManager.get(), false);

    // Joins the level manager's synchronous listeners itself, for the voice's start and stop.
    audioFileRender = std::make_unique<KST_AudioFileRender> (levelManager.get(), presetManager.get());

    // The sample database exists from here on.
    KST_PersistentStore::getInstance();

    // Rendered on the display worker while an editor's oscilloscope shows it.
    scope = std::make_unique<drow::ScopeFeed> (&displayWorker.getObject());

    outputLevelParameter = getParameterAt (KST_ParameterIndex::output1Level);

    const auto resetPhase = (float) getSettingInt (KST_SettingsKey::resetPhase);
    parameterManager->setParameterValue (KST_ParameterIdentifier::umbraOscillator1PhaseResetOn, resetPhase, false);
    parameterManager->setParameterValue (KST_ParameterIdentifier::analogOscillator1PhaseResetOn, resetPhase, false);

    if (auto* retriggerMode = parameterManager->getParameter (KST_ParameterIndex::keyboardFollow1RetriggMode))
        retriggerMode->setRealValue ((float) getSettingInt (KST_SettingsKey::retriggerMode));

    levelManager->setLegacySampleRate (getSettingInt (KST_SettingsKey::legacySampleRate) != 0);

    modelManager->applySettingsToParameters();

    levelManager->setUmbraMode (getSettingInt (KST_SettingsKey::umbraMode));

    // Only a standalone build takes its tempo from the bpm parameter; hosts give theirs.
    if (juce::JUCEApplicationBase::isStandaloneApp())
        levelManager->setUseBpmParameter (true);

    KST_MessageThreadSlack::instanceCreated();
}

MirelAudioProcessor::~MirelAudioProcessor()
{
    // First: no preset load, request or wait of one runs on into what goes below. A load
    // waiting for background data (the "Tube" model from storage that does not answer) is
    // ended at once rather than at its next check.
    levelManager->cancelBackgroundWaits();
    presetManager->close();

    {
        // An editor outliving its processor would be the host's fault; the worker must not
        // keep slices of analysers that are about to go.
        const juce::ScopedLock sl (displayLock);
        detachAnalysers();
    }
    for (auto& analyser : analysers)
        analyser.reset();
    scope.reset();

    audioFileRender.reset();
    bankExportManager.reset();
    presetManager.reset();
    midiProcessor.reset();
    levelManager.reset();
    parameterManager.reset();
    modelManager.reset();
}

const juce::String MirelAudioProcessor::getName() const
{
    return "Tolvane";
}

juce::AudioProcessorEditor* MirelAudioProcessor::createEditor()
{
    return editorFactory != nullptr ? editorFactory (*this) : nullptr;
}

bool MirelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto main = layouts.getMainOutputChannelSet();
    return main == juce::AudioChannelSet::mono() || main == juce::AudioChannelSet::stereo();
}

int MirelAudioProcessor::getSettingInt (juce::StringRef key) const
{
    return modelManager != nullptr ? modelManager->getPersistedInt (key) : 0;
}

void MirelAudioProcessor::ensureBlockBuffers (int, int numSamples)
{
    // The analysers read channel 0 of their taps; a host block longer than the taps is
    // rendered in pieces that they hold (processBlock), so they never grow on the audio thread.
    for (auto& tap : tapBuffers)
        if (tap.getNumSamples() < numSamples)
            tap.setSize (1, numSamples, false, false, true);
}

void MirelAudioProcessor::createAnalysers (int spectrumSetting)
{
    if (spectrumSetting == 1)
    {
        spectrumEnabled = false;
        return;
    }

    const int fftOrder = spectrumSetting == 2 ? 10 : (spectrumSetting == 4 ? 13 : 11);
    for (auto& analyser : analysers)
        analyser = std::make_unique<Analyser<float>> (fftOrder); // an old one stops its thread
    spectrumEnabled = true;
}

void MirelAudioProcessor::editorOpened()
{
    KST_MessageThreadSlack::editorOpened();
    const juce::ScopedLock sl (displayLock);
    if (editorsShowing.fetch_add (1, std::memory_order_relaxed) == 0)
    {
        attachAnalysers();
        tubeModelNotices->editorShown();
    }
}

void MirelAudioProcessor::editorClosed()
{
    KST_MessageThreadSlack::editorClosed();
    const juce::ScopedLock sl (displayLock);
    if (editorsShowing.fetch_sub (1, std::memory_order_relaxed) == 1)
    {
        detachAnalysers();
        tubeModelNotices->editorHidden();
    }
}

bool MirelAudioProcessor::areAnalysersWorking() const
{
    const juce::ScopedLock sl (displayLock);
    return analysersAttached;
}

void MirelAudioProcessor::attachAnalysers()
{
    if (analysersAttached || ! spectrumEnabled)
        return;

    for (auto& analyser : analysers)
    {
        // Two seconds of samples are made only for an instance whose displays open.
        analyser->makeFifo();
        // What was pushed before the displays last closed is old news.
        analyser->skipWaitingSamples();
        displayWorker->addClient (analyser.get());
    }
    analysersAttached = true;
}

void MirelAudioProcessor::detachAnalysers()
{
    if (! analysersAttached)
        return;

    // Each removal waits for the analyser's slice in progress.
    for (auto& analyser : analysers)
        displayWorker->removeClient (analyser.get());
    analysersAttached = false;
}

void MirelAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A rate or block size that no engine can run at is refused before anything is sized from
    // it: the engine keeps its last preparation, or plays silence until it has one.
    if (! isUsablePreparation (sampleRate, samplesPerBlock))
    {
        // The host's log says why it hears nothing (written straight out: nothing is
        // allocated for it).
        std::fprintf (stderr,
                      "Tolvane: prepare refused: sample rate %.17g Hz, block size %d (usable: %.17g to %.17g Hz, "
                      "blocks of 1 sample or more); the last usable preparation stays, silence without one\n",
                      sampleRate, samplesPerBlock, lowestSampleRate, highestSampleRate);
        return;
    }

    // A preset load prepares and resets the same modules: prepare runs between its steps.
    presetManager->runHostCall (
        [&]
        {
        // Two seconds of FIFO per analyser, sized while no slice reads it (and made when the
        // displays first open).
        if (spectrumEnabled)
        {
            const juce::ScopedLock sl (displayLock);
            const bool working = analysersAttached;
            detachAnalysers();
            for (auto& analyser : analysers)
                analyser->prepare ((int) (2.0 * sampleRate), (float) sampleRate);
            if (working)
                attachAnalysers();
        }

        levelManager->prepareModules ((float) sampleRate, samplesPerBlock);
        audioFileRender->setSampleRate ((float) sampleRate);

        ensureBlockBuffers (getTotalNumOutputChannels(), juce::jmin (samplesPerBlock, largestTapLength));
        preparedSampleRate.store (sampleRate, std::memory_order_relaxed);
    });

    // What the sound reads from disk is in memory before the first block. The wait holds no
    // lock, so a load goes on meanwhile; closing calls it off.
    presetManager->runHostWait ([this] (const std::function<bool()>& cancelled)
                                { levelManager->waitForBackgroundData (cancelled, true); });

    // 10 ms of samples, computed the way hosts have always been told (single-precision 0.01).
    // Outside the lock: the host may call back into the processor as it hears of it.
    const int latency = (int) (float) (sampleRate * (double) 0.01f);
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void MirelAudioProcessor::releaseResources()
{
    // Nothing runs in the background for a stopped processor: the analysers work only while an
    // editor is open, and then they cost nothing without new samples. Like every host call it
    // still never meets a step of a preset load.
    presetManager->runHostCall (nullptr);
}

void MirelAudioProcessor::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // A host that never prepared the engine at a usable rate hears silence, and nothing is
    // rendered at a rate that the host did not give.
    const double rate = preparedSampleRate.load (std::memory_order_relaxed);
    if (rate <= 0.0)
    {
        audio.clear();
        return;
    }

    // An export waits (bounded) for what its sound reads from disk, so that it sounds as a
    // real-time pass would; a real-time block never waits.
    if (isNonRealtime())
        levelManager->waitForOfflineBlockData();

    // A preset load is starting: the fade-out block has played and the request thread is about
    // to suspend processing. Until it has, the voice runs on (no note event is lost) but the
    // host hears silence, and the fade-in stays due.
    const bool loadStarting = presetManager->isLoadStartPending();
    // The request thread takes a request itself only while no block runs.
    presetManager->noteBlockProcessed (audio.getNumSamples(), rate);

    // The displays (meters, spectrum, oscilloscope) are fed while an editor shows them; the
    // answer holds for the whole block.
    const bool displaysShown = isEditorShowing();
    levelManager->setMetersShown (displaysShown);

    if (auto* hostPlayHead = getPlayHead())
    {
        // Without a tempo from the host, 120 bpm (a glide in beats would otherwise last minutes).
        double bpm = 120.0;
        if (const auto position = hostPlayHead->getPosition())
            if (const auto hostBpm = position->getBpm())
                bpm = *hostBpm;

        if (bpm != (double) lastHostBpm || std::isnan (bpm) || std::isnan (lastHostBpm))
        {
            if (auto* keyboardFollow = levelManager->getModule (KST_ModuleIndex::keyboardFollow))
                keyboardFollow->setBpm ((float) bpm);
            lastHostBpm = (float) bpm;
        }
    }

    // Never touch more channels than the host buffer really has, nor more than the render
    // buffer holds (the output is mono or stereo).
    const int numChannels = juce::jmin (getTotalNumOutputChannels(), audio.getNumChannels(), maxOutputChannels);
    const int numSamples = audio.getNumSamples();

    // An idle instance at rest hears a block of silence that would change nothing: the block
    // costs its output's clearing and no more. Every event and every display takes the whole way.
    if (numSamples > 0 && midi.isEmpty() && ! displaysShown
        && levelManager->isAtRest (juce::jmin (numSamples, KST_AudioBuffer::defaultBlockSize)))
        renderRestingBlock (audio, numChannels, numSamples);
    else
        renderBlocks (audio, midi, numChannels, numSamples, displaysShown);

    const int rampChannels = juce::jmin (numChannels, 2);
    bool switchStarted = false;

    if (loadStarting)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            audio.clear (ch, 0, numSamples);
        // A load that the request thread took while blocks had stopped had no fade-out block;
        // after it, too, the sound comes back with a fade-in.
        fadeInPending = true;
    }
    else
    {
        if (fadeInPending)
        {
            for (int ch = 0; ch < rampChannels; ++ch)
                audio.applyGainRamp (ch, 0, numSamples, 0.0f, 1.0f);
            fadeInPending = false;
        }

        // A request waits while another load runs; it fades out only the block that starts it.
        if (presetManager->isPresetRequested() && presetManager->loadRequestedPreset())
        {
            for (int ch = 0; ch < rampChannels; ++ch)
                audio.applyGainRamp (ch, 0, numSamples, 1.0f, 0.0f);
            fadeInPending = true;
            switchStarted = true;
        }
    }

    if (displaysShown && switchStarted && scope != nullptr)
        scope->requestReset();
}

void MirelAudioProcessor::renderBlocks (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi, int numChannels,
                                        int numSamples, bool displaysShown)
{
    KST_AudioBuffer* tapSources[numTaps];
    for (int t = 0; t < numTaps; ++t)
    {
        tapSources[t] = levelManager->getModuleOutputBuffer (analyserTaps[t].module, analyserTaps[t].output);
        if (tapSources[t] != nullptr)
            tapSources[t]->clear();
    }
    auto* scopeSource = levelManager->getModuleOutputBuffer (scopeTap.module, scopeTap.output);
    if (scopeSource != nullptr)
        scopeSource->clear();

    for (auto& tap : tapBuffers)
        tap.clear();
    const float tapGain = outputLevelParameter != nullptr ? outputLevelParameter->getValue() : 1.0f;

    auto midiIterator = midi.cbegin();
    const auto midiEnd = midi.cend();

    auto deliverMidiUpTo = [&] (int start, int n, bool lastSubBlock)
    {
        for (; midiIterator != midiEnd; ++midiIterator)
        {
            const auto event = *midiIterator;
            if (! lastSubBlock && event.samplePosition >= start + n)
                break;

            // The voice only reacts to short channel messages; skipping the rest keeps long
            // system-exclusive messages from allocating here.
            if (event.numBytes > 3)
                continue;

            // Events before the block or at or past its end still reach the voice, in the
            // first or last sub-block: a lost note-off would leave a note stuck.
            const int offset = juce::jlimit (0, juce::jmax (0, n - 1), event.samplePosition - start);
            midiProcessor->handleMidiMessage (juce::MidiMessage (event.data, event.numBytes), offset);
        }
    };

    if (numSamples == 0)
        deliverMidiUpTo (0, 0, true);

    // A host may pass more samples than it prepared for: the block is rendered in pieces that
    // the tap buffers hold, whole sub-blocks each, so nothing grows here and the sub-blocks
    // fall where they would in one pass.
    const int tapCapacity = tapBuffers[0].getNumSamples();
    const int pieceLength = juce::jmax (KST_AudioBuffer::defaultBlockSize,
                                        tapCapacity - tapCapacity % KST_AudioBuffer::defaultBlockSize);

    for (int pieceStart = 0; pieceStart < numSamples; pieceStart += pieceLength)
    {
        const int pieceEnd = juce::jmin (numSamples, pieceStart + pieceLength);

        for (int start = pieceStart; start < pieceEnd;)
        {
            const int n = juce::jmin (KST_AudioBuffer::defaultBlockSize, pieceEnd - start);
            deliverMidiUpTo (start, n, start + n >= numSamples);

            renderBuffer.setSize (numChannels, n, false, false, true);
            renderBuffer.clear();
            levelManager->renderBlock (renderBuffer);
            audioFileRender->writeBlock (renderBuffer.getArrayOfReadPointers(), numChannels, n);

            if (numChannels > 0)
                audio.copyFrom (0, start, renderBuffer, 0, 0, n);

            if (displaysShown)
                for (int t = 0; t < numTaps; ++t)
                    if (tapSources[t] != nullptr)
                        tapBuffers[t].copyFrom (0, start - pieceStart, *tapSources[t], 0, 0, n);

            if (numChannels > 1)
                audio.copyFrom (1, start, renderBuffer, 1, 0, n);

            if (displaysShown && scopeSource != nullptr && scope != nullptr)
                scope->addSamples (scopeSource->getReadPointer (0), n);

            start += n;
        }

        // The analysers hear each piece as it is rendered, at the output level.
        if (displaysShown && spectrumEnabled)
        {
            const int length = pieceEnd - pieceStart;
            for (int t : { 1, 0, 2 })
            {
                tapBuffers[t].applyGain (0, length, tapGain);
                const juce::AudioBuffer<float> tap (tapBuffers[t].getArrayOfWritePointers(), 1, length);
                analysers[t]->pushBlock (tap);
            }
        }
    }
}

void MirelAudioProcessor::renderRestingBlock (juce::AudioBuffer<float>& audio, int numChannels, int numSamples)
{
    for (int ch = 0; ch < numChannels; ++ch)
        audio.clear (ch, 0, numSamples);

    // A recording hears the silence in the sub-blocks it would have been rendered in.
    static constexpr float silence[KST_AudioBuffer::defaultBlockSize] {};
    const float* const channels[maxOutputChannels] { silence, silence };
    for (int start = 0; start < numSamples; start += KST_AudioBuffer::defaultBlockSize)
        audioFileRender->writeBlock (channels, numChannels,
                                     juce::jmin (KST_AudioBuffer::defaultBlockSize, numSamples - start));
}

void MirelAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    juce::XmlElement state ("stateinformation");
    if (auto preset = presetManager->getCurrentPresetXml())
        state.addChildElement (preset.release());
    // Our own encoder: the container text carries no XML declaration.
    destination = KST_BinaryXml::encode (state);
}

void MirelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data != nullptr)
        presetManager->loadStateInformation (data, sizeInBytes);
}

KST_ModelManager* MirelAudioProcessor::getModelManager()
{
    return modelManager.get();
}
KST_ParameterManager* MirelAudioProcessor::getParameterManager()
{
    return parameterManager.get();
}
KST_LevelManagerInterface* MirelAudioProcessor::getLevelManager()
{
    return levelManager.get();
}
KST_SampleManager* MirelAudioProcessor::getSampleManager()
{
    return levelManager != nullptr ? levelManager->getSampleManager() : nullptr;
}
KST_PresetManager* MirelAudioProcessor::getPresetManager()
{
    return presetManager.get();
}
KST_BankExportManager* MirelAudioProcessor::getBankExportManager()
{
    return bankExportManager.get();
}
KST_AudioFileRender* MirelAudioProcessor::getAudioFileRender()
{
    return audioFileRender.get();
}

void MirelAudioProcessor::addParameter (juce::AudioProcessorParameter* parameter)
{
    juce::AudioProcessor::addParameter (parameter);
}

juce::AudioProcessorParameter* MirelAudioProcessor::getParameterAt (int index)
{
    const auto& parameters = juce::AudioProcessor::getParameters();
    return (unsigned int) index < (unsigned int) parameters.size() ? parameters.getUnchecked (index) : nullptr;
}

juce::Array<juce::AudioProcessorParameter*> MirelAudioProcessor::getParameterList()
{
    return juce::AudioProcessor::getParameters();
}

drow::ScopeFeed* MirelAudioProcessor::getScope()
{
    return scope.get();
}

void MirelAudioProcessor::setPlatform (std::unique_ptr<KST_Platform> newPlatform)
{
    if (newPlatform != nullptr)
        platform = std::move (newPlatform);
}

bool MirelAudioProcessor::isProcessingSuspended()
{
    return processingSuspended.load();
}

void MirelAudioProcessor::setProcessingSuspended (bool shouldBeSuspended)
{
    // Takes the callback lock: once suspended, no block is in progress and none starts.
    suspendProcessing (shouldBeSuspended);
    processingSuspended.store (shouldBeSuspended);
}

bool MirelAudioProcessor::checkAndClearSpectrumUpdate()
{
    if (! spectrumEnabled)
        return false;

    // Stops at the first set flag; the later analysers keep theirs for the next call.
    for (auto& analyser : analysers)
        if (analyser->takeNewDataFlag())
            return true;
    return false;
}

void MirelAudioProcessor::createSpectrumPath (juce::Path& path, juce::Rectangle<int> bounds, float minFrequency,
                                              int which)
{
    if (! spectrumEnabled)
        return;

    const int index = which == 0 ? 0 : (which == 1 ? 1 : 2);
    analysers[index]->createPath (path, bounds.toFloat(), minFrequency);
}

float MirelAudioProcessor::getOutputLevel()
{
    return outputLevelParameter != nullptr ? outputLevelParameter->getValue() : 0.0f;
}

juce::pointer_sized_int
MirelAudioProcessor::handleVstManufacturerSpecific (juce::int32 index, juce::pointer_sized_int value, void* ptr, float)
{
    const auto vendor = (juce::uint32) index >> 16;
    const int code = index & 0xffff;

    switch (vendor)
    {
        case 0x4E49: // 'NI'
        {
            if (code == 12 || code == 13)
            {
                if (ptr == nullptr)
                    return 0;
                *static_cast<juce::int32*> (ptr) = code == 12 ? 3 : 0;
                return 1;
            }
            if (code == 32)
            {
                if (ptr == nullptr)
                    return 0;
                *static_cast<juce::int64*> (ptr) = 1;
                return 1;
            }
            return 0;
        }

        case 0x4E69: // 'Ni': the size and flag of each code's data
        {
            juce::int64 size = 0;
            char flag = 0;
            switch (code)
            {
                case 12:
                    size = 4;
                    flag = 0;
                    break;
                case 13:
                    size = 4;
                    flag = 1;
                    break;
                case 32:
                    size = 8;
                    flag = 1;
                    break;
                default: return 0;
            }
            if (ptr != nullptr)
            {
                auto* bytes = static_cast<char*> (ptr);
                std::memcpy (bytes, &size, sizeof (size));
                bytes[sizeof (size)] = flag;
            }
            return 1;
        }

        case 0x6E69: // 'ni': messages from the host (the view it shows us in, its NKS version)
            // Taken, and nothing more: a plug-in writes nothing to its host's standard output.
            return ((code == 13 && value == 4) || (code == 32 && value == 8)) && ptr != nullptr ? 1 : 0;

        default: return 0;
    }
}
