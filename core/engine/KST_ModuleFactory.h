#pragma once

#include "core/framework/KST_Level.h"

#include <juce_events/juce_events.h>

// Makes the engine's modules by type number. A process-wide instance, created on first use
// under a lock and deleted when the framework shuts down.
class KST_ModuleFactory : public KST_ModuleCreator,
                          public juce::DeletedAtShutdown
{
public:
    static constexpr int numModuleTypes = 16;

    KST_ModuleFactory() = default;
    ~KST_ModuleFactory() override;

    // A new module owned by the caller, initialised; null for a type outside 0 to 15.
    KST_Module_DSP* createModule (int type) override;

    JUCE_DECLARE_SINGLETON (KST_ModuleFactory, false)
};
