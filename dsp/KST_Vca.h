#pragma once

#include "dsp/KST_ModulePorts.h"

// An amplifier of two audio inputs by a control input.
// Its processing is not built yet: its outputs stay silent.
class KST_Vca : public KST_ModulePorts<3, 2, 1>
{
public:
    KST_Vca();
    ~KST_Vca() override;

    void initialise() override;
};
