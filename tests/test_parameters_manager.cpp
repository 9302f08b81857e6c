// The parameter manager on a fake processor: creation, lookup, pair clamping, pending values
// and the loop-order correction.
#include "test_parameters_fakes.h"

#include "core/framework/KST_ParameterDefinitionRanges.h"

#include <gtest/gtest.h>

#include <limits>

using namespace KST_ParameterIndex;

using params_test::ParameterRig;

namespace
{
    // Aliases for the sampler's region. The link is the loop-on switch. Start, end, loop start and
    // loop end are pair parameters, each clamped against partners that depend on the link.
    constexpr int regionLink = sampler1LoopOn, regionStart = sampler1Start, regionEnd = sampler1End,
                  regionLoopStart = sampler1LoopStart, regionLoopEnd = sampler1LoopEnd;

    // Puts the region values in place without any clamping.
    void setSampleRegion (ParameterRig& rig, float linkValue, float s, float e, float ls, float le)
    {
        // Writing the link first means whatever it might do to the loop points is overwritten by
        // the four plain, unclamped writes that follow it.
        rig.at (regionLink).setValue (linkValue);
        rig.at (regionStart).setValue (s);
        rig.at (regionEnd).setValue (e);
        rig.at (regionLoopStart).setValue (ls);
        rig.at (regionLoopEnd).setValue (le);
    }
}

// Every created parameter must match its table row in index, name, default, automatability and
// class. Lookups just outside the table, at -1 and at KST_NumParameters, must return nullptr.
TEST (ParameterManager, CreatesEveryParameterInTableOrder)
{
    ParameterRig rig;
    ASSERT_EQ (rig.manager.getNumParameters(), KST_NumParameters);

    for (int i = 0; i < KST_NumParameters; ++i)
    {
        const auto d = getParameterDefinition (i);
        auto& p = rig.at (i);
        EXPECT_EQ (p.getParameterIndex(), i);
        EXPECT_EQ (p.getName (100), d.displayName);
        EXPECT_EQ (p.getValue(), d.defaultValue);
        EXPECT_EQ (p.getDefaultValue(), d.defaultValue);
        EXPECT_EQ (p.isAutomatable(), d.automatable);
        // Table class 2 is exactly the set of parameters created as KST_PairParameter. The index
        // is printed on a mismatch.
        EXPECT_EQ (dynamic_cast<KST_PairParameter*> (&p) != nullptr, d.parameterClass == 2) << i;
        EXPECT_EQ (rig.manager.getDefinition (i).identifier, d.identifier);
    }

    EXPECT_EQ (rig.manager.getParameter (KST_NumParameters), nullptr);
    EXPECT_EQ (rig.manager.getParameter (-1), nullptr);
}

// Building the rig pushes each parameter's default to the engine once and in table order. calls[i]
// therefore belongs to parameter i.
TEST (ParameterManager, EachDefaultReachesItsModule)
{
    ParameterRig rig;
    const auto& calls = rig.engine().calls;
    ASSERT_EQ ((int) calls.size(), KST_NumParameters);

    for (int i = 0; i < KST_NumParameters; ++i)
    {
        const auto d = getParameterDefinition (i);
        const auto& c = calls[(size_t) i];
        EXPECT_EQ (c.level, d.level);
        EXPECT_EQ (c.group, d.group);
        EXPECT_EQ (c.module, d.module);
        EXPECT_EQ (c.param, d.parameter);
        // The real value is the parameter's own conversion of its default, so the check holds for
        // any range.
        EXPECT_EQ (c.real, rig.at (i).convertToRealValue (d.defaultValue)) << i;
        // A choice's default between two choices (the side-chain switches' 0.5) reaches the
        // module as the choice it names.
        EXPECT_EQ (c.normalised, isChoiceType (d.type) ? rig.at (i).getRange().convertTo0to1 (c.real) : d.defaultValue)
            << i;
    }

    // The output level reaches the output level's module with its real value in dB.
    rig.at (output1Level).setValue (0.5f);
    // setValue pushes to the engine at once. 0.5 arrives as -5 dB real, with the normalised 0.5
    // unchanged.
    EXPECT_EQ (calls.back().level, 1);
    EXPECT_NEAR (calls.back().real, -5.0f, 1.0e-4f);
    EXPECT_EQ (calls.back().normalised, 0.5f);
}

