#pragma once

#include "dsp/modules/KST_ModulePorts.h"

// A factory type outside the voice: sums its two inputs and writes nothing, so its outputs
// stay silent.
class KST_SimpleFilter : public KST_ModulePorts<2, 2, 1>
{
public:
    KST_SimpleFilter();
    ~KST_SimpleFilter() override;

    void initialise() override;

protected:
    void processStep (int numSamples) override;
};
