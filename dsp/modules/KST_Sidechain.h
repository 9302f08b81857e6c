#pragma once

#include "dsp/modules/KST_ModulePorts.h"

#include <atomic>

// Scales two audio inputs (0 and 1) by a slow follower of a detector input's level (2).
class KST_Sidechain : public KST_ModulePorts<3, 2, 3>
{
public:
    // The parameters, in the order of the module's rows in the host parameter table.
    enum Parameter
    {
        amountParameter,
        responseParameter,
        onParameter
    };

    enum Input
    {
        audio0Input = 0,
        audio1Input = 1,
        detectorInput = 2
    };
    enum Output
    {
        audio0Output = 0,
        audio1Output = 1
    };

    KST_Sidechain();
    ~KST_Sidechain() override;

    void reset() override;
    float getMeterValue (int which) override;
    void initialise() override;

    float follower = 0.0f;

protected:
    void processStep (int numSamples) override;

private:
    std::atomic<float> publishedFollower { 0.0f };
};