TEST (ParameterManager, LookupByIdentifierIsExact)
{
    ParameterRig rig;
    // Lookup by identifier is exact. A lower-cased copy, a trailing space or an empty string all
    // find nothing.
    EXPECT_EQ (rig.manager.getParameterByName (KST_ParameterIdentifier::output1Level), &rig.at (output1Level));
    EXPECT_EQ (rig.manager.getParameterByName (KST_ParameterIdentifier::keyboardFollow1VelocityLevel),
               &rig.at (keyboardFollow1VelocityLevel));
    EXPECT_EQ (rig.manager.getParameterByName (juce::String (KST_ParameterIdentifier::output1Level).toLowerCase()),
               nullptr);
    EXPECT_EQ (rig.manager.getParameterByName (juce::String (KST_ParameterIdentifier::output1Level) + " "), nullptr);
    EXPECT_EQ (rig.manager.getParameterByName (""), nullptr);
}

TEST (ParameterManager, SettersByIdentifier)
{
    ParameterRig rig;
    const auto id = KST_ParameterIdentifier::output1Level;

    // The real-value setter takes dB and converts through the parameter's range.
    rig.manager.setParameterRealValue (id, -6.0f);
    EXPECT_NEAR (rig.at (output1Level).getRealValue(), -6.0f, 1.0e-4f);

    rig.manager.resetParameterToDefault (id);
    // Reset restores the table default 0.78, which the parameter displays as "0.0", that is 0 dB.
    EXPECT_EQ (rig.at (output1Level).getValue(), 0.78f);
    EXPECT_EQ (rig.at (output1Level).getText (0.78f, 100), "0.0");

    // The last argument false applies the value at once. PendingValuesApplyUnclampedOnce shows
    // what true does.
    rig.manager.setParameterValue (KST_ParameterIdentifier::vca1Level, 0.25f, false);
    EXPECT_EQ (rig.at (vca1Level).getValue(), 0.25f);

    const auto callsBefore = rig.engine().calls.size();
    // Unknown identifiers through each of the three setters change nothing. The engine's call
    // count is unchanged.
    rig.manager.setParameterValue ("Synth_voice_0_Nothing1_level", 0.1f, false);
    rig.manager.setParameterRealValue ("nothing", 1.0f);
    rig.manager.resetParameterToDefault ("nothing");
    EXPECT_EQ (rig.engine().calls.size(), callsBefore);
}

// Values from hosts, presets and settings: clamped to 0..1, non-finite values ignored.
TEST (ParameterManager, OutsideValuesAreClampedOrIgnored)
{
    ParameterRig rig;
    auto& p = rig.at (vca1Level);
    p.setValue (0.3f);
    const auto callsBefore = rig.engine().calls.size();

    // Each non-finite value goes through all four entry points. The value stays 0.3 and the real
    // value stays exactly its conversion; a tolerance of 0 makes this exact.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        p.setValue (bad);
        p.setValueNotifyingHostAndListeners (bad);
        rig.manager.setParameterValue (KST_ParameterIdentifier::vca1Level, bad, false);
        rig.manager.setParameterRealValue (KST_ParameterIdentifier::vca1Level, bad);
        EXPECT_EQ (p.getValue(), 0.3f);
        EXPECT_NEAR (p.getRealValue(), p.convertToRealValue (0.3f), 0.0f);
    }
    // Rejected input sends nothing to the engine.
    EXPECT_EQ (rig.engine().calls.size(), callsBefore);

    // Finite values outside 0..1 are clamped: 1.5 becomes 1, and -2 becomes 0. The engine receives
    // the clamped 0.
    p.setValue (1.5f);
    EXPECT_EQ (p.getValue(), 1.0f);
    rig.manager.setParameterValue (KST_ParameterIdentifier::vca1Level, -2.0f, false);
    EXPECT_EQ (p.getValue(), 0.0f);
    EXPECT_EQ (rig.engine().calls.back().normalised, 0.0f);

    // A pending pair value is outside input too.
    auto& s = dynamic_cast<KST_PairParameter&> (rig.at (regionStart));
    // A NaN pending value is ignored and the stored 0.4 stays.
    s.setPendingValue (0.4f);
    s.setPendingValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (s.getPendingValue(), 0.4f);
}

