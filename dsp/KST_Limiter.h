#pragma once

#include "dsp/KST_ModulePorts.h"

// Look-ahead limiter with a stereo widener after it.
// Its processing is not built yet: its outputs stay silent.
class KST_Limiter : public KST_ModulePorts<5, 4, 7>
{
public:
    KST_Limiter();
    ~KST_Limiter() override;

    void initialise() override;

    // When false the widener is skipped; the level manager clears it on the sampler-path limiter.
    bool widenerEnabled = true;
};
