// The tube distortion module: its five types, filters, mix and output volume on both paths.
#include <gtest/gtest.h>

#include "SoundCheck.h"
#include "TestHelpers.h"

#include "core/framework/KST_Connection.h"
#include "dsp/modules/KST_TubeDistortion.h"
#include "test_dsp_rig.h"

#include <cmath>
#include <functional>
#include <vector>

namespace
{
    // The module with both path inputs and a model store whose folder holds no model files.
    struct Fixture
    {
        // The reset comes after every parameter is set, so each test starts from these values:
        // drive and crunch at mid, output at 0, lowcut at 6 and highcut at 20000 (the widest
        // band), both paths fully wet, and bypass at 1, which the bypass test shows is the
        // processing setting.
        explicit Fixture (float rate)
        {
            folder.createDirectory();
            module.prepare (rate, 64.0f);
            set (KST_TubeDistortion::driveParam, 5.0f, 0.5f);
            set (KST_TubeDistortion::crunchParam, 5.0f, 0.5f);
            set (KST_TubeDistortion::outputVolParam, 0.0f, 0.95f);
            set (KST_TubeDistortion::lowcutParam, 6.0f, 0.0f);
            set (KST_TubeDistortion::highcutParam, 20000.0f, 1.0f);
            set (KST_TubeDistortion::drywetCh0Param, 1.0f, 1.0f);
            set (KST_TubeDistortion::drywetCh1Param, 1.0f, 1.0f);
            set (KST_TubeDistortion::bypassParam, 1.0f, 1.0f);
            module.reset();
        }
        ~Fixture() { folder.deleteRecursively(); }

        // Each setting takes both a real and a normalised value, and callers keep the two in step.
        // For example, type t goes with t / 4, so types 0 to 4 map onto 0 to 1.
        void set (int index, float real, float normalised) { module.setParameter (index, real, normalised); }

        // Runs blocks of 64 with both paths fed by signal(i); keeps the last block's outputs and
        // the whole run's.
        void run (int samples, const std::function<float (int)>& signal)
        {
            // Clearing first makes rendered hold only this run, so comparisons never see an
            // earlier run's samples.
            for (auto& r : rendered)
                r.clear();
            for (int start = 0; start < samples; start += 64)
            {
                // The final block can be short. For example, 15000 samples make 234 full blocks
                // (14976 samples) and then one block of 24, which is why lastCount is kept.
                const int n = std::min (64, samples - start);
                for (int i = 0; i < n; ++i)
                {
                    in0.setSample (0, i, signal (start + i));
                    // The oscillator path gets half the sampler path's signal, so the two outputs
                    // differ and a mix-up between them would show.
                    in1.setSample (0, i, 0.5f * signal (start + i));
                }
                // Only a planned fixture calls plan before step; a fixture left unplanned never
                // does.
                if (planned)
                    module.plan (n, ~0u);
                module.step (n);
                for (int o = 0; o < 2; ++o)
                    for (int i = 0; i < n; ++i)
                    {
                        // last and lastIn are overwritten block by block, so only their first
                        // lastCount entries belong to the final block.
                        last[o][i] = module.getOutputBuffer (o)->getSample (0, i);
                        rendered[o].push_back (last[o][i]);
                        lastIn[o][i] = o == 0 ? in0.getSample (0, i) : in1.getSample (0, i);
                        // Inside this void function, a failed ASSERT returns from run at the first
                        // non-finite sample and leaves the later blocks unrendered.
                        ASSERT_TRUE (std::isfinite (last[o][i])) << start + i;
                    }
                lastCount = n;
            }
        }

        // Members are built in declaration order. folder must exist before the store's lambda can
        // return it, the store before the module, and the rig before in0 and in1 are wired from
        // it.
        juce::File folder = tolvane_test::newScratchFolder ("tolvane-nomodels-");
        TriodeModelStore store { [this] { return folder; } };
        KST_TubeDistortion module { store };
        tolvane_test::DspRig rig;
        KST_AudioBuffer& in0 = rig.wire (module, KST_TubeDistortion::samplerPathInput);
        KST_AudioBuffer& in1 = rig.wire (module, KST_TubeDistortion::oscillatorPathInput);
        // Planned as the engine plans a block, so that the module takes its shortcuts.
        bool planned = false;
        float last[2][64] {}, lastIn[2][64] {};
        std::vector<float> rendered[2];
        int lastCount = 0;
    };