// Off (link 0): start and end bound each other. On: start may not pass the loop start, and end may
// not fall below the loop end. Loop start lies between start and loop end; loop end between loop
// start and end.
TEST (PairParameters, ClampedByThePartnersOfTheLinkState)
{
    struct Case
    {
        const char* what;
        float linkValue, s, e, ls, le; // region before the change
        int target;
        float x, expected;
    };

    // The crossed rows have start 0.7 above loop end 0.5. Loop start then becomes 0.7 for 0.2 and
    // 0.6, and 0.5 only when 0.9 is above both bounds.
    const Case cases[] = {
        { "off: start above the end", 0, 0.0f, 0.6f, 0.0f, 1.0f, regionStart, 0.8f, 0.6f },
        { "off: start inside", 0, 0.0f, 0.6f, 0.0f, 1.0f, regionStart, 0.4f, 0.4f },
        { "off: end below the start", 0, 0.3f, 1.0f, 0.0f, 1.0f, regionEnd, 0.1f, 0.3f },
        { "off: start ignores the loop start", 0, 0.0f, 0.9f, 0.2f, 1.0f, regionStart, 0.5f, 0.5f },
        { "on: start above the loop start", 1, 0.0f, 0.9f, 0.4f, 1.0f, regionStart, 0.7f, 0.4f },
        { "on: end below the loop end", 1, 0.0f, 1.0f, 0.0f, 0.8f, regionEnd, 0.5f, 0.8f },
        { "on: end may exceed the old start", 1, 0.5f, 1.0f, 0.5f, 0.6f, regionEnd, 0.7f, 0.7f },
        { "loop start below the start", 0, 0.3f, 1.0f, 0.5f, 0.9f, regionLoopStart, 0.1f, 0.3f },
        { "loop start above the loop end", 1, 0.3f, 1.0f, 0.5f, 0.6f, regionLoopStart, 0.8f, 0.6f },
        { "loop end above the end", 0, 0.0f, 0.7f, 0.2f, 0.5f, regionLoopEnd, 0.95f, 0.7f },
        { "loop end below the loop start", 1, 0.0f, 0.7f, 0.2f, 0.5f, regionLoopEnd, 0.1f, 0.2f },
        { "crossed: below the lower bound", 0, 0.7f, 1.0f, 0.3f, 0.5f, regionLoopStart, 0.2f, 0.7f },
        { "crossed: between the bounds", 0, 0.7f, 1.0f, 0.3f, 0.5f, regionLoopStart, 0.6f, 0.7f },
        { "crossed: above both", 0, 0.7f, 1.0f, 0.3f, 0.5f, regionLoopStart, 0.9f, 0.5f },
    };

    for (const auto& c : cases)
    {
        // A fresh rig per case, so no case sees another's region or engine calls.
        ParameterRig rig;
        setSampleRegion (rig, c.linkValue, c.s, c.e, c.ls, c.le);

        // The control path is the one that clamps. setValue in setSampleRegion does not.
        rig.at (c.target).setValueNotifyingHostAndListeners (c.x);

        EXPECT_EQ (rig.at (c.target).getValue(), c.expected) << c.what;
        // The engine must receive the clamped value, not the requested one, for the sampler's
        // matching parameter.
        const auto& last = rig.engine().calls.back();
        EXPECT_EQ (last.module, KST_ModuleIndex::sampler) << c.what;
        EXPECT_EQ (last.param, getParameterDefinition (c.target).parameter) << c.what;
        EXPECT_EQ (last.normalised, c.expected) << c.what;
    }
}

