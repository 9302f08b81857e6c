// Each panel's controls against their parameters, one table per panel: moving a control as the
// user would writes its parameter inside one begin/end gesture (so that a host records the
// move), and automation from the host's thread reaches the control while the editor is open.
#include "test_ui_panels_fixture.h"

#include "ui/controls/KST_CompressorVisualizer.h"
#include "ui/controls/KST_ImageParameterButton.h"
#include "ui/controls/KST_NumberDisplaySlider.h"
#include "ui/controls/KST_OnOffButton.h"
#include "ui/controls/KST_ParameterComboBox.h"
#include "ui/controls/KST_ParameterKnob.h"
#include "ui/controls/KST_ParameterLimiterSlider.h"
#include "ui/controls/KST_ParameterSlider.h"
#include "ui/controls/KST_StereoWidthParamControl.h"

#include <gtest/gtest.h>

#include <vector>

using panels_test::HostRecorder;
using panels_test::PlayingEditor;

namespace
{
    enum class Kind
    {
        // Each kind picks both how move() changes the control and how shows() reads it back.
        drag, // a slider, knob or number readout: dragged up and to the right
        click, // a switch
        choice, // a combo box: another item picked
        chart, // the compressor's chart: dragged up
        levelHandle, // the master strip's bar handle
        thresholdHandle // the master strip's triangle
    };

    // One control to check: name labels failures through SCOPED_TRACE, and index selects the
    // parameter from rig.parameter().
    struct Row
    {
        const char* name;
        juce::Component* control;
        int index;
        Kind kind;
    };

    // The two displays that read their parameter when they paint, so show a change at once.
    bool paintsFromTheParameter (Kind kind)
    {
        // For these two kinds, checkBindings skips the check that automation is not shown before
        // the message thread runs.
        return kind == Kind::chart || kind == Kind::levelHandle;
    }

