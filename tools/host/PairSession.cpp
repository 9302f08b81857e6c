/*
 * Runs a VST2 and a VST3 build of one plug-in side by side in a single host process. It gives both
 * the same settings, opens their editors in host windows, and plays a note through each on a
 * separate audio thread while the message loop keeps running. When no until-file is set, it also
 * restores each instance's state into a new instance and expects the same parameters and an
 * identical render. It can also wait for each copy's failure box to appear, then closes, releases
 * and unloads the two formats in the requested order. Every check adds to one result, and a thread
 * that does not answer aborts the process.
 */
#include "PairSession.h"

#include "EditorSession.h"
#include "HostOutput.h"
#include "RenderStats.h"
#include "Vst2Plugin.h"
#include "X11Capture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tolvane_host
{
    namespace
    {
        // The floors of the end-to-end checks: without DC, a peak of -26 dBFS and an RMS of -40 dBFS.
        constexpr double pairPeakFloor = 0.05;
        constexpr double pairRmsFloor = 0.01;
        constexpr int pairNote = 36;
        // The note-on goes at sample 0 and the note-off pairNoteSeconds later; the tail keeps
        // rendering after it so the release is part of both the sound checks and the restore
        // comparison.
        constexpr double pairNoteSeconds = 0.4;
        constexpr double pairTailSeconds = 0.2;
        // What a step of another thread (a render, the VST2's editor thread) may take before the
        // session counts as hung.
        constexpr double pairStepSeconds = 30.0;
        // The title of the plug-in's boxes that tell of a failure, and how long the boxes of
        // both copies may take to come up over their editors.
        constexpr const char* pairBoxTitle = "Oops!";
        constexpr double pairBoxSeconds = 20.0;

        // Set before the note (the filter's cutoff, resonance and dry/wet, the oscillator's wave,
        // the output level), so that a state carries more than the defaults.
        const std::pair<int, float> pairSettings[] = {
            { 70, 0.35f }, { 71, 0.6f }, { 76, 1.0f }, { 33, 1.0f }, { 114, 0.7f }
        };

        // A thread of the host's that does not answer holds the plug-in: nothing after it can be
        // done safely, and the core shows where it is.
        [[noreturn]] void hung (const juce::String& what)
        {
            // Reports first and then aborts instead of returning, because the thread that is not
            // answering may still be inside the plug-in; callers therefore only go on when the
            // step really ended.
            fail (what + " did not end within " + juce::String (pairStepSeconds) + " s");
            std::abort();
        }

        // Reports a failed check; the session goes on to close and release everything.
        bool failed (const juce::String& what)
        {
            // Always returns false, so a check can be written as ok = failed (...) and every
            // failure is reported while later checks still run.
            fail (what);
            return false;
        }

        // An instance of either format, as the session plays and restores it.
        class PairInstance
        {
        public:
            // Lets renderNote and restoresTheSame treat both formats the same way; indices are the
            // plug-in's parameter indices and values are those from pairSettings.
            virtual ~PairInstance() = default;
            virtual void setParameter (int index, float value) = 0;
            virtual float getParameter (int index) = 0;
            virtual void prepare (const HostOptions& options) = 0;
            virtual void process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) = 0; // audio thread
            virtual void stop() = 0;
            virtual juce::MemoryBlock getState() = 0;
            virtual void setState (const juce::MemoryBlock& state) = 0;
        };

        class Vst3PairInstance final : public PairInstance
        {
        public:
            explicit Vst3PairInstance (std::unique_ptr<juce::AudioPluginInstance> p) : plugin (std::move (p)) {}

            void setParameter (int index, float value) override
            {
                // The change is wrapped in a begin and end gesture so that the VST3 sees it the
                // way it would see a change made by a user through a host.
                auto* param = plugin->getParameters()[index];
                param->beginChangeGesture();
                param->setValueNotifyingHost (value);
                param->endChangeGesture();
            }
            float getParameter (int index) override { return plugin->getParameters()[index]->getValue(); }
            void prepare (const HostOptions& options) override
            {
                // The VST3's prepareToPlay gets the rate and block size again here, while the VST2
                // side only starts, since its instance was created with them in makeVst2.
                plugin->prepareToPlay (options.sampleRate, options.blockSize);
            }
            void process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override
            {
                plugin->processBlock (block, midi);
            }
            void stop() override { plugin->releaseResources(); }
            juce::MemoryBlock getState() override
            {
                juce::MemoryBlock state;
                plugin->getStateInformation (state);
                return state;
            }
            void setState (const juce::MemoryBlock& state) override
            {
                plugin->setStateInformation (state.getData(), (int) state.getSize());
            }

            std::unique_ptr<juce::AudioPluginInstance> plugin;
        };

        class Vst2PairInstance final : public PairInstance
        {
        public:
            explicit Vst2PairInstance (std::unique_ptr<Vst2Instance> p) : plugin (std::move (p)) {}

            void setParameter (int index, float value) override { plugin->setParameter (index, value); }
            float getParameter (int index) override { return plugin->getParameter (index); }
            // The options are ignored because makeVst2 already gave the VST2 instance its sample
            // rate and block size.
            void prepare (const HostOptions&) override { plugin->start(); }
            void process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override
            {
                // At most four events of at most three bytes each are passed on and any others are
                // dropped; renderNote adds at most two per block (note-on and note-off), so both
                // fit.
                Vst2Midi events[4];
                int count = 0;
                for (const auto metadata : midi)
                    if (count < 4 && metadata.numBytes <= 3)
                    {
                        events[count].offset = metadata.samplePosition;
                        std::copy (metadata.data, metadata.data + metadata.numBytes, events[count].bytes);
                        ++count;
                    }
                plugin->process (events, count, block.getArrayOfWritePointers(), block.getNumSamples());
            }
            void stop() override { plugin->stop(); }
            juce::MemoryBlock getState() override
            {
                const auto state = plugin->getState();
                return juce::MemoryBlock (state.data(), state.size());
            }
            void setState (const juce::MemoryBlock& state) override
            {
                const auto* bytes = static_cast<const char*> (state.getData());
                plugin->setState (std::vector<char> (bytes, bytes + state.getSize()));
            }

            std::unique_ptr<Vst2Instance> plugin;
        };

        // Plays the note through the instance on an audio thread of the host's while the message
        // loop runs on, so the open editors show it; gives the two output channels.
        juce::AudioBuffer<float> renderNote (PairInstance& plugin, const HostOptions& options)
        {
            // At 48000 Hz this gives total = 0.6 × 48000 = 28800 samples and noteOffAt = 19200;
            // with 512-sample blocks the note-off falls in the block that starts at 18944, at
            // offset 256, and the last block holds only 128 samples.
            const int total = (int) ((pairNoteSeconds + pairTailSeconds) * options.sampleRate);
            const int noteOffAt = (int) (pairNoteSeconds * options.sampleRate);
            juce::AudioBuffer<float> rendered (2, total);
            juce::AudioBuffer<float> block (2, options.blockSize);
            juce::MidiBuffer midi;
            // Space is reserved before the audio thread starts, so the adds made there should not
            // need to grow the buffer.
            midi.ensureSize (64);

            plugin.prepare (options);
            std::atomic<bool> finished { false };
            // Captures everything by reference, including finished. The message thread polls
            // finished and only reads rendered after join, so the audio thread is the only writer
            // while it runs.
            const auto play = [&]
            {
                for (int start = 0; start < total; start += options.blockSize)
                {
                    const int n = std::min (options.blockSize, total - start);
                    // A view over the first n samples of block's own channels, so a short last
                    // block needs no new buffer and the plug-in sees exactly n samples.
                    juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
                    view.clear();
                    midi.clear();
                    if (start == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, pairNote, (juce::uint8) 100), 0);
                    // Only the block whose range [start, start + n) holds noteOffAt gets the
                    // note-off, at its offset inside that block.
                    if (noteOffAt >= start && noteOffAt < start + n)
                        midi.addEvent (juce::MidiMessage::noteOff (1, pairNote), noteOffAt - start);
                    plugin.process (view, midi);
                    for (int ch = 0; ch < 2; ++ch)
                        rendered.copyFrom (ch, start, view, ch, 0, n);
                }
                finished = true;
            };
            std::thread audio (play);
            // The message loop runs while the audio thread plays, so timers such as the VST2
            // editor idle keep firing and the open editors can show the note.
            if (! runEventLoopUntil ([&] { return finished.load(); }, pairStepSeconds))
                hung ("the render of a note");
            audio.join();
            // The instance is stopped after each render, so calling renderNote again on the same
            // instance prepares it afresh.
            plugin.stop();
            return rendered;
        }

        bool soundsAsItShould (const juce::String& what, juce::AudioBuffer<float> audio, double sampleRate)
        {
            // The buffer is taken by value, so whatever measureAndSanitise does to it stays out of
            // the caller's buffer, which restoresTheSame later compares sample by sample.
            const auto stats = measureAndSanitise (audio, sampleRate);
            out (what + ": without DC peak " + juce::String (stats.acPeak, 4) + ", RMS " + juce::String (stats.acRms, 4)
                 + ", non-finite samples " + juce::String (stats.nonFinite));
            // Passes only when every sample is finite and both the AC peak and the AC RMS reach
            // their floors; the measured values are logged whether the check passes or not.
            if (stats.nonFinite == 0 && stats.acPeak >= pairPeakFloor && stats.acRms >= pairRmsFloor)
                return true;
            return failed (what + " is silent or not finite (floors: peak " + juce::String (pairPeakFloor) + ", RMS "
                           + juce::String (pairRmsFloor) + ")");
        }

        float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
        {
            float largest = 0.0f;
            // Reads both stereo channels over a's length; both buffers come from renderNote with
            // the same options, so their lengths match.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < a.getNumSamples(); ++i)
                    largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
            return largest;
        }

        // The instance's state restored into a new instance of its format: the settings come
        // across (the new instance had other values before) and the note renders the same.
        bool restoresTheSame (const juce::String& format, PairInstance& original,
                              const juce::AudioBuffer<float>& played, PairInstance& fresh, const HostOptions& options)
        {
            const auto state = original.getState();
            // ok collects every failure instead of stopping at the first, so one run reports all
            // the checks that did not hold.
            bool ok = state.isEmpty() ? failed (format + ": the instance gives an empty state") : true;
            // Before the restore, each set parameter of the new instance must differ from the
            // original's by at least 1e-4. Otherwise a restore that did nothing would still pass
            // the comparison after it.
            for (const auto& [index, value] : pairSettings)
                if (std::abs (fresh.getParameter (index) - original.getParameter (index)) < 1.0e-4f)
                    ok = failed (format + ": parameter " + juce::String (index)
                                 + " of a new instance is as set already: the state proves nothing");

            // After the state goes in, each set parameter must match the original within 1e-4.
            fresh.setState (state);
            for (const auto& [index, value] : pairSettings)
                if (std::abs (fresh.getParameter (index) - original.getParameter (index)) >= 1.0e-4f)
                    ok = failed (format + ": parameter " + juce::String (index) + " is "
                                 + juce::String (fresh.getParameter (index)) + " after the restore, "
                                 + juce::String (original.getParameter (index)) + " in the state");

            const auto replayed = renderNote (fresh, options);
            // The check comes before && ok so it always runs and logs, even when an earlier check
            // has failed.
            ok = soundsAsItShould (format + " note after the restore", replayed, options.sampleRate) && ok;
            const auto difference = largestDifference (played, replayed);
            out (format + " state: " + juce::String ((juce::int64) state.getSize())
                 + " bytes restored into a new instance, largest difference from the first render "
                 + juce::String (difference));
            // Any difference at all fails, so the restored instance has to reproduce the first
            // render bit for bit.
            if (difference > 0.0f)
                ok = failed (format + ": the restored instance renders the note differently");
            return ok;
        }

        //==============================================================================
        // The VST2's editor in a window of the host. By default the host's message loop opens,
        // idles (a timer calls effEditIdle, as hosts do) and closes it; on request a thread of the
        // host's own does, handed each step in turn, and idles it between them.
        class Vst2Editor final : private juce::Timer
        {
        public:
            // Holds a reference to the VST2 instance, so the instance must outlive this object;
            // its destructor calls finish, which still uses the instance.
            Vst2Editor (Vst2Instance& p, bool onOwnThread) : plugin (p), ownThread (onOwnThread) {}

            ~Vst2Editor() override { finish(); }

            bool open (juce::String& error)
            {
                // With its own thread, the thread is started first and then handed the open step,
                // so openError, width, height and opened are written on that thread before perform
                // returns.
                if (ownThread)
                {
                    thread = std::thread ([this] { run(); });
                    perform (Step::open, "opening the VST2's editor on its thread");
                }
                else
                {
                    opened = plugin.openEditor (width, height, openError);
                    if (opened)
                        startTimer (idleIntervalMs);
                }
                // The error text is copied out whether or not the open succeeded, and is only
                // meaningful when it did not.
                error = openError;
                return opened;
            }

            juce::String size() const { return juce::String (width) + " x " + juce::String (height); }

            // On the own-thread path this ends idling but leaves the thread waiting for its next
            // step; on the timer path it just stops the timer.
            void stopIdle()
            {
                if (ownThread)
                    perform (Step::stopIdle, "the VST2's last idle on its thread");
                else
                    stopTimer();
            }

            void close()
            {
                if (ownThread)
                    perform (Step::close, "closing the VST2's editor on its thread");
                else
                    plugin.closeEditor();
            }

            // The host's window goes, and the thread ends.
            void finish()
            {
                // Own thread: the thread destroys the window and is joined. Timer path: the timer
                // is stopped and the window is destroyed here. If the own thread was never
                // started, nothing is done.
                if (ownThread && thread.joinable())
                {
                    perform (Step::finish, "the VST2's editor thread");
                    thread.join();
                }
                else if (! ownThread)
                {
                    stopTimer();
                    plugin.destroyWindow();
                }
            }

        private:
            enum class Step
            {
                none,
                open,
                stopIdle,
                close,
                finish
            };

            static constexpr int idleIntervalMs = 30;

            void timerCallback() override { plugin.idleEditor(); }

            // Blocks the caller until run reports the same step as done. If that does not happen
            // within pairStepSeconds, the process aborts through hung.
            void perform (Step step, const juce::String& what)
            {
                std::unique_lock<std::mutex> lock (mutex);
                requested = step;
                changed.notify_all();
                // The predicate is checked under the lock, so an answer that arrives before the
                // wait starts is not missed.
                if (! changed.wait_for (lock, std::chrono::duration<double> (pairStepSeconds),
                                        [&] { return done == step; }))
                    hung (what);
            }

            // Loops on the editor thread. Each pass waits up to idleIntervalMs for a new request;
            // when none arrives, it idles the editor if idling is on, so idle calls come about
            // every 30 ms between steps.
            void run()
            {
                juce::Thread::setCurrentThreadName ("VST2 editor");
                bool idling = false;
                for (;;)
                {
                    Step step = Step::none;
                    {
                        std::unique_lock<std::mutex> lock (mutex);
                        changed.wait_for (lock, std::chrono::milliseconds (idleIntervalMs),
                                          [this] { return requested != done; });
                        // A step counts as new only while requested differs from done; after done
                        // is set, the same request is not picked up again.
                        if (requested != done)
                            step = requested;
                    }

                    switch (step)
                    {
                        case Step::open:
                            opened = plugin.openEditor (width, height, openError);
                            idling = opened;
                            break;
                        case Step::stopIdle: idling = false; break;
                        case Step::close: plugin.closeEditor(); break;
                        case Step::finish: plugin.destroyWindow(); break;
                        // A timeout with no request is what drives the idle calls; once stopIdle
                        // or a failed open clears idling, timeouts do nothing.
                        case Step::none:
                            if (idling)
                                plugin.idleEditor();
                            break;
                    }

                    // The answer is published under the mutex only after the step has run, so the
                    // waiting perform sees its effects, including opened and openError.
                    if (step != Step::none)
                    {
                        const std::lock_guard<std::mutex> lock (mutex);
                        done = step;
                        changed.notify_all();
                    }
                    // The thread ends only after the finish step, once the window is destroyed and
                    // the answer is sent.
                    if (step == Step::finish)
                        return;
                }
            }

            Vst2Instance& plugin;
            const bool ownThread;
            int width = 0, height = 0;
            bool opened = false; // written before the open is answered
            std::string openError;

            std::thread thread;
            std::mutex mutex;
            std::condition_variable changed;
            // requested is written by perform and done by run, both under mutex; changed wakes the
            // other side in each direction.
            Step requested = Step::none, done = Step::none;
        };

        //==============================================================================
        std::unique_ptr<juce::AudioPluginInstance> makeVst3 (juce::VST3PluginFormat& format,
                                                             const juce::PluginDescription& description,
                                                             const HostOptions& options, juce::String& error)
        {
            // JUCE fills error on failure; here it gets a prefix so the log shows which format
            // failed.
            auto instance = format.createInstanceFromDescription (description, options.sampleRate, options.blockSize,
                                                                  error);
            if (instance == nullptr)
                error = "cannot create the VST3's instance: " + error;
            return instance;
        }

        juce::String fromWorkingFolder (const juce::String& path)
        {
            // Relative paths are resolved against the current working directory, not the
            // executable's folder.
            return juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();
        }

        std::unique_ptr<Vst2Instance> makeVst2 (Vst2Module& module, const HostOptions& options, juce::String& error)
        {
            std::string reason;
            // The module's own reason text is turned into the host's error only when no instance
            // comes back.
            auto instance = module.create (options.sampleRate, options.blockSize, reason);
            if (instance == nullptr)
                error = "cannot create the VST2's instance: " + juce::String (reason);
            return instance;
        }
    } // namespace

    int runPair (const HostOptions& options)
    {
        // This thread is the host's message thread until the VST3 file goes.
        auto framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // Kept behind a pointer, like framework, so unloadVst3 can drop both at the chosen point
        // in the teardown, format before framework.
        auto format = std::make_unique<juce::VST3PluginFormat>();
        juce::String error;

        // A session made with the VST2, then a track added with the VST3.
        Vst2Module vst2Module;
        std::string loadError;
        // Each failure before the editors open ends the run at once with fail's code.
        if (! vst2Module.load (fromWorkingFolder (options.vst2Path).toStdString(), loadError))
            return fail (loadError);
        out ("vst2: loaded");
        auto vst2Instance = makeVst2 (vst2Module, options, error);
        if (vst2Instance == nullptr)
            return fail (error);
        Vst2PairInstance vst2 (std::move (vst2Instance));
        out ("vst2: instance made");

        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, fromWorkingFolder (options.pluginPath));
        if (types.isEmpty())
            return fail ("no VST3 plug-in in " + options.pluginPath);
        // Only the first type found in the file is used. The description is copied because
        // makeVst3 needs it again for the instance used by the restore check.
        const auto description = *types.getFirst();
        auto vst3Instance = makeVst3 (*format, description, options, error);
        if (vst3Instance == nullptr)
            return fail (error);
        Vst3PairInstance vst3 (std::move (vst3Instance));
        out ("vst3: loaded, instance made");

        // Both copies get the same settings before anything renders, so their notes and states
        // carry the same values.
        for (const auto& [index, value] : pairSettings)
        {
            vst2.setParameter (index, value);
            vst3.setParameter (index, value);
        }

        // Both editors, each in a window of the host.
        auto vst2Editor = std::make_unique<Vst2Editor> (*vst2.plugin, options.vst2EditorOnOwnThread);
        // On failure the error comes from the VST2's open; an own-thread editor object is still
        // destroyed on return, which ends its thread.
        if (! vst2Editor->open (error))
            return fail (error);
        out ("vst2: editor opened, " + vst2Editor->size());

        std::unique_ptr<juce::AudioProcessorEditor> vst3Editor (vst3.plugin->createEditorIfNeeded());
        if (vst3Editor == nullptr)
            return fail ("the VST3 made no editor");
        // The VST3 editor is shown as a desktop window of its own at the top left, named so that
        // its window can be told apart from the VST2's.
        vst3Editor->setTopLeftPosition (0, 0);
        vst3Editor->setName ("Tolvane (VST3)");
        vst3Editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        vst3Editor->setVisible (true);
        out ("vst3: editor opened");

        // With no until-file, the editors stay open for editorSeconds. Otherwise they stay until
        // that file exists, or until editorSeconds passes, and both outcomes are logged.
        if (options.editorsOpenUntilFile.isEmpty())
            runEventLoopFor (options.editorSeconds);
        else if (const auto until = fromWorkingFolder (options.editorsOpenUntilFile);
                 runEventLoopUntil ([&] { return juce::File (until).exists(); }, options.editorSeconds))
            out ("editors: closing as " + options.editorsOpenUntilFile + " appeared");
        else
            out ("editors: closing after " + juce::String (options.editorSeconds) + " s without "
                 + options.editorsOpenUntilFile);

        bool ok = true;
        // A note through each, then each state into a new instance of its format.
        const auto vst2Played = renderNote (vst2, options);
        ok = soundsAsItShould ("vst2 note", vst2Played, options.sampleRate) && ok;
        const auto vst3Played = renderNote (vst3, options);
        ok = soundsAsItShould ("vst3 note", vst3Played, options.sampleRate) && ok;
        // What the editors were worked for (a sound saved under a new name) is what a new instance
        // opens with: its state would prove nothing.
        const bool restoreStates = options.editorsOpenUntilFile.isEmpty();
        if (restoreStates)
        {
            auto fresh = makeVst2 (vst2Module, options, error);
            if (fresh == nullptr)
                ok = failed (error);
            else
            {
                Vst2PairInstance restored (std::move (fresh));
                ok = restoresTheSame ("vst2", vst2, vst2Played, restored, options) && ok;
            }
        }
        if (restoreStates)
        {
            auto fresh = makeVst3 (*format, description, options, error);
            if (fresh == nullptr)
                ok = failed (error);
            else
            {
                Vst3PairInstance restored (std::move (fresh));
                ok = restoresTheSame ("vst3", vst3, vst3Played, restored, options) && ok;
            }
        }

        // A box over each editor, each copy's own (each tells of what it found once it has prepared).
        const auto boxesOnScreen = [] { return countX11WindowsTitled (pairBoxTitle); };
        // Waits up to pairBoxSeconds for at least two windows with the box title; the count is
        // taken again for the failure message.
        if (options.pairBoxes)
        {
            if (runEventLoopUntil ([&] { return boxesOnScreen() >= 2; }, pairBoxSeconds))
                out ("both boxes on screen");
            else
                ok = failed ("boxes on screen: " + juce::String (boxesOnScreen()) + " of 2");
        }

        // The count is only logged, not checked.
        out ("OpenGL render threads: " + juce::String (countOpenGLRenderThreads()));

        // Each format's editor closed and instance released, then the other's.
        const auto endVst3 = [&]
        {
            // The editor is hidden, taken off the desktop and deleted, and the message loop runs
            // for 50 ms, all before the instance is released.
            vst3Editor->setVisible (false);
            vst3Editor->removeFromDesktop();
            vst3Editor.reset();
            runEventLoopFor (0.05);
            out ("vst3: editor closed");
            vst3.plugin.reset();
            out ("vst3: released");
        };
        const auto endVst2 = [&]
        {
            // vst2IdleUntilRelease decides whether idling stops before or after the optional
            // close, so both orders can be exercised.
            if (! options.vst2IdleUntilRelease)
            {
                vst2Editor->stopIdle();
                out ("vst2: idle stopped");
            }
            if (options.vst2EditorClosed)
            {
                vst2Editor->close();
                out ("vst2: editor closed");
            }
            if (options.vst2IdleUntilRelease)
            {
                vst2Editor->stopIdle();
                out ("vst2: idle stopped");
            }
            // The instance is released first; the editor object goes next while the instance still
            // exists, since its finish destroys the window through it; only then is the instance
            // freed.
            vst2.plugin->release();
            out ("vst2: released");
            vst2Editor.reset(); // the host's window goes (and the editor's thread ends)
            vst2.plugin.reset();
            runEventLoopFor (0.05);
        };
        // The framework's hosting unloads the VST3 file when it shuts down.
        const auto unloadVst3 = [&]
        {
            // The format goes before the framework, and both go only after the VST3 editor and
            // instance are gone in either teardown order.
            format.reset();
            framework.reset();
            out ("vst3: unloaded");
        };
        const auto unloadVst2 = [&]
        {
            vst2Module.unload();
            out ("vst2: unloaded");
        };

        // A box goes with its editor, whatever the host does after it.
        const auto expectBoxesLeft = [&] (int left)
        {
            // Checked only when boxes were requested: one box should remain once the first format
            // has ended, and none once both have.
            if (options.pairBoxes && boxesOnScreen() != left)
                ok = failed ("boxes left on screen: " + juce::String (boxesOnScreen()) + ", expected "
                             + juce::String (left));
        };
        // Both instances are always ended before either module is unloaded, and the modules unload
        // in the same order their formats ended.
        if (options.vst3First)
        {
            endVst3();
            expectBoxesLeft (1);
            endVst2();
            expectBoxesLeft (0);
            unloadVst3();
            unloadVst2();
        }
        else
        {
            endVst2();
            expectBoxesLeft (1);
            endVst3();
            expectBoxesLeft (0);
            unloadVst2();
            unloadVst3();
        }
        // The process exit code is 0 only if every check passed, and 1 otherwise.
        return ok ? 0 : 1;
    }
} // namespace tolvane_host
