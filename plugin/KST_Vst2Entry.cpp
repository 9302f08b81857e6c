// The VST2 entry point: the framework's, with one step of ours before the framework handles a
// host closing an editor. Compiled into the VST2 file only, which renames the framework's
// entry point for it and makes "main" (the entry point's other name) this one too.
#include "plugin/KST_PluginEntry.h"

#include <pluginterfaces/fst/fst.h>

#include <atomic>

extern "C" AEffect* KST_FrameworkVSTPluginMain (audioMasterCallback host);

namespace
{
    // The framework's dispatcher, one function for every instance. Hosts call the dispatcher on
    // their audio thread too (events): it costs an atomic read there.
    std::atomic<AEffectDispatcherProc> frameworkDispatcher { nullptr };

    t_fstPtrInt dispatchToFramework (AEffect* effect, int opcode, int index, t_fstPtrInt value, void* const ptr,
                                     float opt)
    {
        if (opcode == effEditClose)
            KST_EndModalStatesBeforeAnEditorCloses();
        return frameworkDispatcher.load (std::memory_order_acquire) (effect, opcode, index, value, ptr, opt);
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