    juce::Image renderImage (juce::Component& c)
    {
        // Snapshots the control at scale 1.0 with its children drawn, so pixel coordinates match
        // the control's local coordinates.
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    bool coloursClose (juce::Colour a, juce::Colour b, int tolerance = 8)
    {
        // Compares red, green and blue only, ignoring alpha; for example, red values 252 and 246
        // differ by 6 and pass at the default tolerance of 8.
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // A start from which every move changes the value.
    float startValue (const Row& row, const KST_Parameter& p)
    {
        // The switch starts on, so one click turns it off.
        if (row.kind == Kind::click)
            return 1.0f;
        // Real value 1 is shown as item ID 2, and move() then picks ID 3.
        if (row.kind == Kind::choice)
            return p.getRange().convertTo0to1 (1.0f);
        // Mid-range, so the drag up and to the right has room to raise the value.
        return 0.5f;
    }

    // A value that the control does not show yet.
    float automatedValue (const Row& row, const KST_Parameter& p)
    {
        // Flips the switch away from whatever the move left.
        if (row.kind == Kind::click)
            return p.getValue() != 0.0f ? 0.0f : 1.0f;
        // Picks real value 3 unless 3 is already set, then 0, so the combo box's ID always differs
        // from the one it shows.
        if (row.kind == Kind::choice)
            return p.getRange().convertTo0to1 (p.getRealValue() == 3.0f ? 0.0f : 3.0f);
        // Lands on the far side of the middle: after a drag raised 0.5 to, say, 0.6, automation
        // sends 0.15.
        return p.getValue() > 0.5f ? 0.15f : 0.85f;
    }

    void move (const Row& row, const KST_Parameter& p)
    {
        auto& c = *row.control;
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        switch (row.kind)
        {
            // A 20-pixel drag each way from the centre.
            case Kind::drag: panels_test::drag (c, centre, centre.translated (20.0f, -20.0f)); break;
            case Kind::click:
                dynamic_cast<juce::Button&> (c).triggerClick(); // the click's own path, posted
                // Runs the message loop so the posted click is handled before the value is
                // checked.
                tolvane_test::runMessageLoopFor (20);
                break;
            case Kind::choice:
            {
                auto& box = dynamic_cast<juce::ComboBox&> (c);
                // Alternating between IDs 2 and 3 guarantees a new selection whatever the box
                // currently shows.
                box.setSelectedId (box.getSelectedId() == 2 ? 3 : 2); // as the pop-up picks, posted
                tolvane_test::runMessageLoopFor (20);
                break;
            }
            // A drag from y 35 up to y 20 at x 10.
            case Kind::chart: panels_test::drag (c, { 10.0f, 35.0f }, { 10.0f, 20.0f }); break;
            case Kind::levelHandle:
            case Kind::thresholdHandle:
            {
                auto& strip = dynamic_cast<KST_ParameterLimiterSlider&> (c);
                // The drag starts on the handle's current height, which the strip derives from the
                // parameter's real value.
                const float y = (float) strip.yForLevel (p.getRealValue());
                // The bar is grabbed at x 20 and the threshold triangle at x 40 of the same strip.
                const float x = row.kind == Kind::levelHandle ? 20.0f : 40.0f;
                panels_test::drag (c, { x, y }, { x, y - 10.0f });
                break;
            }
        }
    }

    // Whether the control shows the parameter's current value.
    bool shows (const Row& row, const KST_Parameter& p)
    {
        auto& c = *row.control;
        switch (row.kind)
        {
            // The slider holds the normalised 0 to 1 value, so it is compared with getValue(), not
            // the real value.
            case Kind::drag: return std::abs (dynamic_cast<juce::Slider&> (c).getValue() - p.getValue()) < 0.001;
            case Kind::click: return dynamic_cast<juce::Button&> (c).getToggleState() == (p.getValue() != 0.0f);
            // Combo box IDs are the real value plus one, so real value 2 is ID 3.
            case Kind::choice: return dynamic_cast<juce::ComboBox&> (c).getSelectedId() == (int) p.getRealValue() + 1;
            case Kind::chart:
            {
                // The threshold line, left of its tag.
                auto& chart = dynamic_cast<KST_CompressorVisualizer&> (c);
                // For y of 10 or more this equals floor(y): y 47.6 gives (int) 37.6 = 37, then 47.
                const int lineY = (int) (chart.yForLevel (p.getRealValue()) - 10.0f) + 10;
                // The pixel at x 5 on that row must be the line's colour.
                return coloursClose (renderImage (c).getPixelAt (5, lineY), juce::Colour (0xfffcc400));
            }
            case Kind::levelHandle:
            {
                auto& strip = dynamic_cast<KST_ParameterLimiterSlider&> (c);
                // The bar's pixel at x 22, at the height of the current level.
                return coloursClose (renderImage (c).getPixelAt (22, strip.yForLevel (p.getRealValue())),
                                     juce::Colour (0xfffffaf8));
            }
            case Kind::thresholdHandle:
                // The triangle keeps its own copy of the threshold, compared in real units within
                // 0.01.
                return std::abs (dynamic_cast<KST_ParameterLimiterSlider&> (c).thresholdValue - p.getRealValue())
                       < 0.01f;
        }
        // Not reached for any listed kind.
        return false;
    }

    void checkBindings (PlayingEditor& rig, const std::vector<Row>& rows)
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.name);
            // ASSERT_NE returns from checkBindings, so a missing control ends the remaining rows
            // as well.
            ASSERT_NE (row.control, nullptr);
            auto& p = *rig.parameter (row.index);
            // The start value is written before the recorder exists, so only the move's own events
            // are recorded.
            p.setValueNotifyingHostAndListeners (startValue (row, p));

            HostRecorder host (p);
            const float before = p.getValue();
            move (row, p);
            EXPECT_NE (p.getValue(), before);
            // At least three events: one begin, one end and at least one value change between
            // them.
            ASSERT_GE (host.events.size(), 3);
            EXPECT_EQ (host.events[0], "begin");
            EXPECT_EQ (host.events[host.events.size() - 1], "end");
            EXPECT_EQ (host.count ("begin"), 1);
            EXPECT_EQ (host.count ("end"), 1);
            // Checked without running the message loop: the control must already show the value it
            // wrote itself.
            EXPECT_TRUE (shows (row, p)) << "the control follows its own write";

            // Automation: the value arrives on the host's thread, the control follows on the
            // message thread.
            panels_test::automate (p, automatedValue (row, p));
            if (! paintsFromTheParameter (row.kind))
            {
                // Other controls update only on the message thread, so showing the value here
                // would mean they were updated synchronously.
                EXPECT_FALSE (shows (row, p)) << "not before the message thread has its turn";
            }
            // Keeps running the message loop until the control shows the automated value, failing
            // if it never does.
            EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return shows (row, p); }));
        }
    }
}

