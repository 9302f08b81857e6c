/*
 * Runs the editor command's session: it opens the plug-in's editor in a plain desktop window, or
 * keeps it closed. It can drive the plug-in from an AudioThread that plays a held note or silence
 * in real time. It runs the message loop as a host does for the given time, then reports the
 * editor's size, the OpenGL render threads and the screenshot. Teardown has a fixed order: the
 * audio thread is joined and the plug-in's resources are released, then the editor is hidden,
 * removed and deleted. The two event-loop helpers rely on a framework timer, because each dispatch
 * step blocks until some message arrives. PrivateDisplay::start sets DISPLAY for the process only
 * when none is set.
 */
#include "EditorSession.h"

#include "HostOutput.h"
#include "X11Capture.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace juce
{
    // The framework's own message-queue step on Linux: with false it waits for a message.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace tolvane_host
{
    // Runs the message loop for that long the way a host's event loop does, asleep until a
    // message comes. (The framework's loop with a time-out sleeps a millisecond at a time:
    // a thousand wake-ups a second of the host's own, which would hide what the editor
    // costs.)
    void runEventLoopFor (double seconds)
    {
        // The blocking dispatch step returns only when a message comes, so the loop needs a
        // message of its own at the deadline: this timer's callback is that message, and it sets
        // reached.
        struct Deadline final : juce::Timer
        {
            bool reached = false;
            void timerCallback() override
            {
                reached = true;
                // Stopped at once, so the deadline fires once and posts no further wake-ups.
                stopTimer();
            }
        } deadline;

        // Milliseconds, at least 1: 2.5 s gives 2500 ms, and 0.0004 s gives 0 ms, which is raised
        // to 1 ms.
        deadline.startTimer (juce::jmax (1, (int) (seconds * 1000.0)));
        while (! deadline.reached)
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    // Polls done() from a 10 ms timer on the message thread, so done() runs between messages. It
    // returns done()'s value from the last tick. That value is true when it held before or at the
    // time-out tick, and false when time ran out first.
    bool runEventLoopUntil (const std::function<bool()>& done, double maxSeconds)
    {
        struct Watch final : juce::Timer
        {
            Watch (const std::function<bool()>& d, double seconds)
                : done (d), end (juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0)
            {
            }

            // done() is asked before the clock is checked, so a condition that holds on the very
            // tick the time runs out still counts as held.
            void timerCallback() override
            {
                held = done();
                if (held || juce::Time::getMillisecondCounterHiRes() >= end)
                {
                    ended = true;
                    stopTimer();
                }
            }

            // A reference to the caller's function; this is valid because the Watch lives only for
            // this call.
            const std::function<bool()>& done;
            // An absolute point on the high-resolution millisecond counter, fixed when the Watch
            // is made.
            const double end;
            bool held = false, ended = false;
        } watch (done, maxSeconds);

        watch.startTimer (10);
        while (! watch.ended)
            juce::dispatchNextMessageOnSystemQueue (false);
        return watch.held;
    }

    namespace
    {
        // Plays one held note through the plug-in in real time, block by block, as a host's audio
        // callback does.
        class AudioThread
        {
        public:
            // Keeps references to the plug-in and the options, so both must outlive this object;
            // runEditor makes it on its stack after both exist.
            AudioThread (juce::AudioPluginInstance& p, const HostOptions& o) : plugin (p), options (o) {}

            // Joins the thread if it still runs, so it never calls processBlock on a plug-in that
            // the caller has gone on to release.
            ~AudioThread() { stop(); }

            void start()
            {
                // prepareToPlay runs before the thread exists, so the first processBlock always
                // finds a prepared plug-in.
                plugin.prepareToPlay (options.sampleRate, options.blockSize);
                worker = std::thread ([this] { run(); });
            }

            void stop()
            {
                // Does nothing when start() never ran or stop() already ran: the join makes the
                // thread unjoinable. releaseResources therefore runs only once, and only after a
                // prepareToPlay.
                if (! worker.joinable())
                    return;
                running.store (false);
                worker.join();
                plugin.releaseResources();
            }

        private:
            void run()
            {
                // One buffer serves as both input and output, so it gets the larger channel count:
                // a 0-in, 2-out instrument gets 2 channels.
                const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
                juce::AudioBuffer<float> block (channels, options.blockSize);
                juce::MidiBuffer midi;
                // The real-time length of one block: 512 samples at 48000 Hz is about 10.67 ms.
                const auto period = std::chrono::duration<double> (options.blockSize / options.sampleRate);
                // Deadlines are absolute. Each one advances by exactly one period, however long
                // processBlock took, so timing errors do not pile up. After a slow block,
                // sleep_until returns at once and the next blocks catch up.
                auto next = std::chrono::steady_clock::now();
                bool noteSent = false;

                while (running.load())
                {
                    block.clear();
                    midi.clear();
                    // The note-on goes only into the first block, at sample offset 0, with
                    // velocity 100. Every later block carries no MIDI, so the note is held.
                    if (! noteSent && options.heldNote >= 0)
                    {
                        midi.addEvent (juce::MidiMessage::noteOn (1, options.heldNote, (juce::uint8) 100), 0);
                        noteSent = true;
                    }
                    plugin.processBlock (block, midi);
                    next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                    std::this_thread::sleep_until (next);
                }

                // The note ends before the plug-in stops.
                if (noteSent)
                {
                    // This runs once, after stop() cleared running: one more block delivers the
                    // note-off before stop() joins and releases resources.
                    block.clear();
                    midi.clear();
                    midi.addEvent (juce::MidiMessage::noteOff (1, options.heldNote), 0);
                    plugin.processBlock (block, midi);
                }
            }

            juce::AudioPluginInstance& plugin;
            const HostOptions& options;
            // Starts true so the loop runs as soon as the thread starts; stop() clears it, and the
            // loop sees this at its next block.
            std::atomic<bool> running { true };
            std::thread worker;
        };

        // Reads the window's pixels from the X server by its native handle. It copies them into an
        // RGB image while counting the distinct ARGB values, and writes a PNG relative to the
        // working directory. It returns true with summary set, or false with error set.
        bool saveScreenshot (juce::Component& window, const juce::String& path, juce::String& summary,
                             juce::String& error)
        {
            // The peer is null while the component is not on the desktop, and then there is
            // nothing to capture.
            auto* peer = window.getPeer();
            CapturedImage captured;
            if (peer == nullptr
                || ! captureX11Window ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), captured))
            {
                error = "cannot read the window's contents";
                return false;
            }

            // RGB has no alpha, but the colour count below uses the full 32-bit captured value.
            juce::Image image (juce::Image::RGB, captured.width, captured.height, false);
            std::set<std::uint32_t> colours;
            {
                const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
                for (int y = 0; y < captured.height; ++y)
                    for (int x = 0; x < captured.width; ++x)
                    {
                        // Row-major index computed in size_t, so a large width times height does
                        // not overflow int.
                        const auto argb = captured.argb[(size_t) y * (size_t) captured.width + (size_t) x];
                        colours.insert (argb);
                        pixels.setPixelColour (x, y, juce::Colour (argb));
                    }
            }

            const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
            // The old file is deleted first: a FileOutputStream on an existing file writes at its
            // end, which would leave the old PNG's bytes in front.
            file.deleteFile();
            juce::FileOutputStream stream (file);
            if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
            {
                error = "cannot write " + file.getFullPathName();
                return false;
            }

            // For example: "/tmp/editor.png (800 x 600, 1234 colours)".
            summary = file.getFullPathName() + " (" + juce::String (captured.width) + " x "
                      + juce::String (captured.height) + ", " + juce::String ((int) colours.size()) + " colours)";
            return true;
        }
    }

    // Each directory under /proc/self/task is one thread of this process, and its comm file holds
    // the thread's name plus a newline. The name is trimmed and compared exactly, so only threads
    // named exactly "OpenGL Renderer" count.
    int countOpenGLRenderThreads()
    {
        int count = 0;
        for (const auto& entry :
             juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
            count += entry.getFile().getChildFile ("comm").loadFileAsString().trim() == "OpenGL Renderer" ? 1 : 0;
        return count;
    }

    //==============================================================================
    bool PrivateDisplay::start (juce::String& error)
    {
        // An existing DISPLAY is used as it is, and no server is started.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            return true;
        if (! server.start (firstDisplay))
        {
            error = "Xvfb did not start (is it installed? apt-get install xvfb)";
            return false;
        }
        // The value is overwritten, so every later X connection in this process goes to the
        // private server.
        setenv ("DISPLAY", server.display().c_str(), 1);
        return true;
    }

    //==============================================================================
    int runEditor (juce::AudioPluginInstance& plugin, const HostOptions& options)
    {
        if (! plugin.hasEditor())
            return fail ("the plug-in has no editor");

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        if (options.editorWindowOpen)
        {
            // Ownership of the new editor passes to the unique_ptr, which deletes it during
            // teardown below.
            editor.reset (plugin.createEditorIfNeeded());
            if (editor == nullptr)
                return fail ("the plug-in made no editor");

            // A plain desktop window holding the editor, as a host's plug-in window does.
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            editor->setVisible (true);
            out ("editor: opened");
        }
        else
        {
            out ("editor: kept closed");
        }

        // Made even when no audio is wanted; if start() is never called, its stop() and destructor
        // do nothing.
        AudioThread audio (plugin, options);
        // A held note takes precedence: --audio running only matters when no note is given.
        if (options.heldNote >= 0)
        {
            audio.start();
            out ("note: " + juce::String (options.heldNote) + " held");
        }
        else if (options.editorAudioRunning)
        {
            audio.start();
            out ("audio: silence processed");
        }

        // Blocks for the whole session while the audio thread, if started, processes blocks
        // alongside.
        runEventLoopFor (options.editorSeconds);

        int result = 0;
        if (editor != nullptr)
        {
            out ("editor size: " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()));
            // Counted while the editor is still open, since its renderer may stop once the editor
            // closes.
            out ("OpenGL render threads: " + juce::String (countOpenGLRenderThreads()));

            if (options.screenshotFile.isNotEmpty())
            {
                juce::String summary, error;
                if (saveScreenshot (*editor, options.screenshotFile, summary, error))
                    out ("screenshot: " + summary);
                else
                    result = fail (error);
            }
        }
        else if (options.screenshotFile.isNotEmpty())
        {
            // A failed screenshot sets the result but does not return early, so teardown still
            // runs.
            result = fail ("no window to take a screenshot of: the editor was kept closed");
        }

        // The audio thread is stopped before the editor closes; the note-off goes through and
        // releaseResources runs here.
        audio.stop();

        if (editor != nullptr)
        {
            // The editor goes first, while the plug-in is still there.
            editor->setVisible (false);
            editor->removeFromDesktop();
            editor.reset();
            // Lets the messages left behind by the removed window be handled for 50 ms before
            // returning, so none are still pending when the caller releases the plug-in.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            out ("editor: closed");
        }
        return result;
    }
} // namespace tolvane_host
