// Cost of the voice: real-time factor (audio seconds per CPU second) of a held note and its
// release through the engine and through the processor's block loop, the idle cost, the cost
// of each module, construction time and resident memory per instance.
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/engine/MirelAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <fstream>
#include <memory>
#include <unistd.h>

namespace
{
    // The plug-in's folders go to a fresh temporary folder, never the user's.
    struct Environment
    {
        Environment()
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tolvane-bench-", "", false);
            folder.createDirectory();
            setenv ("TOLVANE_INSTALLDIR", folder.getFullPathName().toRawUTF8(), 1);
        }
        ~Environment() { folder.deleteRecursively(); }

        juce::ScopedJuceInitialiser_GUI juce;
        juce::File folder;
    };

    // Made in main, so that JUCE shuts down before the program's static objects are destroyed.
    Environment* theEnvironment = nullptr;

    Environment& environment()
    {
        return *theEnvironment;
    }

    std::unique_ptr<MirelAudioProcessor> makeProcessor (double rate, int hostBlock)
    {
        environment();
        auto p = std::make_unique<MirelAudioProcessor>();
        p->setRateAndBufferSizeDetails (rate, hostBlock);
        p->prepareToPlay (rate, hostBlock);
        return p;
    }

    // Distortion configurations: type 0 to 3, or 4 (no distortion), with the first path or
    // both paths mixed in fully.
    void setDistortion (MirelAudioProcessor& p, int type, bool bothPaths)
    {
        auto* parameters = p.getParameterManager();
        parameters->setParameterValue ("Synth_voice_0_TubeDistortion1_type", (float) type / 4.0f, false);
        parameters->setParameterValue ("Synth_voice_0_TubeDistortion1_bypass", 1.0f, false);
        parameters->setParameterValue ("Synth_voice_0_TubeDistortion1_drywetCh0", 1.0f, false);
        parameters->setParameterValue ("Synth_voice_0_TubeDistortion1_drywetCh1", bothPaths ? 1.0f : 0.0f, false);
    }

    constexpr double heldSeconds = 1.0, releaseSeconds = 1.0;

    void reportRealTime (benchmark::State& state, double audioSecondsPerIteration)
    {
        state.counters["rt_factor"] = benchmark::Counter (audioSecondsPerIteration * (double) state.iterations(),
                                                          benchmark::Counter::kIsRate);
    }

    // Arguments: sample rate, host block, distortion type (-1: the default preset's), both paths.
    void HeldNoteThroughProcessor (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const int hostBlock = (int) state.range (1);
        auto p = makeProcessor (rate, hostBlock);
        if (state.range (2) >= 0)
            setDistortion (*p, (int) state.range (2), state.range (3) != 0);

        juce::AudioBuffer<float> audio (2, hostBlock);
        juce::MidiBuffer noteOn, noteOff, none;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
        noteOff.addEvent (juce::MidiMessage::noteOff (1, 36), 0);
        const int heldBlocks = (int) (heldSeconds * rate / hostBlock);
        const int releaseBlocks = (int) (releaseSeconds * rate / hostBlock);

        for (auto _ : state)
        {
            for (int b = 0; b < heldBlocks + releaseBlocks; ++b)
            {
                auto& midi = b == 0 ? noteOn : (b == heldBlocks ? noteOff : none);
                p->processBlock (audio, midi);
            }
            benchmark::DoNotOptimize (audio.getReadPointer (0)[0]);
        }
        reportRealTime (state, (double) ((heldBlocks + releaseBlocks) * hostBlock) / rate);
    }

    void HeldNoteThroughEngine (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        auto p = makeProcessor (rate, 64);
        auto& engine = p->getEngine();
        KST_AudioBuffer buffer (2, 64);
        const int heldBlocks = (int) (heldSeconds * rate / 64);
        const int releaseBlocks = (int) (releaseSeconds * rate / 64);

        for (auto _ : state)
        {
            engine.noteOn (1, 36, 1.0f, 0);
            for (int b = 0; b < heldBlocks; ++b)
                engine.renderBlock (buffer);
            engine.noteOff (1, 36, 0.0f, 0);
            for (int b = 0; b < releaseBlocks; ++b)
                engine.renderBlock (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
        }
        reportRealTime (state, (double) ((heldBlocks + releaseBlocks) * 64) / rate);
    }

    void IdleThroughProcessor (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const int hostBlock = (int) state.range (1);
        auto p = makeProcessor (rate, hostBlock);
        juce::AudioBuffer<float> audio (2, hostBlock);
        juce::MidiBuffer none;
        const int blocks = (int) (rate / hostBlock);

        for (auto _ : state)
            for (int b = 0; b < blocks; ++b)
                p->processBlock (audio, none);
        reportRealTime (state, (double) (blocks * hostBlock) / rate);
    }

    // One module's process step of 64 samples while a note sounds through the whole graph.
    void ModuleCost (benchmark::State& state)
    {
        const int index = (int) state.range (0);
        auto p = makeProcessor (48000.0, 64);
        auto& engine = p->getEngine();
        KST_AudioBuffer buffer (2, 64);
        engine.noteOn (1, 36, 1.0f, 0);
        for (int b = 0; b < 200; ++b)
            engine.renderBlock (buffer);

        auto* module = engine.getModule (index);
        state.SetLabel (module->name.toStdString());
        for (auto _ : state)
        {
            if (index == 19)
                module->renderOutput (buffer, 64);
            else
                module->process (64);
        }
        reportRealTime (state, 64.0 / 48000.0);
    }

    void Construction (benchmark::State& state)
    {
        environment();
        for (auto _ : state)
        {
            auto p = std::make_unique<MirelAudioProcessor>();
            benchmark::DoNotOptimize (p.get());
        }
    }

    double residentMegabytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    void ResidentMemory (benchmark::State& state)
    {
        environment();
        for (auto _ : state)
        {
            const double before = residentMegabytes();
            auto first = makeProcessor (48000.0, 512);
            const double afterFirst = residentMegabytes();
            auto second = makeProcessor (48000.0, 512);
            const double afterSecond = residentMegabytes();
            state.counters["first_MB"] = afterFirst - before;
            state.counters["second_MB"] = afterSecond - afterFirst;
        }
    }
}

BENCHMARK (HeldNoteThroughEngine)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

BENCHMARK (HeldNoteThroughProcessor)
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 }, { -1 }, { 0 } })
    ->Unit (benchmark::kMillisecond);

// Every distortion type with one and with both paths, at 48 kHz.
BENCHMARK (HeldNoteThroughProcessor)
    ->ArgsProduct ({ { 48000 }, { 64, 512 }, { 0, 1, 2, 3, 4 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);

BENCHMARK (IdleThroughProcessor)->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 } })->Unit (benchmark::kMillisecond);

BENCHMARK (ModuleCost)->DenseRange (0, 19)->Unit (benchmark::kNanosecond);

BENCHMARK (Construction)->Unit (benchmark::kMillisecond)->Iterations (5);

BENCHMARK (ResidentMemory)->Iterations (1);

int main (int argc, char** argv)
{
    Environment environmentForTheRun;
    theEnvironment = &environmentForTheRun;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
