#pragma once

#include "dsp/KST_ModulePorts.h"

// The output stage: renders the voice's stereo pair into the processor's buffer.
class KST_Output : public KST_ModulePorts<2, 0, 1>
{
public:
    KST_Output();
    ~KST_Output() override;

    // The voice's processing is not built yet, so the output stage renders silence.
    void renderOutput (KST_AudioBuffer& destination, int numSamples) override;
    void initialise() override;
};
