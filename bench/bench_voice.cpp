// Cost of the voice: real-time factor (audio seconds per CPU second) of a held note and its
// release through the engine and through the processor's block loop, the idle cost, the cost
// of each module, construction time of the first instance in a process and of a further one,
// and resident memory per instance.
//
// The figures the performance work is judged by are the "Voice/..." configurations (48 kHz,
// host block 512, one held bass note) and "Construction/first" and "Construction/further":
//   tolvane_bench --benchmark_filter='Voice|Construction'
//
// A dropout is one slow block, not a slow average: "Blocks/..." times every host block of a
// render on the wall clock, each run in a fresh process (the first use of every table in a
// process, as at the start of a song), and reports the worst block and the 99th percentile
// beside the real-time factor; "Switching/..." does so for a render that starts on one
// distortion type, goes through all of them and mixes the filter in and out, also with this
// program's file dropped from the page cache first ("_evicted", as after a reboot). The render
// runs at a real-time priority where the system grants it (as root), as a host's audio thread.
// "Switching/machine_64_evicted" runs the same loop over a fixed piece of arithmetic: its worst
// block is what the machine adds to any block now and then.
// "ModelReady/..." is the time from an instance's creation with "Tube" to its model in memory:
//   tolvane_bench --benchmark_filter='Blocks|Switching|ModelReady'
// "Rates/..." times the blocks of the held note at 8 kHz, the lowest rate the plug-in takes,
// and at 192 kHz, the highest that hosts play in real time, on the default sound and each
// type; "worst_xblock" and "least_worst_xblock" are the worst blocks over the block's budget:
//   tolvane_bench --benchmark_filter='Rates'
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "core/framework/KST_ParameterManager.h"
#include "dsp/circuits/KST_TransistorStage.h"
#include "dsp/circuits/KST_TriodeModels.h"
#include "dsp/tables/KST_TriodeModelGenerator.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/perf_event.h>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
            const auto folder = environment().folder.getChildFile ("Models");
            return writeModelFiles (folder, 0, 192000) && writeModelFiles (folder, 1, 192000);
        }();
        if (! written)
            std::fprintf (stderr, "could not write the triode models\n");
    }

    // Waits (bounded) until the store has the model the "Tube" engine uses.
    bool waitForTriodeModel()
    {
        writeTriodeModels();
        return TriodeModelStore::getShared().waitUntilLoaded (1, 2, 20000);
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
    constexpr const char* hostCallsOption = "--host-calls";
    constexpr const char* furtherInstancesOption = "--further-instances";

    // In a fresh process: what the calls a host makes to start an instance cost, on the wall
    // clock (milliseconds): creating the first instance, setting up its processing and preparing
    // it, preparing it again (a warm prepare, as after a buffer-size change), and creating and
    // preparing a further instance. The main folder is the parent's, whose "Models" holds the
    // "Tube" model, as an installation has it.
    int timeHostCalls()
    {
        juce::ScopedJuceInitialiser_GUI juce;
        using Clock = std::chrono::steady_clock;
        auto cpuNow = []
        {
            timespec now {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
            return (double) now.tv_sec * 1e3 + (double) now.tv_nsec * 1e-6;
        };
        // Wall and CPU milliseconds of each step, in the order printed.
        std::vector<double> wall, cpu;
        auto step = [&] (auto&& call)
        {
            const auto start = Clock::now();
            const auto cpuStart = cpuNow();
            call();
            wall.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
            cpu.push_back (cpuNow() - cpuStart);
        };

        std::unique_ptr<MirelAudioProcessor> first, further;
        step ([&] { first = std::make_unique<MirelAudioProcessor>(); });
        step (
            [&]
            {
            first->setRateAndBufferSizeDetails (48000.0, 512);
            first->prepareToPlay (48000.0, 512);
        });
        step (
            [&]
            {
            first->releaseResources();
            first->setRateAndBufferSizeDetails (48000.0, 256);
            first->prepareToPlay (48000.0, 256);
        });
        step ([&] { further = std::make_unique<MirelAudioProcessor>(); });
        step (
            [&]
            {
            further->setRateAndBufferSizeDetails (48000.0, 512);
            further->prepareToPlay (48000.0, 512);
        });
        for (const auto& values : { wall, cpu })
            for (const auto v : values)
                std::printf ("%.3f ", v);
        std::printf ("\n");
        return 0;
    }

    // For a profiler's look at a further instance: makes and prepares one instance, then
    // `count` further ones, each created, set up and prepared as a host does, all kept (so each
    // meets fresh memory, as in a session that opens them).
    //   perf record -g tolvane_bench --further-instances 30
    int profileFurtherInstances (int count)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        auto first = std::make_unique<MirelAudioProcessor>();
        first->setRateAndBufferSizeDetails (48000.0, 512);
        first->prepareToPlay (48000.0, 512);
        std::vector<std::unique_ptr<MirelAudioProcessor>> further;
        for (int i = 0; i < count; ++i)
        {
            further.push_back (std::make_unique<MirelAudioProcessor>());
            further.back()->setRateAndBufferSizeDetails (48000.0, 512);
            further.back()->prepareToPlay (48000.0, 512);
        }
        return 0;
    }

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

    // This program, quoted for a shell; empty when it cannot be found.
    std::string selfCommand()
    {
        char self[4096] = {};
        const auto length = readlink ("/proc/self/exe", self, sizeof (self) - 1);
        return length > 0 ? std::string ("'") + self + "'" : std::string();
    }

    // One child process per iteration: this program with the given arguments, which prints the
    // iteration's time in seconds (a negative time where it failed).
    void timeChildRuns (benchmark::State& state, const std::string& arguments, const char* failure)
    {
        const auto self = selfCommand();
        if (self.empty())
        {
            state.SkipWithError ("cannot find the program");
            return;
        }
        const auto command = self + " " + arguments;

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
                state.SkipWithError (failure);
                return;
            }
            state.SetIterationTime (seconds);
        }
    }

    // The first instance of a process, each iteration in a new process.
    void ConstructionFirst (benchmark::State& state)
    {
        timeChildRuns (state, firstInstanceOption, "the child process reported no time");
    }

    // The host's calls, each iteration in a new process: "create_ms", "prepare_ms" and their
    // sum "first_ms" for the first instance, "warm_prepare_ms", and "further_ms" (create and
    // prepare) for a further one, on the wall clock, and the same in the calling thread's CPU
    // time ("..._cpu_ms"); each the smallest of the runs, which a busy machine can only raise.
    void HostCalls (benchmark::State& state)
    {
        const auto self = selfCommand();
        if (self.empty())
        {
            state.SkipWithError ("cannot find the program");
            return;
        }
        writeTriodeModels();
        const auto command = self + " " + hostCallsOption;
        constexpr int numValues = 10;
        double least[numValues];
        std::fill (least, least + numValues, 1e300);
        for (auto _ : state)
        {
            double values[numValues] {};
            int read = 0;
            if (auto* child = popen (command.c_str(), "r"))
            {
                while (read < numValues && std::fscanf (child, "%lf", values + read) == 1)
                    ++read;
                pclose (child);
            }
            if (read != numValues)
            {
                state.SkipWithError ("the child process reported nothing");
                return;
            }
            for (int i = 0; i < numValues; ++i)
                least[i] = std::min (least[i], values[i]);
            state.SetIterationTime ((values[0] + values[1]) * 1e-3);
        }
        for (const int offset : { 0, 5 })
        {
            const std::string suffix = offset == 0 ? "_ms" : "_cpu_ms";
            state.counters["create" + suffix] = least[offset];
            state.counters["prepare" + suffix] = least[offset + 1];
            state.counters["first" + suffix] = least[offset] + least[offset + 1];
            state.counters["warm_prepare" + suffix] = least[offset + 2];
            state.counters["further" + suffix] = least[offset + 3] + least[offset + 4];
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
        benchmark::RegisterBenchmark ("Construction/host_calls", HostCalls)
            ->UseManualTime()
            ->Iterations (5)
            ->Unit (benchmark::kMillisecond);
        return true;
    }();
}

