// Every control of the sound panel and of the legato window against its parameter, both ways:
// host automation from another thread moves the control, and the user's move writes the
// parameter, inside a change gesture where the control drags.
#include "test_ui_controls_fixture.h"

#include "ui/controls/KST_FilterResponse.h"
#include "ui/controls/KST_ImageParameterButton.h"
#include "ui/controls/KST_LegatoCurve.h"
#include "ui/controls/KST_NumberDisplaySlider.h"
#include "ui/controls/KST_ParameterADSR.h"
#include "ui/controls/KST_ParameterComboBox.h"
#include "ui/controls/KST_ParameterMeterSlider.h"
#include "ui/controls/KST_ParameterSlider.h"
#include "ui/controls/KST_WaveTypeButton.h"
#include "ui/controls/KST_XYParamControl.h"
#include "ui/editor/KST_EnvelopePanel.h"
#include "ui/editor/KST_LegatoWindow.h"
#include "ui/editor/KST_OscillatorPanel.h"
#include "ui/editor/KST_SoundLowerPanel.h"
#include "ui/editor/KST_SoundPanel.h"
#include "ui/editor/KST_SubPanel.h"

#include <functional>
#include <thread>
#include <vector>

using namespace ui_controls_test;

namespace
{
    // One control's hold on one parameter: what it shows (normalised), the user's move, and
    // whether that move is a drag that a host must see as one gesture.
    struct Probe
    {
        juce::String name;
        int index;
        std::function<float()> shown; // none for a view that reads the parameter as it paints
        std::function<void()> move; // none for a display that cannot be moved
        bool gesture = true;
        std::function<void()> prepare = [] {};
        bool choice = false; // shows whole real values only
    };

    class SoundBindingTest : public ControlsTest
    {
    protected:
        KST_SoundPanel& panel()
        {
            return *dynamic_cast<KST_SoundPanel*> (dynamic_cast<MRMainWindow*> (mainWindow())->getSoundPanel());
        }

        // Builds a probe for a parameter slider. The check compares getValue with the normalised
        // target, so this suits sliders whose value is the normalised parameter. The move presses
        // at the slider's centre, drags by the offset and releases at the end point.
        static Probe slider (const juce::String& name, juce::Slider* s, int index, juce::Point<float> by)
        {
            return { name, index, [s] { return (float) s->getValue(); },
                     [s, by]
                     {
                const auto from = s->getLocalBounds().getCentre().toFloat();
                press (*s, from);
                dragTo (*s, from, from + by);
                release (*s, from, from + by);
                    } };
        }

        // A readout is a slider that is dragged 30 px upward.
        static Probe readout (const juce::String& name, KST_NumberDisplaySliderValue* value, int index)
        {
            return slider (name, value, index, { 0.0f, -30.0f });
        }

        // The control shows 1 or 0 from its toggle state, and its move is one click followed by
        // dispatchFor (20). Gesture is false, since a click makes no drag, and choice is true, so
        // the host target is rounded to a whole real value the button can show.
        static Probe toggle (const juce::String& name, juce::Button& b, int index)
        {
            return { name,
                     index,
                     [&b] {
                return b.getToggleState() ? 1.0f : 0.0f;
                    },
                     [&b]
                     {
                b.triggerClick();
                dispatchFor (20);
            },
                false, [] {}, true };
        }

        // Not static, unlike the other builders, because it reads the parameter through the
        // fixture. Item ids start at 1, so id k shows the real value k - 1. The move steps to the
        // next id and wraps: with 4 items, id 2 goes to 3 and id 4 goes to 1. Notification is
        // synchronous, so the write happens inside the move.
        Probe combo (const juce::String& name, juce::ComboBox& box, int index)
        {
            auto* p = parameter (index);
            return { name,
                     index,
                     [&box, p] { return p->getRange().convertTo0to1 ((float) (box.getSelectedId() - 1)); },
                     [&box]
                     { box.setSelectedId (box.getSelectedId() % box.getNumItems() + 1, juce::sendNotificationSync); },
                     false,
                     [] {},
                     true };
        }

