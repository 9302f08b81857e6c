/*
 * Measures what idle instances of a VST3 plug-in cost the hosting process on Linux: process-wide
 * CPU time and context switches come from getrusage, and per-thread names, switches and CPU come
 * from /proc/self/task. runIdle first measures one window of the message loop without the plug-in.
 * It then loads and prepares the instances, hands them to a thread that feeds them silence at the
 * real-time pace, waits, and measures a second window of the same length. The difference between
 * the two windows, divided by the instance count, is printed per instance, followed by each thread
 * that appeared only in the second window and a tally of all threads by name.
 */
#include "IdleSession.h"

#include "HostOutput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace tolvane_host
{
    namespace
    {
        // What the whole process has used so far: every thread, those that have ended included.
        struct Usage
        {
            double cpuSeconds = 0.0;
            long switches = 0; // voluntary and involuntary context switches: each one a wake-up
            double wallSeconds = 0.0;
        };

        Usage readUsage()
        {
            rusage usage {};
            getrusage (RUSAGE_SELF, &usage);
            Usage result;
            // User plus system time, each held as a seconds and microseconds pair: for example, 1
            // s 250000 us of user time and 0 s 500000 us of system time give 1.75 s.
            result.cpuSeconds = (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1.0e-6
                                + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1.0e-6;
            // A voluntary switch is a thread going to sleep and an involuntary one is preemption,
            // so their sum is a rough count of wake-ups.
            result.switches = usage.ru_nvcsw + usage.ru_nivcsw;
            // Wall time comes from the framework's millisecond counter, so only the difference
            // between two readings means anything.
            result.wallSeconds = juce::Time::getMillisecondCounterHiRes() * 0.001;
            return result;
        }

        // The live threads of the process: their names, and the context switches of each.
        struct ThreadInfo
        {
            juce::String name;
            long switches = 0;
            double cpuSeconds = 0.0;
        };

        // Keyed by the task directory name, which is the thread id, so two threads with the same
        // name stay apart and a thread is matched across two readings by its id.
        std::map<juce::String, ThreadInfo> readThreads()
        {
            std::map<juce::String, ThreadInfo> threads;
            for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                                    juce::File::findDirectories))
            {
                const auto folder = entry.getFile();
                ThreadInfo info;
                // comm holds the thread's name with a trailing newline, hence the trim.
                info.name = folder.getChildFile ("comm").loadFileAsString().trim();
                juce::StringArray lines;
                folder.getChildFile ("status").readLines (lines);
                // Each matching status line reads like "voluntary_ctxt_switches:<tab>42"; the
                // number after the colon is summed over both kinds of switch.
                for (const auto& line : lines)
                    if (line.startsWith ("voluntary_ctxt_switches") || line.startsWith ("nonvoluntary_ctxt_switches"))
                        info.switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
                // utime and stime, the 14th and 15th fields, counted after the name in parentheses.
                const auto fields = juce::StringArray::fromTokens (
                    folder.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), true);
                // After the closing parenthesis the first token is field 3 (state), so field 14
                // (utime) is index 11 and field 15 (stime) is index 12. Both are in clock ticks
                // and are turned into seconds by the tick rate: 250 ticks at 100 per second is 2.5
                // s. An unreadable stat file yields no fields and leaves cpuSeconds at zero.
                if (fields.size() > 12)
                    info.cpuSeconds = (double) (fields[11].getLargeIntValue() + fields[12].getLargeIntValue())
                                      / (double) sysconf (_SC_CLK_TCK);
                threads[folder.getFileName()] = info;
            }
            return threads;
        }

        // Blocks of silence for every instance, paced in real time, as a host with its transport
        // stopped still runs its plug-ins.
        class SilentAudioThread
        {
        public:
            // Only a reference to the options is kept, so they must outlive the thread; run reads
            // just blockSize and sampleRate.
            SilentAudioThread (const HostOptions& o) : options (o) {}
            ~SilentAudioThread() { stop(); }

            // running is set before the thread starts, so the loop's first check sees it.
            void start()
            {
                running.store (true);
                worker = std::thread ([this] { run(); });
            }

            // Returns at once when no thread was started or it was already joined, so the
            // destructor may call it after an explicit stop.
            void stop()
            {
                if (! worker.joinable())
                    return;
                running.store (false);
                worker.join();
            }

            // The lock keeps the swap from happening while run is inside processBlock, so after
            // this returns the thread no longer touches the old pointers. The caller still owns
            // the instances.
            void setInstances (std::vector<juce::AudioPluginInstance*> newInstances)
            {
                const std::lock_guard<std::mutex> lock (instancesLock);
                instances = std::move (newInstances);
            }

        private:
            void run()
            {
                // Two channels of blockSize samples, reused for every instance and every block.
                juce::AudioBuffer<float> block (2, options.blockSize);
                juce::MidiBuffer midi;
                // One block's duration: 512 / 48000 is about 10.67 ms.
                const auto period = std::chrono::duration<double> (options.blockSize / options.sampleRate);
                auto next = std::chrono::steady_clock::now();

                while (running.load())
                {
                    {
                        const std::lock_guard<std::mutex> lock (instancesLock);
                        for (auto* instance : instances)
                        {
                            block.clear();
                            midi.clear();
                            instance->processBlock (block, midi);
                        }
                    }
                    // The deadline advances by a fixed period from the first one rather than from
                    // now, so time spent in processBlock does not add up into drift. After a late
                    // block, the following blocks run without sleeping until the schedule is
                    // caught up.
                    next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                    std::this_thread::sleep_until (next);
                }
            }

            const HostOptions& options;
            std::mutex instancesLock;
            std::vector<juce::AudioPluginInstance*> instances;
            std::atomic<bool> running { false };
            std::thread worker;
        };

        // One measured window: whole-process rates, plus the thread snapshots taken just before
        // and just after it, which runIdle compares by thread id.
        struct Window
        {
            int threads = 0;
            double cpuPercent = 0.0; // of one core
            double wakeUpsPerSecond = 0.0;
            std::map<juce::String, ThreadInfo> before, after;
            double seconds = 0.0;
        };

        // Runs the message loop for the given time between two usage readings, so the window
        // covers the message thread as well as every other thread. The thread snapshots are taken
        // just outside the usage readings.
        Window measure (double seconds)
        {
            Window window;
            window.before = readThreads();
            const auto start = readUsage();
            juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (seconds * 1000.0));
            const auto end = readUsage();
            window.after = readThreads();

            window.seconds = end.wallSeconds - start.wallSeconds;
            window.threads = (int) window.after.size();
            // CPU seconds over wall seconds, as a percentage of one core: 0.05 s of CPU in a 2 s
            // window is 2.5 %, and several busy cores can push it past 100.
            window.cpuPercent = 100.0 * (end.cpuSeconds - start.cpuSeconds) / window.seconds;
            window.wakeUpsPerSecond = (double) (end.switches - start.switches) / window.seconds;
            return window;
        }

        juce::String describe (const Window& w)
        {
            return "threads " + juce::String (w.threads) + ", wake-ups " + juce::String (w.wakeUpsPerSecond, 1)
                   + "/s, CPU " + juce::String (w.cpuPercent, 2) + " % of a core";
        }
    } // namespace

    int runIdle (const HostOptions& options)
    {
        // A relative path is taken from the working directory; a missing file leaves types empty
        // and fails just below.
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.pluginPath));
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        if (file.exists())
            format.findAllTypesForFile (types, file.getFullPathName());
        if (types.isEmpty())
            return fail ("no VST3 plug-in found in " + file.getFullPathName());

        const bool audioRunning = options.idleAudioRunning;
        out ("idle: " + juce::String (options.instances) + " instance(s), " + juce::String (options.editorSeconds, 1)
             + " s per window, audio "
             + (audioRunning ? "running (" + rateText (options.sampleRate) + " Hz, block "
                                   + juce::String (options.blockSize) + ")"
                             : juce::String ("stopped")));

        // The thread starts before the baseline, so both windows include the same silent audio
        // thread. With no instances set yet, it only sleeps between periods.
        SilentAudioThread audio (options);
        if (audioRunning)
            audio.start();

        // The host's own timer thread: the framework's hosting starts a timer for every instance
        // it loads (a 60 Hz parameter dispatcher), so the thread exists in the baseline and its
        // wake-ups count as the host's, not as a thread that the plug-in added.
        struct HostTimer final : juce::Timer
        {
            // The timer stops on its first tick: only the timer thread that starting it creates is
            // wanted.
            void timerCallback() override { stopTimer(); }
        } hostTimer;
        hostTimer.startTimer (1);

        // The host alone, with the same audio thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        // The half second of message loop above lets the timer fire and its thread settle before
        // the baseline window starts.
        const auto baseline = measure (options.editorSeconds);
        out ("without the plug-in: " + describe (baseline));

        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        std::vector<juce::AudioPluginInstance*> pointers;
        for (int i = 0; i < options.instances; ++i)
        {
            juce::String error;
            // Every instance is made from the first type found in the file, like the same plug-in
            // loaded on several tracks.
            auto instance = format.createInstanceFromDescription (*types.getFirst(), options.sampleRate,
                                                                  options.blockSize, error);
            // Returning here destroys the instances made so far; the audio thread has not been
            // given any of them yet.
            if (instance == nullptr)
                return fail ("cannot create an instance: " + error);
            instance->setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
            instance->prepareToPlay (options.sampleRate, options.blockSize);
            pointers.push_back (instance.get());
            instances.push_back (std::move (instance));
        }
        // Only now does the audio thread start processing the instances, after every one of them
        // is prepared.
        audio.setInstances (pointers);

        // Whatever the instances start with settles before the measurement.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
        const auto loaded = measure (options.editorSeconds);
        out ("with " + juce::String (options.instances) + " instance(s): " + describe (loaded));

        // jmax guards the division when --instances is 0. For example, 16 instances and 20 more
        // threads than the baseline print 1.25 threads per instance.
        const double n = juce::jmax (1, options.instances);
        out ("per instance: threads " + juce::String ((loaded.threads - baseline.threads) / n, 2) + ", wake-ups "
             + juce::String ((loaded.wakeUpsPerSecond - baseline.wakeUpsPerSecond) / n, 1) + "/s, CPU "
             + juce::String ((loaded.cpuPercent - baseline.cpuPercent) / n, 3) + " % of a core");

        // The threads that the instances added, one by one (the framework names a thread only
        // when the name fits 15 characters; the others carry the program's name), and in all:
        // what the plug-in's own threads cost, beside what hosting it costs the host's threads.
        long addedWakeUps = 0;
        for (const auto& [id, info] : loaded.after)
        {
            // A thread id already present after the baseline window belongs to the host, not to
            // the instances.
            if (baseline.after.count (id) != 0)
                continue;
            const auto previous = loaded.before.find (id);
            // A thread that appeared during the window has no starting count, so its switches and
            // CPU count as zero rather than as its whole lifetime.
            const bool throughout = previous != loaded.before.end();
            const long woke = throughout ? info.switches - previous->second.switches : 0;
            const double cpu = throughout ? info.cpuSeconds - previous->second.cpuSeconds : 0.0;
            addedWakeUps += woke;
            out ("  added thread " + id + " \"" + info.name + "\": " + juce::String ((double) woke / loaded.seconds, 1)
                 + " wake-ups/s, CPU " + juce::String (100.0 * cpu / loaded.seconds, 2) + " % of a core");
        }
        // The host's share is the process-wide increase minus what the added threads account for:
        // 400/s more in all, with 250/s of it on added threads, leaves 150/s on the host's
        // threads.
        out ("  the added threads in all: " + juce::String ((double) addedWakeUps / loaded.seconds, 1)
             + " wake-ups/s; the host's threads: "
             + juce::String (loaded.wakeUpsPerSecond - baseline.wakeUpsPerSecond
                                 - (double) addedWakeUps / loaded.seconds,
                             1)
             + " wake-ups/s more than without the plug-in");

        // Every thread alive through the window, by name: how many, and how often they woke.
        std::map<juce::String, std::pair<int, long>> byName;
        for (const auto& [id, info] : loaded.after)
        {
            const auto previous = loaded.before.find (id);
            // Threads of the same name are pooled. The count includes every thread alive at the
            // end, but only those already alive at the start contribute switches.
            auto& entry = byName[info.name];
            ++entry.first;
            if (previous != loaded.before.end())
                entry.second += info.switches - previous->second.switches;
        }
        for (const auto& [name, entry] : byName)
            out ("  thread \"" + name + "\" x" + juce::String (entry.first) + ": "
                 + juce::String ((double) entry.second / loaded.seconds, 1) + " wake-ups/s");

        // Clearing the list first makes the audio thread stop calling the instances before they
        // are released and destroyed.
        audio.setInstances ({});
        audio.stop();
        for (auto& instance : instances)
            instance->releaseResources();
        instances.clear();
        return 0;
    }
} // namespace tolvane_host
