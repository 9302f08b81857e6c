// The sample player's audio-thread side: retriggers (with their crossfade) and loop rebuilds
// after parameter changes allocate and free nothing.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "test_dsp_sampler_fixture.h"

#include <cmath>

using allocation_test::AllocationCounter;

// Loop on with a crossfade amount of 1 is set before a 20-second stereo sine is assigned, and 4096
// samples run first, so setup allocations fall outside the count.
TEST (SamplerAllocations, RetriggersAndLoopRebuildsAllocateNothing)
{
#if ! TOLVANE_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs the C library's allocator";
#else
    using namespace sampler_test;
    Player p;
    p.setSwitch (KST_Sampler::loopOnParam, true);
    p.setNormalised (KST_Sampler::loopStartParam, 0.1f);
    p.setNormalised (KST_Sampler::loopEndParam, 0.9f);
    p.setNormalised (KST_Sampler::crossFadeAmountParam, 1.0f);

    std::vector<float> data (48000 * 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = std::sin (0.01f * (float) i);
    auto sample = makeSample ({ data, data });
    p.sampler.setSample (sample.get());
    p.run (4096, true);

    long allocations = 0, releases = 0;
    {
        // Only allocations and releases made while the counter lives in this scope are counted.
        AllocationCounter counter;
        for (int k = 0; k < 200; ++k)
        {
            // Both changes force a loop rebuild on every block, and a gate start every 8 samples
            // retriggers eight times per block.
            p.setNormalised (KST_Sampler::crossFadeAmountParam, 0.2f + 0.004f * (float) k);
            p.setNormalised (KST_Sampler::loopEndParam, 0.5f + 0.002f * (float) k);
            for (int i = 0; i < 64; ++i)
            {
                p.feeds[KST_Sampler::pitchInput][i] = 0.0f;
                p.feeds[KST_Sampler::delayedGateInput][i] = (float) (i % 8 == 0 ? kst::gateStart : kst::gateHeld);
            }
            p.sampler.process (64);
        }
        allocations = counter.allocations();
        releases = counter.releases();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (releases, 0);
    EXPECT_EQ (p.sampler.retriggerLength, 256);
    // Clearing the sample writes its crossfade regions back before the sample is destroyed.
    p.sampler.clearSample();
#endif
}