        // Grabs the pad's handle and drags it by the offset.
        static void dragPad (KST_XYParamControl& pad, juce::Point<float> by)
        {
            // The mouse first moves over the handle centre, then presses there, drags by the
            // offset and releases at the end point.
            const auto from = pad.handleCentre();
            pad.mouseMove (mouseEvent (pad, from, from, 0, false));
            press (pad, from);
            dragTo (pad, from, from + by);
            release (pad, from, from + by);
        }

        // The indices are in the order attack, decay, sustain, release, amount. Each of the five
        // gets a readout, but only the first four have a handle on the envelope editor.
        void envelopeProbes (std::vector<Probe>& probes, KST_EnvelopePanel& envelope, const int (&indices)[5])
        {
            const char* names[] = { "attack", "decay", "sustain", "release", "amount" };
            for (int i = 0; i < 5; ++i)
                probes.push_back (
                    readout (envelope.getDisplay (i).caption, envelope.getDisplay (i).getValueDisplay(), indices[i]));

            auto& adsr = envelope.getEnvelopeEditor();
            // Attack, decay and release handles move 15 px to the right. The sustain handle moves
            // 10 px up.
            const juce::Point<float> moves[] = { { 15.0f, 0.0f }, { 15.0f, 0.0f }, { 0.0f, -10.0f }, { 15.0f, 0.0f } };
            // Each shown lambda reads the editor's field through a pointer it holds, so the editor
            // must outlive the probes.
            float* values[] = { &adsr.attackValue, &adsr.decayValue, &adsr.sustainValue, &adsr.releaseValue };
            for (int h = 0; h < 4; ++h)
            {
                Probe p { juce::String ("envelope ") + names[h], indices[h], [v = values[h]] { return *v; },
                          [&adsr, h, by = moves[h]]
                          {
                    const auto from = adsr.handleCentre (h);
                    drag (adsr, from, from + by);
                    dispatchFor (30); // the write is deferred to an asynchronous update
                         } };
                // Handles apart from each other, so that the press takes the intended one.
                p.prepare = [this, indices]
                {
                    // The lambda captures indices by copy, which copies the whole array. It
                    // therefore keeps the five values after the temporary array from the call site
                    // is gone. All four handle parameters are set to 0.5 before each handle probe.
                    for (int k = 0; k < 4; ++k)
                        setParameter (indices[k], 0.5f);
                };
                probes.push_back (p);
            }
        }

        // Each probe is checked in two halves. First a host write is made from another thread, and
        // the control must show it. Then the user's move must change the parameter, report to the
        // host, and leave the control showing the new value.
        void check (const std::vector<Probe>& probes)
        {
            for (const auto& probe : probes)
            {
                SCOPED_TRACE (probe.name + " / parameter " + juce::String (probe.index));
                probe.prepare();
                auto& p = *parameter (probe.index);

                // Host automation, from a thread of its own, to a legal value away from the current one.
                float real = p.convertToRealValue (p.getValue() < 0.5f ? 0.7f : 0.3f);
                if (probe.choice)
                    real = std::round (real);
                const float target = p.getRange().convertTo0to1 (real);
                // Rounding could land back on the current value. This assert keeps the host write
                // a real change, so the display check below means something.
                ASSERT_NE (target, p.getValue());
                // The thread is joined before any dispatch, so the write is complete. The control
                // can only pick it up on the message thread, inside dispatchUntil.
                std::thread ([&p, target] { p.setValue (target); }).join();
                if (probe.shown != nullptr)
                {
                    dispatchUntil ([&] { return std::abs (probe.shown() - target) < 0.0015f; });
                    EXPECT_NEAR (probe.shown(), target, 0.0015f);
                }

                if (probe.move == nullptr)
                    continue;
                // The recorder attaches after the host write, so its events come only from the
                // move.
                HostRecorder host (p);
                probe.move();
                // The move must take the value away from the host's target.
                EXPECT_NE (p.getValue(), target);
                ASSERT_FALSE (host.events.isEmpty());
                EXPECT_GT (host.count ("value"), 0);
                // For drags the host must see the value writes inside matched begin and end
                // events.
                if (probe.gesture)
                {
                    EXPECT_EQ (host.events[0], "begin");
                    EXPECT_EQ (host.events[host.events.size() - 1], "end");
                    EXPECT_EQ (host.count ("begin"), host.count ("end"));
                }
                if (probe.shown != nullptr)
                {
                    EXPECT_NEAR (probe.shown(), p.getValue(), 0.0015f);
                }
            }
        }
    };
}

