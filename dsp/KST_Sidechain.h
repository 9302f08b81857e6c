#pragma once

#include "dsp/KST_ModulePorts.h"

// Scales two audio inputs by a follower of a detector input.
// Its processing is not built yet: its outputs stay silent.
class KST_Sidechain : public KST_ModulePorts<3, 2, 3>
{
public:
    KST_Sidechain();
    ~KST_Sidechain() override;

    void initialise() override;
};
