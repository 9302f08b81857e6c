#pragma once

#include "dsp/blocks/KST_Biquad.h"
#include "dsp/modules/KST_ModulePorts.h"

// Two-band cut equaliser: per channel a low-pass at the high cut, then a high-pass at the
// low cut.
class KST_Eq : public KST_ModulePorts<2, 2, 2>
{
public:
    // The parameters, in the order of the module's rows in the host parameter table.
    enum Parameter
    {
        lowCutParameter,
        highCutParameter
    };

    enum Input
    {
        channel0Input = 0,
        channel1Input = 1
    };
    enum Output
    {
        channel0Output = 0,
        channel1Output = 1
    };

    KST_Eq();
    ~KST_Eq() override;

    void reset() override;
    void initialise() override;

    // LP0, HP0 (channel 0), LP1, HP1 (channel 1).
    BiquadSection sections[4];

protected:
    // Pulls the inputs.
    void onBeginStep (int numSamples) override;
    // At rest a step changes nothing: silent inputs through sections that hold only zeros
    // give silent outputs, so the step only clears them.
    bool isAtRest (int numSamples) noexcept override;
    void rest (int numSamples) override;
    void processStep (int numSamples) override;
};