TEST (UiPanelsBinding, CompressorControlsWriteInOneGestureAndFollowAutomation)
{
    // The rig starts with the compressor's bypass parameter at 1. The on/off row, which writes
    // that same parameter, comes last.
    PlayingEditor rig ("1.0", { { KST_ParameterIndex::compressor1Bypass, 1.0f } });
    auto& panel = rig.compressor();
    checkBindings (rig, {
                            { "sidechain", panel.sidechainButton.get(), KST_ParameterIndex::compressor1Sidechainon,
                              Kind::click },
                            { "threshold chart", panel.compressorVisualizer.get(),
                              KST_ParameterIndex::compressor1Threshold, Kind::chart },
                            { "release", panel.releaseSlider, KST_ParameterIndex::compressor1Release, Kind::drag },
                            { "ratio", panel.ratioKnob, KST_ParameterIndex::compressor1Ratio, Kind::drag },
                            { "gain", panel.gainSlider, KST_ParameterIndex::compressor1OutGain, Kind::drag },
                            { "sampler amount", panel.samplerAmountBox->getValueDisplay(),
                              KST_ParameterIndex::compressor1DrywetCh0, Kind::drag },
                            { "oscillator amount", panel.oscillatorAmountBox->getValueDisplay(),
                              KST_ParameterIndex::compressor1DrywetCh1, Kind::drag },
                            { "on/off", panel.onOffButton.get(), KST_ParameterIndex::compressor1Bypass, Kind::click },
                        });
}

TEST (UiPanelsBinding, DistortionControlsWriteInOneGestureAndFollowAutomation)
{
    PlayingEditor rig ("1.0", { { KST_ParameterIndex::tubeDistortion1Bypass, 1.0f } });
    auto& panel = rig.distortion();
    checkBindings (rig,
                   {
                       { "drive", panel.driveKnob, KST_ParameterIndex::tubeDistortion1Drive, Kind::drag },
                       { "crunch", panel.crunchSlider, KST_ParameterIndex::tubeDistortion1Crunch, Kind::drag },
                       { "gain", panel.gainSlider, KST_ParameterIndex::tubeDistortion1OutputVol, Kind::drag },
                       { "type", panel.typeBox.get(), KST_ParameterIndex::tubeDistortion1Type, Kind::choice },
                       { "low cut", panel.lowCutDisplay->getValueDisplay(), KST_ParameterIndex::tubeDistortion1Lowcut,
                         Kind::drag },
                       { "high cut", panel.highCutDisplay->getValueDisplay(),
                         KST_ParameterIndex::tubeDistortion1Highcut, Kind::drag },
                       { "sampler amount", panel.samplerAmountBox->getValueDisplay(),
                         KST_ParameterIndex::tubeDistortion1DrywetCh0, Kind::drag },
                       { "oscillator amount", panel.oscillatorAmountBox->getValueDisplay(),
                         KST_ParameterIndex::tubeDistortion1DrywetCh1, Kind::drag },
                       { "on/off", panel.onOffButton.get(), KST_ParameterIndex::tubeDistortion1Bypass, Kind::click },
                   });
}

TEST (UiPanelsBinding, MeteringControlsWriteInOneGestureAndFollowAutomation)
{
    PlayingEditor rig;
    auto& panel = rig.metering();
    checkBindings (rig, {
                            { "limiter threshold", panel.limiterSlider.get(), KST_ParameterIndex::limiter1Threshold,
                              Kind::thresholdHandle },
                            { "stereo width", panel.widthControl.get(), KST_ParameterIndex::limiter1Width, Kind::drag },
                            { "output level", panel.limiterSlider.get(), KST_ParameterIndex::output1Level,
                              Kind::levelHandle },
                        });
}

TEST (UiPanelsBinding, MovingFromAControlOntoTheSectionHidesTheControlsHelpTip)
{
    PlayingEditor rig;
    // Help tips show only with this setting on.
    rig.processor.getModelManager()->persistedSettings.setValue ("helptooltip_enabled", 1);
    auto& label = rig.window().getHelpLabel();
    const auto at = [] (juce::Component& c)
    {
        const auto now = juce::Time::getCurrentTime();
        // A mouse event at the component's origin, with the component as both event component and
        // originator, zero pressure and a click count of 0.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &c, &c, now, {}, now, 0, false);
    };

    // The compressor and distortion panels are checked through their shared KST_EffectPanel base.
    for (KST_EffectPanel* panel : { (KST_EffectPanel*) &rig.compressor(), (KST_EffectPanel*) &rig.distortion() })
    {
        panel->knob->mouseEnter (at (*panel->knob));
        // Cancelling with true jumps running animations to their end, so the tip's appearance
        // completes at once.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
        EXPECT_TRUE (label.isVisible());
        EXPECT_FALSE (label.getText().isEmpty());

        // Entering the panel's own area, outside the knob, must hide the knob's tip.
        panel->mouseEnter (at (*panel));
        EXPECT_FALSE (label.isVisible());
    }
}