// Block times, each measured in a child process of this program.
namespace
{
    constexpr const char* blockTimesOption = "--block-times";
    constexpr const char* modelReadyOption = "--model-ready";
    constexpr int blockRate = 48000;

    // How much of [data, data + bytes) is in memory, 0 to 1.
    double residentShare (const void* data, size_t bytes)
    {
        const auto page = (uintptr_t) sysconf (_SC_PAGESIZE);
        const auto start = (uintptr_t) data & ~(page - 1);
        const auto end = ((uintptr_t) data + bytes + page - 1) & ~(page - 1);
        std::vector<unsigned char> pages ((end - start) / page);
        if (pages.empty() || mincore ((void*) start, end - start, pages.data()) != 0)
            return -1.0;
        return (double) std::count_if (pages.begin(), pages.end(), [] (unsigned char c) { return (c & 1) != 0; })
               / (double) pages.size();
    }

    // Drops this program's file from the page cache (what no process maps), as after a reboot;
    // returns how much of the transistor tables stayed resident.
    double evictOwnFile()
    {
        const int fd = open ("/proc/self/exe", O_RDONLY);
        if (fd >= 0)
        {
            // A program built or copied a moment ago is still dirty in the cache, which keeps it there.
            fdatasync (fd);
            posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
            close (fd);
        }
        const auto& tables = TransistorTables::get();
        return residentShare (tables.currents, tables.size * sizeof (double));
    }