    // At 0.031 radians per sample the tone is about 217.6 Hz at 44100 and 236.8 Hz at 48000, with
    // a peak of 0.4.
    float distortionTone (int i)
    {
        return 0.4f * (float) std::sin (i * 0.031);
    }
}

// Only outputs 0 and 1 exist. Wiring input 2 still leaves getInputBuffer (2) null, and meter id 3
// reads zero.
TEST (TubeDistortionModule, PortsAndMeterId)
{
    Fixture f (44100.0f);
    EXPECT_EQ (f.module.typeId, 9);
    EXPECT_EQ (f.module.name, "TubeDistortion");
    EXPECT_NE (f.module.getOutputBuffer (1), nullptr);
    EXPECT_EQ (f.module.getOutputBuffer (2), nullptr);
    f.rig.wire (f.module, 2);
    EXPECT_EQ (f.module.getInputBuffer (2), nullptr);
    EXPECT_EQ (f.module.getMeterValue (3), 0.0f);
}

TEST (TubeDistortionModule, NoneOrBypassSettlesAtTheDryInput)
{
    struct Case
    {
        float type;
        float bypass;
    };
    // Type 4 with bypass at 1, and types 0 to 3 with bypass at 0, must all end, after one second,
    // within 2e-3 of each path's own input.
    for (const auto c :
         { Case { 4.0f, 1.0f }, Case { 0.0f, 0.0f }, Case { 1.0f, 0.0f }, Case { 2.0f, 0.0f }, Case { 3.0f, 0.0f } })
    {
        Fixture f (48000.0f);
        f.set (KST_TubeDistortion::typeParam, c.type, c.type / 4.0f);
        f.set (KST_TubeDistortion::bypassParam, c.bypass, c.bypass);
        f.run (48000, distortionTone);
        for (int o = 0; o < 2; ++o)
            for (int i = 0; i < f.lastCount; ++i)
                ASSERT_NEAR (f.last[o][i], f.lastIn[o][i], 2e-3) << c.type << " " << o;
    }
}

TEST (TubeDistortionModule, OutputVolumeAtMinus100SilencesTheWetPart)
{
    // The mix is fully wet, so no dry part is left, and the last block must be zero to within
    // 1e-6.
    for (const float type : { 0.0f, 1.0f, 2.0f })
    {
        Fixture f (44100.0f);
        f.set (KST_TubeDistortion::typeParam, type, type / 4.0f);
        f.set (KST_TubeDistortion::outputVolParam, -100.0f, 0.0f);
        f.run (44100, distortionTone);
        for (int o = 0; o < 2; ++o)
            for (int i = 0; i < f.lastCount; ++i)
                ASSERT_NEAR (f.last[o][i], 0.0f, 1e-6) << type;
    }
}

// The three circuits that need no model each sound, each in its own way (and unlike the dry
// tone, which "None" passes).
TEST (TubeDistortionModule, EveryTypeSoundsExceptATubeWithoutModels)
{
    // renders keeps only the types that sound. Each new render is compared against every render
    // kept before it.
    std::vector<std::vector<float>> renders;
    for (const float type : { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f })
    {
        Fixture f (44100.0f);
        f.set (KST_TubeDistortion::typeParam, type, type / 4.0f);
        f.run (22050, distortionTone);
        float peak = 0.0f;
        for (int i = 0; i < f.lastCount; ++i)
            peak = std::max (peak, std::abs (f.last[0][i]));
        // With no model files in the folder, type 3 must be exactly silent, so it is skipped in
        // the sound and difference checks.
        if (type == 3.0f)
        {
            EXPECT_EQ (peak, 0.0f);
            continue;
        }
        EXPECT_TRUE (tolvane_test::hasSound (f.rendered[0], 44100.0)) << type;
        for (size_t other = 0; other < renders.size(); ++other)
            EXPECT_TRUE (tolvane_test::soundsDifferent (f.rendered[0], renders[other], 44100.0))
                << "type " << type << " and render " << other;
        renders.push_back (f.rendered[0]);
    }
}

