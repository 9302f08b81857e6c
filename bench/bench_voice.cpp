// Cost of the voice: real-time factor (audio seconds per CPU second) of a held note and its
// release through the engine and through the processor's block loop, the idle cost, the cost
// of each module, construction time of the first instance in a process and of a further one,
// and resident memory per instance.
//
// The figures the performance work is judged by are the "Voice/..." configurations (48 kHz,
// host block 512, one held bass note) and "Construction/first" and "Construction/further":
//   tolvane_bench --benchmark_filter='Voice|Construction'
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "core/framework/KST_ParameterManager.h"
#include "dsp/KST_TriodeModelGenerator.h"
#include "dsp/KST_TriodeModels.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{
    // The plug-in's folders go to a fresh temporary folder, never the user's.
    struct Environment
    {
        Environment()
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("tolvane-bench-", "", false);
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

    // The "Tube" type reads its model from "Models" in the main folder, as an installation made
    // by run.sh has it: the pairs of the tube types a and b at 192 kHz (type a is the one the
    // engine's fade-in processor asks for).
    void writeTriodeModels()
    {
        static const bool written = []
        {
            const auto folder = environment().folder.getChildFile ("Models").getFullPathName().toStdString();
            return TriodeModelFiles::writeFiles (folder, 0, 192000) && TriodeModelFiles::writeFiles (folder, 1, 192000);
        }();
        if (! written)
            std::fprintf (stderr, "could not write the triode models\n");
    }

    // Waits (bounded) until the store has the model the "Tube" engine uses.
    bool waitForTriodeModel()
    {
        writeTriodeModels();
        for (int i = 0; i < 400; ++i)
        {
            if (TriodeModelStore::getShared().acquire (1, 2) != nullptr)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (25));
        }
        return false;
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
        parameters->setParameterValue (KST_ParameterIdentifier::tubeDistortion1Type, (float) type / 4.0f, false);
        parameters->setParameterValue (KST_ParameterIdentifier::tubeDistortion1Bypass, 1.0f, false);
        parameters->setParameterValue (KST_ParameterIdentifier::tubeDistortion1DrywetCh0, 1.0f, false);
        parameters->setParameterValue (KST_ParameterIdentifier::tubeDistortion1DrywetCh1, bothPaths ? 1.0f : 0.0f,
                                       false);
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

        // "Tube" is silent (and cheap) until its model is loaded: time it only afterwards.
        if (state.range (2) == 3 && ! waitForTriodeModel())
        {
            state.SkipWithError ("the triode model did not load");
            return;
        }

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
        // No editor: as the processor tells the engine in every block.
        engine.setMetersShown (false);
        KST_AudioBuffer buffer (2, 64);
        engine.noteOn (1, 36, 1.0f, 0);
        for (int b = 0; b < 200; ++b)
            engine.renderBlock (buffer);

        auto* module = engine.getModule (index);
        state.SetLabel (module->name.toStdString());
        for (auto _ : state)
        {
            if (index == KST_ModuleIndex::output)
                module->renderOutput (buffer, 64);
            else
                module->process (64);
        }
        reportRealTime (state, 64.0 / 48000.0);
    }

    // A further instance, made while another one exists in the process.
    void ConstructionFurther (benchmark::State& state)
    {
        environment();
        auto first = std::make_unique<MirelAudioProcessor>();
        for (auto _ : state)
        {
            auto p = std::make_unique<MirelAudioProcessor>();
            benchmark::DoNotOptimize (p.get());
        }
    }

    constexpr const char* firstInstanceOption = "--first-instance";

    // In a fresh process (this program started again with firstInstanceOption): seconds taken
    // to construct the first instance, after the framework's own start-up.
    int timeFirstInstance()
    {
        Environment environmentForTheRun;
        const auto start = std::chrono::steady_clock::now();
        auto p = std::make_unique<MirelAudioProcessor>();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::printf ("%.9f\n", elapsed.count());
        return 0;
    }

    // The first instance of a process, each iteration in a new process.
    void ConstructionFirst (benchmark::State& state)
    {
        char self[4096] = {};
        const auto length = readlink ("/proc/self/exe", self, sizeof (self) - 1);
        if (length <= 0)
        {
            state.SkipWithError ("cannot find the program");
            return;
        }
        const std::string command = std::string ("'") + self + "' " + firstInstanceOption;

        for (auto _ : state)
        {
            double seconds = -1.0;
            if (auto* child = popen (command.c_str(), "r"))
            {
                if (std::fscanf (child, "%lf", &seconds) != 1)
                    seconds = -1.0;
                pclose (child);
            }
            if (seconds < 0.0)
            {
                state.SkipWithError ("the child process reported no time");
                return;
            }
            state.SetIterationTime (seconds);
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

// The configurations of the performance figures, first: arguments as for
// HeldNoteThroughProcessor (rate, host block, distortion type, both paths).
namespace
{
    const bool figuresRegistered = []
    {
        struct Figure
        {
            const char* name;
            long long rate, block, type, both;
        };
        for (const auto& f :
             { Figure { "Voice/default_48k", 48000, 512, -1, 0 }, Figure { "Voice/None_48k", 48000, 512, 4, 1 },
               Figure { "Voice/Over_both_48k", 48000, 512, 1, 1 }, Figure { "Voice/Grunge_both_48k", 48000, 512, 2, 1 },
               Figure { "Voice/Tube_both_48k", 48000, 512, 3, 1 }, Figure { "Voice/default_96k", 96000, 512, -1, 0 } })
            benchmark::RegisterBenchmark (f.name, HeldNoteThroughProcessor)
                ->Args ({ f.rate, f.block, f.type, f.both })
                ->Unit (benchmark::kMillisecond);

        benchmark::RegisterBenchmark ("Voice/idle_48k", IdleThroughProcessor)
            ->Args ({ 48000, 512 })
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ("Construction/first", ConstructionFirst)
            ->UseManualTime()
            ->Iterations (5)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ("Construction/further", ConstructionFurther)
            ->Iterations (10)
            ->Unit (benchmark::kMillisecond);
        return true;
    }();
}

BENCHMARK (HeldNoteThroughEngine)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

BENCHMARK (HeldNoteThroughProcessor)
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 }, { -1 }, { 0 } })
    ->Unit (benchmark::kMillisecond);

// Every distortion type with one and with both paths, at 48 kHz.
BENCHMARK (HeldNoteThroughProcessor)
    ->ArgsProduct ({ { 48000 }, { 64, 512 }, { 0, 1, 2, 3, 4 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);

BENCHMARK (IdleThroughProcessor)
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 } })
    ->Unit (benchmark::kMillisecond);

BENCHMARK (ModuleCost)->DenseRange (0, numEngineModules - 1)->Unit (benchmark::kNanosecond);

BENCHMARK (ResidentMemory)->Iterations (1);

int main (int argc, char** argv)
{
    if (argc == 2 && std::strcmp (argv[1], firstInstanceOption) == 0)
        return timeFirstInstance();

    Environment environmentForTheRun;
    theEnvironment = &environmentForTheRun;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
