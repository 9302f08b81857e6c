#pragma once

#include "dsp/KST_ModulePorts.h"

class KST_ADSR;

// The sample player, started by the delayed gate code.
// Its processing is not built yet: its outputs stay silent.
class KST_Sampler : public KST_ModulePorts<3, 2, 17>
{
public:
    KST_Sampler();
    ~KST_Sampler() override;

    void initialise() override;

    // The envelope whose retrigger level starts a retrigger crossfade; set by the level manager.
    KST_ADSR* samplerEnvelope = nullptr;
};
