#pragma once

#include "dsp/KST_ModulePorts.h"

class KST_ADSR;

// The analog-style oscillator of the synth path.
// Its processing is not built yet: its outputs stay silent.
class KST_AnalogOscillator : public KST_ModulePorts<3, 2, 9>
{
public:
    KST_AnalogOscillator();
    ~KST_AnalogOscillator() override;

    void initialise() override;

    // Envelope 5, whose zero-reset setting the phase reset reads; set by the level manager.
    KST_ADSR* zeroResetEnvelope = nullptr;
};
