#pragma once

#include "dsp/KST_ModulePorts.h"

// Shapes the three sound sources as separate channels with level, mute and envelope.
// Its processing is not built yet: its outputs stay silent.
class KST_Mixer : public KST_ModulePorts<10, 8, 8>
{
public:
    KST_Mixer();
    ~KST_Mixer() override;

    void initialise() override;
};
