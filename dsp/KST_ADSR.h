#pragma once

#include "dsp/KST_ModulePorts.h"

#include <atomic>

// Envelope generator driven by the gate code on input 0; output 0 the envelope, output 1 its companion signal.
// Its processing is not built yet: its outputs stay silent.
class KST_ADSR : public KST_ModulePorts<1, 2, 6>
{
public:
    KST_ADSR();
    ~KST_ADSR() override;

    void initialise() override;

    // Selects the sampler-envelope form of the companion signal; set by the level manager.
    std::atomic<bool> isSamplerEnvelope { false };
};
