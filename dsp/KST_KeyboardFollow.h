#pragma once

#include "dsp/KST_ModulePorts.h"

// Turns note events into the voice's control signals: gate code, pitch value, delayed gate code and note number.
// Its processing is not built yet: its outputs stay silent.
class KST_KeyboardFollow : public KST_ModulePorts<0, 5, 9>
{
public:
    KST_KeyboardFollow();
    ~KST_KeyboardFollow() override;

    void initialise() override;
};
