#pragma once

#include "dsp/KST_ModulePorts.h"

class KST_ADSR;

// The sub oscillator: four weighted partials following the pitch value and note number.
// Its processing is not built yet: its outputs stay silent.
class KST_UmbraOscillator : public KST_ModulePorts<4, 4, 6>
{
public:
    KST_UmbraOscillator();
    ~KST_UmbraOscillator() override;

    void initialise() override;

    // Envelope 5, whose zero-reset setting the phase reset reads; set by the level manager.
    KST_ADSR* samplerEnvelope = nullptr;
};