TEST (PairParameters, PendingValuesApplyUnclampedOnce)
{
    ParameterRig rig;
    setSampleRegion (rig, 0.0f, 0.0f, 0.6f, 0.0f, 1.0f);

    // true only stores the value on a pair parameter, so start stays 0.
    rig.manager.setParameterValue (KST_ParameterIdentifier::sampler1Start, 0.9f, true);
    EXPECT_EQ (rig.at (regionStart).getValue(), 0.0f); // only stored

    // A plain parameter ignores the pending flag and applies the value at once.
    rig.manager.setParameterValue (KST_ParameterIdentifier::sampler1Attack, 0.25f, true);
    EXPECT_EQ (rig.at (sampler1Attack).getValue(), 0.25f); // a plain parameter takes it at once

    // Applying pending values skips clamping. Start 0.9 stays past end 0.6, reads as real 90, and
    // the pending slot returns to 0.
    rig.manager.applyPendingPairValues();
    EXPECT_EQ (rig.at (regionStart).getValue(), 0.9f); // beyond the end, unchanged
    EXPECT_EQ (rig.at (regionStart).getRealValue(), 90.0f);
    EXPECT_EQ (dynamic_cast<KST_PairParameter&> (rig.at (regionStart)).getPendingValue(), 0.0f);
    EXPECT_EQ (rig.engine().calls.back().module, KST_ModuleIndex::sampler);
}

TEST (PairParameters, LoopOrderCorrection)
{
    struct Case
    {
        const char* what;
        // Only a link value of exactly 1 switches the loop on. 0.999 does not.
        float linkValue;
        bool pending;
        float expectedLoopStart, expectedLoopEnd;
    };

    // Region before: start 0.3, end 0.7, loop start 0.1, loop end 0.9.
    const Case cases[] = {
        { "switching the loop on corrects", 1.0f, false, 0.3f, 0.7f },
        { "0.999 is not on", 0.999f, false, 0.1f, 0.9f },
        { "switching off does nothing", 0.0f, false, 0.1f, 0.9f },
        { "a pending value does nothing", 1.0f, true, 0.1f, 0.9f },
    };

    for (const auto& c : cases)
    {
        ParameterRig rig;
        // The loop points 0.1..0.9 lie outside the region 0.3..0.7. Switching on pulls them to 0.3
        // and 0.7.
        setSampleRegion (rig, 0.0f, 0.3f, 0.7f, 0.1f, 0.9f);

        // With pending true the link is only stored, so no correction runs.
        rig.manager.setParameterValue (KST_ParameterIdentifier::sampler1LoopOn, c.linkValue, c.pending);

        EXPECT_EQ (rig.at (regionLoopStart).getValue(), c.expectedLoopStart) << c.what;
        EXPECT_EQ (rig.at (regionLoopEnd).getValue(), c.expectedLoopEnd) << c.what;
    }

    // Loop points already inside the region, 0.3..0.6 within 0.2..0.8, are left as they are by
    // enforceLoopOrder.
    ParameterRig ordered;
    setSampleRegion (ordered, 0.0f, 0.2f, 0.8f, 0.3f, 0.6f);
    ordered.manager.enforceLoopOrder();
    EXPECT_EQ (ordered.at (regionLoopStart).getValue(), 0.3f);
    EXPECT_EQ (ordered.at (regionLoopEnd).getValue(), 0.6f);
}
