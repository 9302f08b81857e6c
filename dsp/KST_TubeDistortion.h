#pragma once

#include "dsp/KST_ModulePorts.h"

// The tube-distortion stage with its three circuit types.
// Its processing is not built yet: its outputs stay silent.
class KST_TubeDistortion : public KST_ModulePorts<3, 3, 12>
{
public:
    KST_TubeDistortion();
    ~KST_TubeDistortion() override;

    void initialise() override;
};
