#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _XDisplay;

// A VST2 plug-in file as a host loads it (dlopen with RTLD_LOCAL, its VSTPluginMain), its
// instances and an editor in a window of the host's own. Plain C++ on the fst and X headers, so
// that neither reaches a file that includes the framework.
namespace tolvane_host
{
    // A MIDI message at a sample offset of the block it goes with.
    struct Vst2Midi
    {
        int offset = 0;
        unsigned char bytes[3] = {};
    };

    class Vst2Instance;

    class Vst2Module
    {
    public:
        Vst2Module() = default;
        ~Vst2Module();

        bool load (const std::string& path, std::string& error);
        void unload();

        // effOpen'ed, told the rate and block size.
        std::unique_ptr<Vst2Instance> create (double sampleRate, int blockSize, std::string& error);

    private:
        void* library = nullptr;
        void* entry = nullptr;

        Vst2Module (const Vst2Module&) = delete;
        Vst2Module& operator= (const Vst2Module&) = delete;
    };

    class Vst2Instance
    {
    public:
        ~Vst2Instance(); // releases it (effClose) unless release() did

        void setParameter (int index, float value);
        float getParameter (int index) const;

        void start(); // effMainsChanged on
        void stop(); // effMainsChanged off
        // The audio thread's call: the events, then one block into the two output channels.
        void process (const Vst2Midi* events, int numEvents, float* const* outputs, int numSamples);

        std::vector<char> getState();
        void setState (const std::vector<char>& state);

        // The editor, on the calling thread: a top-level X window of the host (on a connection
        // of its own) sized as effEditGetRect says, handed to effEditOpen.
        bool openEditor (int& width, int& height, std::string& error);
        void idleEditor(); // effEditIdle
        void closeEditor(); // effEditClose
        void destroyWindow(); // the host's window goes (after the close, or after the release)

        void release(); // effClose

        // What the plug-in asks of the host about this instance (audioMasterSizeWindow).
        bool resizeWindow (int width, int height);

    private:
        friend class Vst2Module;
        explicit Vst2Instance (void* effect);

        void* effect; // AEffect
        bool released = false;

        // The window is made on the editor's thread and resized from whichever thread the
        // plug-in asks on.
        std::mutex windowLock;
        _XDisplay* display = nullptr;
        unsigned long window = 0;

        Vst2Instance (const Vst2Instance&) = delete;
        Vst2Instance& operator= (const Vst2Instance&) = delete;
    };
} // namespace tolvane_host
