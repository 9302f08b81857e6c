#pragma once

#include "dsp/modules/KST_ModulePorts.h"

// A factory type outside the voice: follows the pitch value on input 0 with a frequency factor
// (parameter 0) but only advances its phase; its outputs are never written and stay silent.
class KST_SineOscillator : public KST_ModulePorts<2, 2, 2>
{
public:
    enum Input
    {
        pitchInput = 0
    };

    KST_SineOscillator();
    ~KST_SineOscillator() override;

    void initialise() override;

    float phase = 0.0f; // radians

protected:
    void processStep (int numSamples) override;
};
