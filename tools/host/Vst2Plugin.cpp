/*
 * Loads a VST2 shared library, finds its VSTPluginMain and calls it with the host callback to make
 * instances, then forwards every instance call to the plug-in's dispatcher or its function
 * pointers. Vst2Module owns the library handle and entry point; Vst2Instance wraps the returned
 * AEffect and, for the editor, an X window on a connection of its own. The rate and block size are
 * kept process-wide and stored before each entry call, so the callback can answer queries that
 * come before any instance exists. Size-window requests reach the instance through effect->user,
 * and a mutex guards the window because those requests may come from another thread.
 */
#include "Vst2Plugin.h"

#include <pluginterfaces/fst/fst.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace tolvane_host
{
    namespace
    {
        // What the plug-in may ask before the host knows its instance: one rate and block
        // size for the process.
        std::atomic<double> vst2SampleRate { 48000.0 };
        // create overwrites both values before each instance, so the most recent create decides
        // what the callback reports for every instance.
        std::atomic<int> vst2BlockSize { 512 };

        AEffect* asEffect (void* effect)
        {
            return static_cast<AEffect*> (effect);
        }

        // The plug-in's dispatcher takes the AEffect itself as its first argument; arguments a
        // caller leaves out go through as zero or null.
        VstIntPtr dispatch (void* effect, int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                            float opt = 0.0f)
        {
            return asEffect (effect)->dispatcher (asEffect (effect), opcode, index, value, ptr, opt);
        }

        // Only the cases below are answered; any other opcode gets 0.
        VstIntPtr VSTCALLBACK vst2HostCallback (AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr,
                                                float)
        {
            switch (opcode)
            {
                case audioMasterVersion: return 2400;
                case audioMasterGetSampleRate: return (VstIntPtr) vst2SampleRate.load();
                case audioMasterGetBlockSize: return (VstIntPtr) vst2BlockSize.load();
                case audioMasterCanDo:
                    // Only "sizeWindow" is claimed, which matches the audioMasterSizeWindow case;
                    // a null pointer or any other capability string gets 0.
                    return ptr != nullptr && std::string (static_cast<const char*> (ptr)) == "sizeWindow" ? 1 : 0;
                case audioMasterSizeWindow:
                    // user is set in create only after VSTPluginMain has returned, so a resize
                    // asked before that finds null and gets 0; index carries the width and value
                    // the height.
                    if (effect != nullptr && effect->user != nullptr)
                        return static_cast<Vst2Instance*> (effect->user)->resizeWindow (index, (int) value) ? 1 : 0;
                    return 0;
                default: return 0;
            }
        }
    } // namespace

    //==============================================================================
    Vst2Module::~Vst2Module()
    {
        unload();
    }

    bool Vst2Module::load (const std::string& path, std::string& error)
    {
        // RTLD_NOW resolves every symbol now, so an unresolved symbol fails here rather than at
        // some later call; RTLD_LOCAL keeps the library's symbols from the rest of the process.
        library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            error = "cannot load " + path + ": " + dlerror();
            return false;
        }
        entry = dlsym (library, "VSTPluginMain");
        if (entry == nullptr)
        {
            error = path + " exports no VSTPluginMain";
            // Closes the library again, so a failed load leaves the module with neither handle nor
            // entry.
            unload();
            return false;
        }
        return true;
    }

    // A second call, or one before load, finds library null and only clears the fields.
    void Vst2Module::unload()
    {
        if (library != nullptr)
            dlclose (library);
        library = nullptr;
        entry = nullptr;
    }

    std::unique_ptr<Vst2Instance> Vst2Module::create (double sampleRate, int blockSize, std::string& error)
    {
        // Set before the entry call, because the plug-in may ask for them while VSTPluginMain
        // runs.
        vst2SampleRate = sampleRate;
        vst2BlockSize = blockSize;
        using EntryPoint = AEffect* (*) (audioMasterCallback);
        // entry is only non-null after a successful load.
        auto* effect = reinterpret_cast<EntryPoint> (entry) (vst2HostCallback);
        if (effect == nullptr || effect->magic != kEffectMagic)
        {
            error = "VSTPluginMain returned no valid effect";
            return nullptr;
        }
        // A plug-in that fails this check is closed with effClose, so it can free itself before
        // nullptr is returned.
        if (effect->numOutputs != 2 || (effect->flags & effFlagsHasEditor) == 0)
        {
            error = "the VST2 has no editor or not two outputs";
            dispatch (effect, effClose);
            return nullptr;
        }

        // The constructor is private and Vst2Module is a friend, hence new rather than
        // std::make_unique.
        std::unique_ptr<Vst2Instance> instance (new Vst2Instance (effect));
        // Set before effOpen, so size-window requests made while the plug-in opens already reach
        // this instance.
        effect->user = instance.get();
        dispatch (effect, effOpen);
        // The rate travels in the float argument, the block size in value.
        dispatch (effect, effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
        dispatch (effect, effSetBlockSize, 0, blockSize);
        return instance;
    }

    //==============================================================================
    Vst2Instance::Vst2Instance (void* e) : effect (e) {}

    Vst2Instance::~Vst2Instance()
    {
        release();
    }

    void Vst2Instance::setParameter (int index, float value)
    {
        asEffect (effect)->setParameter (asEffect (effect), index, value);
    }

    float Vst2Instance::getParameter (int index) const
    {
        return asEffect (effect)->getParameter (asEffect (effect), index);
    }

    void Vst2Instance::start()
    {
        dispatch (effect, effMainsChanged, 0, 1);
    }

    void Vst2Instance::stop()
    {
        dispatch (effect, effMainsChanged, 0, 0);
    }

    void Vst2Instance::process (const Vst2Midi* events, int numEvents, float* const* outputs, int numSamples)
    {
        constexpr int maxEvents = 4;
        VstMidiEvent midi[maxEvents] {};
        // VstEvents ends in a flexible array: room for the event pointers follows the header.
        alignas (VstEvents) unsigned char storage[sizeof (VstEvents) + maxEvents * sizeof (VstEvent*)] = {};
        auto* list = reinterpret_cast<VstEvents*> (storage);
        // The events go into four slots on the stack, so numEvents is clamped to that.
        list->numEvents = std::min (numEvents, maxEvents);
        for (int i = 0; i < list->numEvents; ++i)
        {
            midi[i].type = kVstMidiType;
            midi[i].byteSize = (int) sizeof (VstMidiEvent);
            // deltaFrames is the sample offset within the block that follows.
            midi[i].deltaFrames = events[i].offset;
            std::copy (events[i].bytes, events[i].bytes + 3, midi[i].midiData);
            list->events[i] = reinterpret_cast<VstEvent*> (&midi[i]);
        }
        // With no events, effProcessEvents is not sent at all.
        if (list->numEvents > 0)
            dispatch (effect, effProcessEvents, 0, 0, list);

        // A single null entry is passed as the input array.
        float* noInputs[1] = { nullptr };
        // create accepted only plug-ins with two outputs, so outputs must hold two channels of
        // numSamples each.
        asEffect (effect)->processReplacing (asEffect (effect), noInputs, const_cast<float**> (outputs), numSamples);
    }

    std::vector<char> Vst2Instance::getState()
    {
        void* data = nullptr;
        // The plug-in writes a pointer to its own buffer into data and returns the size; the bytes
        // are copied into a vector owned by the caller.
        const auto size = dispatch (effect, effGetChunk, 0, 0, &data);
        // No pointer or a non-positive size gives an empty vector.
        if (data == nullptr || size <= 0)
            return {};
        const auto* bytes = static_cast<const char*> (data);
        return std::vector<char> (bytes, bytes + size);
    }

    void Vst2Instance::setState (const std::vector<char>& state)
    {
        dispatch (effect, effSetChunk, 0, (VstIntPtr) state.size(), const_cast<char*> (state.data()));
    }

    bool Vst2Instance::openEditor (int& width, int& height, std::string& error)
    {
        ERect* rect = nullptr;
        // The plug-in writes a pointer to its ERect into rect.
        dispatch (effect, effEditGetRect, 0, 0, &rect);
        // Zero or inverted extents are refused; left 0 and right 640, for instance, gives a width
        // of 640.
        if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top)
        {
            error = "the VST2 gives no editor size";
            return false;
        }
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;

        {
            // resizeWindow may run on another thread while the display and window are set here.
            const std::lock_guard<std::mutex> lock (windowLock);
            display = XOpenDisplay (nullptr);
            if (display == nullptr)
            {
                error = "no display for the VST2's editor";
                return false;
            }
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) width,
                                          (unsigned) height, 0, 0, 0);
            XStoreName (display, window, "Tolvane (VST2)");
            XMapWindow (display, window);
            // XSync waits until the server has made and mapped the window, so it exists before the
            // plug-in is handed its id.
            XSync (display, False);
        }

        // The plug-in reparents its own window into this one.
        dispatch (effect, effEditOpen, 0, 0, reinterpret_cast<void*> ((std::uintptr_t) window));
        return true;
    }

    void Vst2Instance::idleEditor()
    {
        dispatch (effect, effEditIdle);
    }

    void Vst2Instance::closeEditor()
    {
        dispatch (effect, effEditClose);
    }

    void Vst2Instance::destroyWindow()
    {
        const std::lock_guard<std::mutex> lock (windowLock);
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
        display = nullptr;
        window = 0;
    }

    bool Vst2Instance::resizeWindow (int width, int height)
    {
        const std::lock_guard<std::mutex> lock (windowLock);
        // false when no window exists yet or the size is not positive, which the callback reports
        // as 0.
        if (display == nullptr || width <= 0 || height <= 0)
            return false;
        XResizeWindow (display, window, (unsigned) width, (unsigned) height);
        // XFlush sends the request without waiting for the server's reply.
        XFlush (display);
        return true;
    }

    void Vst2Instance::release()
    {
        // The flag keeps effClose to one call when release() runs before the destructor.
        if (released)
            return;
        released = true;
        dispatch (effect, effClose);
    }
} // namespace tolvane_host
