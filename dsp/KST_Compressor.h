#pragma once

#include "dsp/KST_ModulePorts.h"

// The compressor of the two paths.
// Its processing is not built yet: its outputs stay silent.
class KST_Compressor : public KST_ModulePorts<4, 3, 13>
{
public:
    KST_Compressor();
    ~KST_Compressor() override;

    void initialise() override;
};
