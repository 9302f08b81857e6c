#pragma once

#include "dsp/KST_ModulePorts.h"

// Two-band cut equaliser: a low-pass and a high-pass per channel.
// Its processing is not built yet: its outputs stay silent.
class KST_Eq : public KST_ModulePorts<2, 2, 2>
{
public:
    KST_Eq();
    ~KST_Eq() override;

    void initialise() override;
};