TEST_F (SoundBindingTest, SynthPage)
{
    auto& page = panel().getOscillatorPage();
    std::vector<Probe> probes;
    // Envelopes 0, 1 and 2 of the page are bound to adsr2, adsr4 and adsr3 in that order.
    envelopeProbes (probes, page.getEnvelope (0),
                    { KST_ParameterIndex::adsr2Attack, KST_ParameterIndex::adsr2Decay, KST_ParameterIndex::adsr2Sustain,
                      KST_ParameterIndex::adsr2Release, KST_ParameterIndex::adsr2Level });
    envelopeProbes (probes, page.getEnvelope (1),
                    { KST_ParameterIndex::adsr4Attack, KST_ParameterIndex::adsr4Decay, KST_ParameterIndex::adsr4Sustain,
                      KST_ParameterIndex::adsr4Release, KST_ParameterIndex::adsr4Level });
    envelopeProbes (probes, page.getEnvelope (2),
                    { KST_ParameterIndex::adsr3Attack, KST_ParameterIndex::adsr3Decay, KST_ParameterIndex::adsr3Sustain,
                      KST_ParameterIndex::adsr3Release, KST_ParameterIndex::adsr3Level });
    probes.push_back (
        readout ("octave", page.getOctaveDisplay().getValueDisplay(), KST_ParameterIndex::analogOscillator1Octave));
    probes.push_back (
        readout ("tune", page.getTuneDisplay().getValueDisplay(), KST_ParameterIndex::analogOscillator1Pitch));

    // The wave buttons in order are the wave types 0 to 3.
    auto* waveType = parameter (KST_ParameterIndex::analogOscillator1Wavetype);
    // Shown gives the normalised wave type of the first lit button. It returns -1 when none is
    // lit, which never comes within tolerance of a target. The move clicks the button after the
    // current type, wrapping 3 to 0. This probe keeps gesture true, so the click must arrive as a
    // begin and end pair.
    probes.push_back ({ "waves", KST_ParameterIndex::analogOscillator1Wavetype,
                        [&page, waveType]
                        {
        for (int i = 0; i < 4; ++i)
            if (page.getWaveButton (i).getToggleState())
                return waveType->getRange().convertTo0to1 ((float) i);
        return -1.0f;
                       },
                        [&page, waveType]
                        {
        page.getWaveButton (((int) waveType->getRealValue() + 1) % 4).triggerClick();
        dispatchFor (20);
    },
                      true, [] {}, true });
    check (probes);
}

TEST_F (SoundBindingTest, LowerPanel)
{
    auto& lower = panel().getLowerPanel();
    std::vector<Probe> probes;
    probes.push_back (combo ("filter type", lower.getFilterTypeBox(), KST_ParameterIndex::analogFilter1Type));
    probes.push_back (
        readout ("cutoff", lower.getCutoffBox().getValueDisplay(), KST_ParameterIndex::analogFilter1Cutoff));
    probes.push_back (
        readout ("resonance", lower.getResonanceBox().getValueDisplay(), KST_ParameterIndex::analogFilter1Res));
    probes.push_back (toggle ("track", lower.getTrackButton(), KST_ParameterIndex::analogFilter1Keyfollow));
    probes.push_back (readout ("oscillator amount", lower.getOscillatorAmountBox().getValueDisplay(),
                               KST_ParameterIndex::analogFilter1DrywetCh1));
    probes.push_back (readout ("sampler amount", lower.getSamplerAmountBox().getValueDisplay(),
                               KST_ParameterIndex::analogFilter1DrywetCh0));

    // Synth, sampler, Umbra: level faders and channel switches.
    const int levels[] = { KST_ParameterIndex::mixer1LevelCh2, KST_ParameterIndex::mixer1LevelCh1,
                           KST_ParameterIndex::mixer1LevelCh3 },
              switches[] = { KST_ParameterIndex::mixer1MuteCh2, KST_ParameterIndex::mixer1MuteCh1,
                             KST_ParameterIndex::mixer1MuteCh3 };
    // Index c runs over synth, sampler and Umbra, which map to mixer channels 2, 1 and 3. Each
    // fader gets a 20 px upward drag.
    for (int c = 0; c < 3; ++c)
    {
        probes.push_back (slider ("level", &lower.getLevelSlider (c), levels[c], { 0.0f, -20.0f }));
        probes.push_back (toggle ("channel", lower.getMuteButton (c), switches[c]));
    }

    // The response view's handle: across for the cutoff, up for the resonance.
    auto& response = *lower.getFilterResponse().response;
    // The point is a fraction of the view's size: 0.95 across a 200 px wide view is x = 190. Only
    // a drag and a release are sent, with no press.
    const auto handleDrag = [&response] (float x, float y)
    {
        const juce::Point<float> to { x * (float) response.getWidth(), y * (float) response.getHeight() };
        response.mouseDrag (mouseEvent (response, to, to, 1, true));
        response.mouseUp (mouseEvent (response, to, to, 1, true));
    };
    // These probes have no shown function, so check skips both display comparisons for them. Only
    // the move and its host events are tested.
    probes.push_back ({ "response cutoff", KST_ParameterIndex::analogFilter1Cutoff, nullptr,
                        [handleDrag] { handleDrag (0.95f, 0.5f); } });
    probes.push_back ({ "response resonance", KST_ParameterIndex::analogFilter1Res, nullptr,
                        [handleDrag] { handleDrag (0.5f, 0.05f); } });
    check (probes);
}

