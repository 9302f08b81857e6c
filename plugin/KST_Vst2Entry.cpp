// The VST2 entry point: the framework's, with steps of ours before the framework handles a host
// closing an editor or releasing an instance. Compiled into the VST2 file only, which renames
// the framework's entry point for it and makes "main" (the entry point's other name) this one
// too.
#include "plugin/KST_PluginEntry.h"

#include <pluginterfaces/fst/fst.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

extern "C" AEffect* KST_FrameworkVSTPluginMain (audioMasterCallback host);

namespace
{
    // The framework's dispatcher, one function for every instance. Hosts call the dispatcher on
    // their audio thread too (events): it costs an atomic read there.
    std::atomic<AEffectDispatcherProc> frameworkDispatcher { nullptr };

    // The instances whose editor the host has opened and not closed. Only the editor's calls and
    // the release touch it, never the audio thread's.
    std::mutex openEditorsLock;
    std::vector<AEffect*> openEditors;

    void rememberEditor (AEffect* effect)
    {
        const std::lock_guard<std::mutex> lock (openEditorsLock);
        if (std::find (openEditors.begin(), openEditors.end(), effect) == openEditors.end())
            openEditors.push_back (effect);
    }

    // Whether it was open.
    bool forgetEditor (AEffect* effect)
    {
        const std::lock_guard<std::mutex> lock (openEditorsLock);
        const auto found = std::find (openEditors.begin(), openEditors.end(), effect);
        if (found == openEditors.end())
            return false;
        openEditors.erase (found);
        return true;
    }

    t_fstPtrInt dispatchToFramework (AEffect* effect, int opcode, int index, t_fstPtrInt value, void* const ptr,
                                     float opt)
    {
        const auto framework = frameworkDispatcher.load (std::memory_order_acquire);
        switch (opcode)
        {
            case effEditOpen:
            {
                const auto opened = framework (effect, opcode, index, value, ptr, opt);
                if (opened != 0)
                    rememberEditor (effect);
                return opened;
            }
            case effEditClose:
                forgetEditor (effect);
                KST_EndModalStatesBeforeAnEditorCloses();
                break;
            case effClose:
                // Released with its editor open: the editor is closed first, as the host would
                // have closed it. The framework's release deletes an open editor while its message
                // loop moves to a thread of its own, which then draws what is left of the editor
                // beside the host's thread; on another thread than the editor's, it waits for
                // ever for the editor's thread, which the host no longer runs.
                if (forgetEditor (effect))
                {
                    KST_TakeTheEditorOverForItsRelease();
                    KST_EndModalStatesBeforeAnEditorCloses();
                    framework (effect, effEditClose, 0, 0, nullptr, 0.0f);
                }
                break;
            default: break;
        }
        return framework (effect, opcode, index, value, ptr, opt);
    }
}

extern "C" __attribute__ ((visibility ("default"))) AEffect* VSTPluginMain (audioMasterCallback host)
{
    auto* effect = KST_FrameworkVSTPluginMain (host);
    if (effect != nullptr && effect->dispatcher != dispatchToFramework)
    {
        frameworkDispatcher.store (effect->dispatcher, std::memory_order_release);
        effect->dispatcher = dispatchToFramework;
    }
    return effect;
}
