/*
 * Tests a module driven by the compressor's on/off parameter that dims its registered components:
 * a changed value starts a 16 ms timer that moves the fade by 0.1 per tick, while a notification
 * without a change sets the settled amount at once. Across these cases a value of 0 gives a fade
 * amount of 1 (dimmed), and any other value gives 0. ModuleRig builds an editor, the module and
 * two probes that record every fade amount they receive. Ticks are run by hand through
 * timerCallback, so results do not depend on the real timer.
 */
#include "test_ui_editor_fixture.h"

#include "core/framework/KST_Parameter.h"
#include "core/framework/KST_ParameterManager.h"
#include "ui/editor/KST_ParameterModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using editor_test::EditorRig;

namespace
{
    constexpr int compressorOn = KST_ParameterIndex::compressor1Bypass;

    // Records each fade amount handed to fadeChanged, so tests can compare the whole sequence of
    // steps.
    struct FadingProbe final : KST_FadingComponent
    {
        std::vector<float> seen;
        void fadeChanged() override { seen.push_back (fadeAmount); }
    };

    struct ModuleRig
    {
        EditorRig editor;
        // Declared after the editor, so the processor that owns this parameter already exists when
        // the reference and the module are made.
        KST_Parameter& onOff = *editor.processor.getParameterManager()->getParameter (compressorOn);
        KST_ParameterModule module { editor.editor.get(), compressorOn };
        FadingProbe first, second;

        ModuleRig()
        {
            module.addFadingComponent (&first);
            module.addFadingComponent (&second);
            // The second add of the same probe must not register it again; the ten-step test
            // checks that both probes saw identical sequences.
            module.addFadingComponent (&first); // ignored
        }

        // Runs the fade timer's ticks by hand, stopping when the fade stops.
        int runTicks (int maximum)
        {
            int ticks = 0;
            // Stops at the maximum even if the fade still runs, and returns the ticks run; a full
            // fade counts 10.
            while (ticks < maximum && module.isTimerRunning())
            {
                module.timerCallback();
                ++ticks;
            }
            return ticks;
        }
    };

    void expectSteps (const std::vector<float>& seen, const std::vector<float>& expected)
    {
        // An assertion, not an expectation, so the loop never indexes past the shorter vector.
        ASSERT_EQ (seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_NEAR (seen[i], expected[i], 1.0e-5f) << i;
    }
}

TEST (UiEditorModule, OpeningRefreshSetsTheStateWithoutAFade)
{
    struct Case
    {
        float value;
        float amount;
    };
    const Case cases[] = { { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 0.25f, 0.0f } };
    for (const auto& c : cases)
    {
        ModuleRig rig;
        // Clearing afterwards drops nothing, since no tick has run, and leaves only the refresh's
        // amount to check.
        rig.onOff.setValue (c.value); // a change: starts a fade that no tick runs here
        rig.first.seen.clear();
        rig.second.seen.clear();

        rig.onOff.notifyListeners (false);

        expectSteps (rig.first.seen, { c.amount });
        expectSteps (rig.second.seen, { c.amount });
        EXPECT_FLOAT_EQ (rig.module.fadeValue, c.amount);
    }
}

TEST (UiEditorModule, SwitchingTheModuleOffDimsInTenStepsAndOnAgainReversesWithoutAJump)
{
    ModuleRig rig;
    rig.onOff.setValueNotifyingHostAndListeners (0.0f);
    EXPECT_TRUE (rig.module.isTimerRunning());
    EXPECT_EQ (rig.module.getTimerInterval(), 16);
    EXPECT_TRUE (rig.first.seen.empty()) << "nothing moves before the first tick";

    // From 0 to 1 in steps of 0.1 takes exactly ten ticks, and the timer then stops.
    EXPECT_EQ (rig.runTicks (100), 10);
    expectSteps (rig.first.seen, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f });
    EXPECT_EQ (rig.first.seen.back(), 1.0f);
    EXPECT_EQ (rig.second.seen, rig.first.seen) << "registered once although added twice";

    // On again, then off in the middle of the restore: the fade turns where it stands.
    rig.first.seen.clear();
    rig.onOff.setValueNotifyingHostAndListeners (1.0f);
    rig.runTicks (3);
    rig.onOff.setValueNotifyingHostAndListeners (0.0f);
    rig.runTicks (100);
    // Three ticks of restoring give 0.9, 0.8, 0.7; switching off turns the fade there, giving 0.8,
    // 0.9, 1.0.
    expectSteps (rig.first.seen, { 0.9f, 0.8f, 0.7f, 0.8f, 0.9f, 1.0f });
    EXPECT_FALSE (rig.module.isTimerRunning());
}

TEST (UiEditorModule, OtherParametersAndRefreshesDuringAFade)
{
    ModuleRig rig;

    // The distortion panel's driver also hears its type parameter: other indices do nothing.
    rig.module.parameterValueChanged (0.0f, 0.0f, KST_ParameterIndex::tubeDistortion1Bypass, true);
    rig.module.parameterValueChanged (0.0f, 0.0f, KST_ParameterIndex::tubeDistortion1Bypass, false);
    EXPECT_FALSE (rig.module.isTimerRunning());
    EXPECT_TRUE (rig.first.seen.empty());

    // A refresh while a fade runs jumps to the settled state; the next tick ends the fade there.
    rig.module.parameterValueChanged (0.0f, 0.0f, compressorOn, true);
    rig.runTicks (2);
    // Two ticks have reached 0.2; a refresh with value 1 jumps straight to 0, the settled amount
    // for on.
    rig.module.parameterValueChanged (1.0f, 1.0f, compressorOn, false);
    EXPECT_FLOAT_EQ (rig.first.seen.back(), 0.0f);
    rig.runTicks (100);
    EXPECT_FLOAT_EQ (rig.module.fadeValue, 0.0f);
    EXPECT_FALSE (rig.module.isTimerRunning());

    // Any value other than 0, NaN included, means on.
    rig.module.parameterValueChanged (0.0f, 0.0f, compressorOn, false);
    EXPECT_FLOAT_EQ (rig.first.fadeAmount, 1.0f);
    // NaN compares unequal to 0, so it counts as on and gives 0.
    rig.module.parameterValueChanged (std::numeric_limits<float>::quiet_NaN(), 0.0f, compressorOn, false);
    EXPECT_FLOAT_EQ (rig.first.fadeAmount, 0.0f);
}

TEST (UiEditorModule, UnregistersFromItsParameter)
{
    EditorRig editor;
    auto& onOff = *editor.processor.getParameterManager()->getParameter (compressorOn);
    FadingProbe probe;
    {
        KST_ParameterModule module (editor.editor.get(), compressorOn);
        module.addFadingComponent (&probe);
        onOff.notifyListeners (false);
        EXPECT_EQ (probe.seen.size(), 1u);
    }
    // The module was destroyed at the end of the block, so this notification reaches no probe and
    // the count stays 1.
    onOff.notifyListeners (false);
    EXPECT_EQ (probe.seen.size(), 1u);
}
