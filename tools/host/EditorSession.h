#pragma once

#include "HostOptions.h"
#include "XvfbServer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The editor command: the plug-in's editor in a desktop window, as a host shows it.
namespace tolvane_host
{
    // An Xvfb server of our own for a run without a display: started by start(), which sets
    // DISPLAY for this process, and stopped with the object.
    class PrivateDisplay
    {
    public:
        // True when there is a display afterwards (one we found or one we started).
        bool start (juce::String& error);

    private:
        // Not display 0: without a DISPLAY the framework falls back to ":0.0", so other hosts
        // started meanwhile would attach to this server and lose their connection when it stops.
        static constexpr int firstDisplay = 91;

        XvfbServer server;
    };

    // Run the message loop the way a host's event loop does, asleep until a message comes: for
    // that long, or until done() holds (asked every 10 ms; true) or the time is up (false).
    void runEventLoopFor (double seconds);
    bool runEventLoopUntil (const std::function<bool()>& done, double maxSeconds);

    // How many threads of the framework's OpenGL renderer the process runs: one for each copy of
    // the framework (each plug-in file has its own) that draws an editor with OpenGL, and any that
    // the OpenGL driver starts from one (they take its name); none where every editor draws in
    // software. Printed before the editors close.
    int countOpenGLRenderThreads();

    // Opens the editor, runs the message loop for the given time (with the held note played in
    // real time on an audio thread of its own), saves the screenshot and closes the editor before
    // the caller releases the plug-in.
    int runEditor (juce::AudioPluginInstance& plugin, const HostOptions& options);
} // namespace tolvane_host