// A tone that stops and starts again: the gains move from the reset on, the paths' filters ring
// out into exact zeros and come back to work. Planned, the module must render exactly what it
// renders in the reference mode.
TEST (TubeDistortionModule, ItsShortcutsChangeNoSample)
{
    // The tone plays for 3000 samples and then rests for 3000. Over 15000 samples this gives five
    // segments, with sound in the first, third and fifth.
    const auto broken = [] (int i) { return (i / 3000) % 2 == 0 ? distortionTone (i) : 0.0f; };
    // Type 3 is left out because, without models, it gives no sound for the hasSound check.
    for (const float type : { 0.0f, 1.0f, 2.0f, 4.0f })
    {
        SCOPED_TRACE (type);
        // The two fixtures differ only in planned versus referenceMode, and both are fed the same
        // signal.
        Fixture planned (48000.0f), reference (48000.0f);
        planned.planned = true;
        reference.module.referenceMode = true;
        for (auto* f : { &planned, &reference })
        {
            f->set (KST_TubeDistortion::typeParam, type, type / 4.0f);
            f->run (15000, broken);
        }
        for (int o = 0; o < 2; ++o)
        {
            ASSERT_EQ (planned.rendered[o].size(), reference.rendered[o].size());
            for (size_t i = 0; i < planned.rendered[o].size(); ++i)
                ASSERT_EQ (planned.rendered[o][i], reference.rendered[o][i]) << "output " << o << " sample " << i;
            EXPECT_TRUE (tolvane_test::hasSound (reference.rendered[o], 48000.0)) << o;
        }
    }
}

TEST (TubeDistortionModule, NoNaNOverASweepOfEveryParameter)
{
    // 3 rates, 5 types and 5 steps make 75 runs of 1024 samples each.
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
        for (int type = 0; type <= 4; ++type)
        {
            Fixture f (rate);
            f.set (KST_TubeDistortion::typeParam, (float) type, (float) type / 4.0f);
            for (int step = 0; step <= 4; ++step)
            {
                const float t = (float) step / 4.0f;
                f.set (KST_TubeDistortion::driveParam, 10.0f * t, t);
                f.set (KST_TubeDistortion::crunchParam, 10.0f * (1.0f - t), 1.0f - t);
                f.set (KST_TubeDistortion::outputVolParam, -60.0f + 63.0f * t, t);
                // Lowcut rises while highcut falls. They meet at 10003 at t = 0.5, and at t = 1
                // they are inverted, with lowcut at 20000 above highcut at 6.
                f.set (KST_TubeDistortion::lowcutParam, 6.0f + 19994.0f * t, t);
                f.set (KST_TubeDistortion::highcutParam, 20000.0f - 19994.0f * t, 1.0f - t);
                f.set (KST_TubeDistortion::drywetCh0Param, t, t);
                f.set (KST_TubeDistortion::drywetCh1Param, 1.0f - t, 1.0f - t);
                // Every 97th sample is three times the 0.9 level, so peaks reach past ±1.
                f.run (1024, [] (int i) { return (i % 97 == 0 ? 3.0f : 0.9f) * (float) std::sin (i * 0.2); });
                EXPECT_TRUE (std::isfinite (f.module.getMeterValue (KST_MeterId::tubeDistortionLevel)));
            }
        }
}

TEST (TubeDistortionModule, MeterFollowsTheSignalAndDecaysInSilence)
{
    Fixture f (44100.0f);
    f.run (44100, distortionTone);
    const auto loud = f.module.getMeterValue (KST_MeterId::tubeDistortionLevel);
    EXPECT_GT (loud, 0.01f);
    // 1 % per block: after 300 silent blocks about 0.99^300 = 5 % is left.
    f.run (300 * 64, [] (int) { return 0.0f; });
    const auto quiet = f.module.getMeterValue (KST_MeterId::tubeDistortionLevel);
    // The bounds of 3 % and 7 % bracket 0.99^300, which is about 0.049.
    EXPECT_LT (quiet, 0.07f * loud);
    EXPECT_GT (quiet, 0.03f * loud);
}
