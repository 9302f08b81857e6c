#pragma once

#include "dsp/modules/KST_ModulePorts.h"

#include <array>
#include <atomic>

// An amplifier of two audio inputs (1 and 2) by a control input (0).
class KST_Vca : public KST_ModulePorts<3, 2, 1>
{
public:
    // The parameters, in the order of the module's rows in the host parameter table.
    enum Parameter
    {
        levelParameter
    };

    enum Input
    {
        controlInput = 0,
        audio0Input = 1,
        audio1Input = 2
    };
    enum Output
    {
        audio0Output = 0,
        audio1Output = 1
    };

    KST_Vca();
    ~KST_Vca() override;

    void reset() override;
    float getMeterValue (int which) override;
    void initialise() override;

    // RMS of outputs 0 and 1, measured before each step overwrites them: one step behind.
    std::array<std::atomic<float>, 2> meters {};

protected:
    void processStep (int numSamples) override;
};