TEST_F (SoundBindingTest, UmbraPage)
{
    auto& page = panel().getUmbraPage();
    auto& lows = page.getLowsPad();
    auto& harmonics = page.getHarmonicsPad();
    std::vector<Probe> probes;
    // The pad's y runs downward, so its top is 1. The 200 px downward drag moves the level toward
    // 0.
    probes.push_back ({ "lows", KST_ParameterIndex::umbraOscillator1SubLevel, [&lows] { return 1.0f - lows.yPosition; },
                        [&lows] {
        dragPad (lows, { 0.0f, 200.0f });
                       } });
    // The same pad drives two parameters, one per axis. Each probe drags along its own axis only.
    probes.push_back ({ "harmonics across", KST_ParameterIndex::umbraOscillator1Intensity,
                        [&harmonics] { return harmonics.xPosition; },
                        [&harmonics] {
        dragPad (harmonics, { 500.0f, 0.0f });
                       } });
    probes.push_back ({ "harmonics up", KST_ParameterIndex::umbraOscillator1OvertonesLevel,
                        [&harmonics] { return 1.0f - harmonics.yPosition; },
                        [&harmonics] {
        dragPad (harmonics, { 0.0f, 200.0f });
                       } });
    check (probes);
}

TEST_F (SoundBindingTest, LegatoWindow)
{
    // The window is built and sized directly, with no call-out box, at the size it has when opened
    // from the main window.
    KST_LegatoWindow window (editor);
    window.setSize (100, 220);
    std::vector<Probe> probes;
    probes.push_back (slider ("global tune", &window.getGlobalTuneSlider(),
                              KST_ParameterIndex::keyboardFollow1GlobalTune, { 30.0f, 0.0f }));
    probes.push_back (
        readout ("curve", window.getCurveDisplay().getValueDisplay(), KST_ParameterIndex::keyboardFollow1Curve));
    // This probe has no move. It only checks that the curve drawing's value follows a host write
    // to the same parameter the readout above moves.
    probes.push_back ({ "curve picture", KST_ParameterIndex::keyboardFollow1Curve,
                        [&window] { return window.getLegatoCurve().curveValue; }, nullptr });
    // The glide time box uses the combo builder, so its item ids stand for the real values
    // starting from 0.
    probes.push_back (combo ("glide time", window.getGlideTimeBox(), KST_ParameterIndex::keyboardFollow1Glide));
    probes.push_back (toggle ("legato", window.getLegatoButton(), KST_ParameterIndex::keyboardFollow1LegatoOn));
    probes.push_back (
        readout ("bend", window.getBendDisplay().getValueDisplay(), KST_ParameterIndex::keyboardFollow1Bend));
    check (probes);
}