    // Counts the instructions this thread retires in user space: unlike the clocks, the count
    // of a block does not depend on what else the machine runs. -1 where the system refuses.
    struct InstructionCounter
    {
        InstructionCounter()
        {
            perf_event_attr attr {};
            attr.type = PERF_TYPE_HARDWARE;
            attr.size = sizeof (attr);
            attr.config = PERF_COUNT_HW_INSTRUCTIONS;
            attr.exclude_kernel = 1;
            attr.exclude_hv = 1;
            fd = (int) syscall (SYS_perf_event_open, &attr, 0, -1, -1, 0);
        }
        ~InstructionCounter()
        {
            if (fd >= 0)
                close (fd);
        }
        long long read() const
        {
            long long count = -1;
            if (fd < 0 || ::read (fd, &count, sizeof (count)) != (ssize_t) sizeof (count))
                return -1;
            return count;
        }
        int fd = -1;
    };

    double threadCpuMicroseconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1e6 + (double) now.tv_nsec * 1e-3;
    }

    // A fixed piece of arithmetic of about a quiet block's length, over a small buffer that stays
    // in the caches: how slow a block of the same work now and then becomes tells how much of
    // a render's worst block the machine adds on its own.
    void machineWork (juce::AudioBuffer<float>& audio)
    {
        auto* samples = audio.getWritePointer (0);
        const int count = audio.getNumSamples();
        double sum = 0.0;
        for (int i = 0; i < 15000; ++i)
            sum = sum * 0.999999 + samples[(i * 7) % count];
        samples[0] = (float) (sum * 1e-30);
    }

    void setParameter (MirelAudioProcessor& p, const char* identifier, float normalised)
    {
        p.getParameterManager()->setParameterValue (identifier, normalised, false);
    }

    // In the child: renders at the given rate with the given host block, starting on a distortion
    // type with both paths fully wet (type -1: on the default sound). Scenario 0: one held note
    // for a second and its release, as the "Voice" figures. Scenario 1: notes changing every
    // half second, the type switched to the next one every half second until every type has
    // played and the first is back, and the filter mixed in from fully dry at 1.25 s and out
    // again at 2.75 s, over a low cutoff that makes its catch-up long. Scenario 2: as long as
    // scenario 1, every block replaced by machineWork. Parameter changes are timed with the
    // block they precede, as automation is. Prints the worst block and the 99th percentile
    // (microseconds), the audio and processing seconds, the share of the transistor tables
    // resident after an eviction (-1 without) and the time prepareToPlay took (milliseconds).
    int runBlockTimes (int startType, int hostBlock, int scenario, bool evict, double rate)
    {
        const double resident = evict ? evictOwnFile() : -1.0;
        juce::ScopedJuceInitialiser_GUI juce;

        auto p = std::make_unique<MirelAudioProcessor>();
        if (startType >= 0)
            setDistortion (*p, startType, true);
        if (scenario == 1)
        {
            setParameter (*p, KST_ParameterIdentifier::analogFilter1DrywetCh0, 0.0f);
            setParameter (*p, KST_ParameterIdentifier::analogFilter1DrywetCh1, 0.0f);
            if (auto* cutoff = p->getParameterManager()->getParameterByName (
                    KST_ParameterIdentifier::analogFilter1Cutoff))
                cutoff->setRealValue (130.0f);
        }

        const auto prepareStart = std::chrono::steady_clock::now();
        p->setRateAndBufferSizeDetails (rate, hostBlock);
        p->prepareToPlay (rate, hostBlock);
        const std::chrono::duration<double, std::milli> prepareTime = std::chrono::steady_clock::now() - prepareStart;

        const double seconds = scenario >= 1 ? 3.0 : heldSeconds + releaseSeconds;
        const int blocks = (int) (seconds * rate / hostBlock);
        auto blockAt = [&] (double t) { return (int) (t * rate / hostBlock); };

        // The render runs at a real-time priority where the system grants one, as a host's audio
        // thread does, so that the wall clock shows the blocks rather than the other programs
        // of a busy machine; the last figure printed says whether it did.
        sched_param realTime {};
        realTime.sched_priority = 10;
        const bool realTimeGranted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &realTime) == 0;

        juce::AudioBuffer<float> audio (2, hostBlock);
        juce::MidiBuffer midi;
        std::vector<double> times, cpuTimes;
        std::vector<int> faults;
        // Written inside the timed part of each block: filled first, so that no block pays for
        // the first touch of their pages.
        std::vector<long long> instructions ((size_t) blocks, 0);
        std::vector<double> starts ((size_t) blocks, 0.0);
        const InstructionCounter counter;
        times.reserve ((size_t) blocks);
        cpuTimes.reserve ((size_t) blocks);
        int note = 36;

        for (int b = 0; b < blocks; ++b)
        {
            const auto start = std::chrono::steady_clock::now();
            starts[(size_t) b] = std::chrono::duration<double> (start.time_since_epoch()).count();
            const auto cpuStart = threadCpuMicroseconds();
            rusage usageStart {};
            getrusage (RUSAGE_THREAD, &usageStart);
            const auto instructionsStart = counter.read();
            midi.clear();
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

            if (scenario == 0 && b == blockAt (heldSeconds))
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

            if (scenario == 1)
            {
                for (int k = 1; k <= 5; ++k)
                {
                    if (b == blockAt (0.5 * k))
                        setParameter (*p, KST_ParameterIdentifier::tubeDistortion1Type,
                                      (float) ((startType + k) % 5) / 4.0f);
                    if (b == blockAt (0.5 * k - 0.25))
                    {
                        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
                        note = note == 36 ? 43 : 36;
                        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                    }
                }
                if (b == blockAt (1.25) || b == blockAt (2.75))
                {
                    const float mix = b == blockAt (1.25) ? 1.0f : 0.0f;
                    setParameter (*p, KST_ParameterIdentifier::analogFilter1DrywetCh0, mix);
                    setParameter (*p, KST_ParameterIdentifier::analogFilter1DrywetCh1, mix);
                }
            }

            if (scenario == 2)
                machineWork (audio);
            else
                p->processBlock (audio, midi);
            const auto instructionsEnd = counter.read();
            instructions[(size_t) b] = instructionsStart < 0 || instructionsEnd < 0
                                           ? -1
                                           : instructionsEnd - instructionsStart;
            const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
            times.push_back (elapsed.count());
            cpuTimes.push_back (threadCpuMicroseconds() - cpuStart);
            rusage usageEnd {};
            getrusage (RUSAGE_THREAD, &usageEnd);
            faults.push_back (
                (int) (usageEnd.ru_minflt - usageStart.ru_minflt + 1000 * (usageEnd.ru_majflt - usageStart.ru_majflt)));
        }

        if (realTimeGranted)
        {
            sched_param normal {};
            pthread_setschedparam (pthread_self(), SCHED_OTHER, &normal);
        }

        // For a look at where the time goes: every block above 300 us, with its page faults and
        // its start on the monotonic clock (to find its samples in `perf record --clockid=monotonic`),
        // and the blocks with the most instructions.
        if (std::getenv ("TOLVANE_BENCH_DEBUG") != nullptr)
        {
            for (size_t i = 0; i < times.size(); ++i)
                if (times[i] > 300.0)
                    std::fprintf (stderr, "block %d: %.1f us (cpu %.1f us) faults %d instructions %lld at %.6f\n",
                                  (int) i, times[i], cpuTimes[i], faults[i], instructions[i], starts[i]);
            // Without a hardware counter (as in many virtual machines) the counts are -1: run
            // the child under callgrind with --dump-after on processBlock instead.
            if (! instructions.empty() && instructions.front() >= 0)
            {
                std::vector<size_t> order (instructions.size());
                for (size_t i = 0; i < order.size(); ++i)
                    order[i] = i;
                std::sort (order.begin(), order.end(),
                           [&] (size_t a, size_t b) { return instructions[a] > instructions[b]; });
                for (size_t i = 0; i < std::min<size_t> (8, order.size()); ++i)
                    std::fprintf (stderr, "most instructions: block %d: %lld (%.1f us, cpu %.1f us)\n", (int) order[i],
                                  instructions[order[i]], times[order[i]], cpuTimes[order[i]]);
                auto median = instructions;
                std::sort (median.begin(), median.end());
                std::fprintf (stderr, "median instructions: %lld\n", median[median.size() / 2]);
            }
        }
        double total = 0.0;
        for (const auto t : times)
            total += t;
        std::sort (times.begin(), times.end());
        std::sort (cpuTimes.begin(), cpuTimes.end());
        const auto p99 = times[(size_t) std::max (0, (int) std::ceil (0.99 * (double) times.size()) - 1)];
        std::printf ("%.3f %.3f %.6f %.6f %.4f %.3f %.3f %d\n", times.back(), p99, blocks * hostBlock / rate,
                     total * 1e-6, resident, prepareTime.count(), cpuTimes.back(), realTimeGranted ? 1 : 0);
        return 0;
    }

    // In the child: seconds from the start of an instance's construction, with "Tube" selected
    // right after it as a preset or the host would and the instance prepared, to the model in
    // memory; the main folder is
    // new, and its "Models" holds the model files unless they are to be generated.
    int runModelReady (bool generate)
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("tolvane-bench-model-", "", false);
        folder.createDirectory();
        setenv ("TOLVANE_INSTALLDIR", folder.getFullPathName().toRawUTF8(), 1);
        if (! generate)
            writeModelFiles (folder.getChildFile ("Models"), 1, 192000);

        double seconds = -1.0;
        {
            juce::ScopedJuceInitialiser_GUI juce;
            const auto start = std::chrono::steady_clock::now();
            auto p = std::make_unique<MirelAudioProcessor>();
            setParameter (*p, KST_ParameterIdentifier::tubeDistortion1Type, 0.75f);
            // A host prepares the instance before it plays; the prepare returns once the model
            // of the selected "Tube" is ready.
            p->prepareToPlay (48000.0, 512);
            for (int i = 0; i < 60000 && ! TriodeModelStore::getShared().isLoaded (1, 2); ++i)
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            if (TriodeModelStore::getShared().isLoaded (1, 2))
                seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        }
        folder.deleteRecursively();
        std::printf ("%.6f\n", seconds);
        return 0;
    }

    // Arguments: start type, host block, scenario, evict, sample rate. One child process per
    // iteration.
    void BlockTimes (benchmark::State& state)
    {
        const auto self = selfCommand();
        if (self.empty())
        {
            state.SkipWithError ("cannot find the program");
            return;
        }
        // The children share one main folder whose "Models" holds the "Tube" model, as an
        // installation has it.
        writeTriodeModels();
        const std::string command = self + " " + blockTimesOption + " " + std::to_string (state.range (0)) + " "
                                    + std::to_string (state.range (1)) + " " + std::to_string (state.range (2)) + " "
                                    + std::to_string (state.range (3)) + " " + std::to_string (state.range (4));

        // On a shared machine any block can lose its core, or share it, for a while: besides
        // the worst block of all runs, the smallest of the runs' worst blocks (on the wall clock
        // and in the thread's CPU time), which such an accident has to hit in every run to
        // raise, and the median of the runs' 99th percentiles.
        double worst = 0.0, leastWorst = 1e300, leastWorstCpu = 1e300, audioSeconds = 0.0, processSeconds = 0.0,
               resident = -1.0, prepare = 0.0;
        int realTimeRuns = 0;
        double worstCpu = 0.0;
        std::vector<double> percentiles;
        for (auto _ : state)
        {
            double values[8] {};
            int read = 0;
            if (auto* child = popen (command.c_str(), "r"))
            {
                read = std::fscanf (child, "%lf %lf %lf %lf %lf %lf %lf %lf", values, values + 1, values + 2,
                                    values + 3, values + 4, values + 5, values + 6, values + 7);
                pclose (child);
            }
            if (read != 8)
            {
                state.SkipWithError ("the child process reported nothing");
                return;
            }
            worst = std::max (worst, values[0]);
            leastWorst = std::min (leastWorst, values[0]);
            leastWorstCpu = std::min (leastWorstCpu, values[6]);
            worstCpu = std::max (worstCpu, values[6]);
            percentiles.push_back (values[1]);
            audioSeconds += values[2];
            processSeconds += values[3];
            resident = std::max (resident, values[4]);
            prepare = std::max (prepare, values[5]);
            realTimeRuns += values[7] > 0.5 ? 1 : 0;
            state.SetIterationTime (values[3]);
        }
        std::sort (percentiles.begin(), percentiles.end());

        // The budget of a 64-sample block at the rate, and of the host block.
        const auto rate = (double) state.range (4);
        const double budget64 = 64.0 / rate * 1e6, budgetBlock = (double) state.range (1) / rate * 1e6;
        state.counters["worst_us"] = worst;
        state.counters["least_worst_us"] = leastWorst;
        state.counters["least_worst_cpu_us"] = leastWorstCpu;
        state.counters["worst_cpu_us"] = worstCpu;
        state.counters["worst_x64"] = worst / budget64;
        state.counters["p99_us"] = percentiles[percentiles.size() / 2];
        state.counters["least_worst_x64"] = leastWorst / budget64;
        state.counters["least_worst_xblock"] = leastWorst / budgetBlock;
        state.counters["worst_xblock"] = worst / budgetBlock;
        state.counters["rt_factor"] = processSeconds > 0.0 ? audioSeconds / processSeconds : 0.0;
        state.counters["prepare_ms"] = prepare;
        // How many runs rendered at a real-time priority (the rest shared their core as any
        // program does).
        state.counters["realtime_runs"] = realTimeRuns;
        if (state.range (3) != 0)
            state.counters["tables_resident"] = resident;
    }

    // Argument: 1 to generate the model, 0 to read it. One child process per iteration.
    void ModelReady (benchmark::State& state)
    {
        timeChildRuns (state, std::string (modelReadyOption) + " " + std::to_string (state.range (0)),
                       "the model did not become ready");
    }

    const bool blockTimesRegistered = []
    {
        const char* typeNames[5] { "Dark", "Over", "Grunge", "Tube", "None" };
        for (int type = 0; type < 5; ++type)
            for (const int block : { 64, 512 })
            {
                const auto suffix = std::string (typeNames[type]) + "_" + std::to_string (block);
                benchmark::RegisterBenchmark (("Blocks/" + suffix).c_str(), BlockTimes)
                    ->Args ({ type, block, 0, 0, blockRate })
                    ->UseManualTime()
                    ->Iterations (5)
                    ->Unit (benchmark::kMillisecond);
                benchmark::RegisterBenchmark (("Switching/" + suffix).c_str(), BlockTimes)
                    ->Args ({ type, block, 1, 0, blockRate })
                    ->UseManualTime()
                    ->Iterations (5)
                    ->Unit (benchmark::kMillisecond);
                benchmark::RegisterBenchmark (("Switching/" + suffix + "_evicted").c_str(), BlockTimes)
                    ->Args ({ type, block, 1, 1, blockRate })
                    ->UseManualTime()
                    ->Iterations (5)
                    ->Unit (benchmark::kMillisecond);
            }
        // The held note at the lowest rate the plug-in takes and at the highest that must play in
        // real time, on the default sound (-1) and each type: each block against its budget
        // ("worst_xblock", "least_worst_xblock").
        for (const int rate : { 8000, 192000 })
            for (int type = -1; type < 5; ++type)
                for (const int block : { 64, 512 })
                {
                    const auto name = std::string ("Rates/") + (type < 0 ? "default" : typeNames[type]) + "_"
                                      + std::to_string (rate) + "_" + std::to_string (block);
                    benchmark::RegisterBenchmark (name.c_str(), BlockTimes)
                        ->Args ({ type, block, 0, 0, rate })
                        ->UseManualTime()
                        ->Iterations (5)
                        ->Unit (benchmark::kMillisecond);
                }
        // The same render's blocks replaced by a fixed amount of arithmetic, evicted as the
        // "_evicted" renders are: the worst blocks the machine alone gives.
        benchmark::RegisterBenchmark ("Switching/machine_64_evicted", BlockTimes)
            ->Args ({ 0, 64, 2, 1, blockRate })
            ->UseManualTime()
            ->Iterations (5)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ("ModelReady/cached", ModelReady)
            ->Arg (0)
            ->UseManualTime()
            ->Iterations (5)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ("ModelReady/generated", ModelReady)
            ->Arg (1)
            ->UseManualTime()
            ->Iterations (3)
            ->Unit (benchmark::kMillisecond);
        return true;
    }();
}

