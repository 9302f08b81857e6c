#pragma once

#include "dsp/KST_ModulePorts.h"

// The ladder filter that processes the sampler and oscillator paths side by side.
// It declares three outputs but has buffers for outputs 0 and 1 only, and does not keep input 2.
// Its processing is not built yet: its outputs stay silent.
class KST_AnalogFilter : public KST_ModulePorts<8, 2, 9>
{
public:
    KST_AnalogFilter();
    ~KST_AnalogFilter() override;

    void connectInput (KST_Connection* connection) override;
    void initialise() override;
};