// The block that mixes the filter in after a long stretch fully dry, at a cutoff: the filter
// left its ladder out meanwhile and catches up on the latest skipped samples before it is heard
// ("catch_up_us"), against the next block ("next_us"). Argument: the cutoff in Hz.
namespace
{
    void FilterCatchUp (benchmark::State& state)
    {
        double catchUp = 0.0, next = 0.0;
        for (auto _ : state)
        {
            state.PauseTiming();
            auto p = makeProcessor (48000.0, 64);
            setDistortion (*p, 4, true);
            setParameter (*p, KST_ParameterIdentifier::analogFilter1DrywetCh0, 0.0f);
            setParameter (*p, KST_ParameterIdentifier::analogFilter1DrywetCh1, 0.0f);
            if (auto* cutoff = p->getParameterManager()->getParameterByName (
                    KST_ParameterIdentifier::analogFilter1Cutoff))
                cutoff->setRealValue ((float) state.range (0));
            juce::AudioBuffer<float> audio (2, 64);
            juce::MidiBuffer midi, none;
            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
            for (int b = 0; b < 750; ++b)
                p->processBlock (audio, b == 0 ? midi : none);
            setParameter (*p, KST_ParameterIdentifier::analogFilter1DrywetCh0, 1.0f);
            setParameter (*p, KST_ParameterIdentifier::analogFilter1DrywetCh1, 1.0f);

            const auto start = threadCpuMicroseconds();
            state.ResumeTiming();
            p->processBlock (audio, none);
            state.PauseTiming();
            const auto middle = threadCpuMicroseconds();
            p->processBlock (audio, none);
            catchUp += middle - start;
            next += threadCpuMicroseconds() - middle;
            state.ResumeTiming();
        }
        state.counters["catch_up_us"] = catchUp / (double) state.iterations();
        state.counters["next_us"] = next / (double) state.iterations();
    }
}

BENCHMARK (FilterCatchUp)->Arg (130)->Arg (250)->Arg (470)->Arg (1000)->Iterations (20)->Unit (benchmark::kMicrosecond);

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
    if (argc == 2 && std::strcmp (argv[1], hostCallsOption) == 0)
        return timeHostCalls();
    if (argc == 3 && std::strcmp (argv[1], furtherInstancesOption) == 0)
        return profileFurtherInstances (std::atoi (argv[2]));
    if (argc == 7 && std::strcmp (argv[1], blockTimesOption) == 0)
        return runBlockTimes (std::atoi (argv[2]), std::atoi (argv[3]), std::atoi (argv[4]), std::atoi (argv[5]) != 0,
                              std::atof (argv[6]));
    if (argc == 3 && std::strcmp (argv[1], modelReadyOption) == 0)
        return runModelReady (std::atoi (argv[2]) != 0);

    Environment environmentForTheRun;
    theEnvironment = &environmentForTheRun;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
