// The compressor and distortion sections dim with their module: the registered controls, the
// painted texts and backgrounds fade in ten 16 ms steps, the visualiser's opacity follows, and
// the on/off switch stays as it is, so that it can switch the module back on.
#include "test_ui_panels_fixture.h"

#include "ui/controls/KST_CompressorVisualizer.h"
#include "ui/controls/KST_DistortVisual.h"
#include "ui/controls/KST_ImageParameterButton.h"
#include "ui/controls/KST_NumberDisplaySlider.h"
#include "ui/controls/KST_OnOffButton.h"
#include "ui/controls/KST_ParameterComboBox.h"
#include "ui/controls/KST_ParameterKnob.h"
#include "ui/controls/KST_ParameterSlider.h"

#include <gtest/gtest.h>

#include <vector>

using panels_test::PlayingEditor;

namespace
{
    // One section as the fade sees it.
    struct Section
    {
        const char* name;
        int onOffIndex;
        std::function<KST_ParameterModule&(PlayingEditor&)> module;
        std::function<juce::Component&(PlayingEditor&)> panel;
        std::function<juce::Component&(PlayingEditor&)> visual;
        std::function<KST_OnOffButton&(PlayingEditor&)> onOff;
        // Every control that dims, the section itself first.
        std::function<std::vector<KST_FadingComponent*> (PlayingEditor&)> dimming;
    };

    const Section sections[] = {
        { "compressor", KST_ParameterIndex::compressor1Bypass,
          [] (PlayingEditor& r) -> KST_ParameterModule& { return r.compressor(); },
          [] (PlayingEditor& r) -> juce::Component& { return r.compressor(); },
          [] (PlayingEditor& r) -> juce::Component& { return *r.compressor().compressorVisualizer; },
          [] (PlayingEditor& r) -> KST_OnOffButton& { return *r.compressor().onOffButton; },
          [] (PlayingEditor& r) -> std::vector<KST_FadingComponent*> {
              auto& p = r.compressor();
              return { &p, p.ratioKnob, p.gainSlider, p.releaseSlider, p.sidechainButton.get(),
                       p.oscillatorAmountBox.get(), p.samplerAmountBox.get() };
          } },
        { "distortion", KST_ParameterIndex::tubeDistortion1Bypass,
          [] (PlayingEditor& r) -> KST_ParameterModule& { return r.distortion(); },
          [] (PlayingEditor& r) -> juce::Component& { return r.distortion(); },
          [] (PlayingEditor& r) -> juce::Component& { return *r.distortion().distortVisual; },
          [] (PlayingEditor& r) -> KST_OnOffButton& { return *r.distortion().onOffButton; },
          [] (PlayingEditor& r) -> std::vector<KST_FadingComponent*> {
              auto& p = r.distortion();
              return { &p, p.driveKnob, p.crunchSlider, p.gainSlider, p.typeBox.get(),
                       p.lowCutDisplay.get(), p.highCutDisplay.get(), p.oscillatorAmountBox.get(), p.samplerAmountBox.get() };
          } },
    };

    // The fade's ticks by hand, as the 16 ms timer would run them; the visual's opacity after each.
    std::vector<float> tick (KST_ParameterModule& module, juce::Component& visual, int maximum)
    {
        std::vector<float> alphas;
        for (int i = 0; i < maximum && module.isTimerRunning(); ++i)
        {
            module.timerCallback();
            alphas.push_back (visual.getAlpha());
        }
        return alphas;
    }

    void expectFadeSteps (const std::vector<float>& seen, const std::vector<float>& expected)
    {
        ASSERT_EQ (seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_NEAR (seen[i], expected[i], 1.0f / 255.0f) << i; // a component keeps its alpha in 8 bits
    }

    // The brightest pixel of the title's box stands for the title's colour.
    float titleBrightness (juce::Component& panel)
    {
        const auto image = panel.createComponentSnapshot ({ 50, 20, 80, 20 }, true, 1.0f);
        float brightest = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                brightest = juce::jmax (brightest, image.getPixelAt (x, y).getBrightness());
        return brightest;
    }
}

TEST (UiPanelsFading, SwitchingOffDimsEverythingButTheSwitchInTenStepsAndOnAgainTurnsWhereItStands)
{
    for (const auto& s : sections)
    {
        SCOPED_TRACE (s.name);
        PlayingEditor rig ("1.0", { { s.onOffIndex, 1.0f } });
        auto& module = s.module (rig);
        auto& visual = s.visual (rig);
        auto& onOff = s.onOff (rig);
        auto& p = *rig.parameter (s.onOffIndex);
        const float brightTitle = titleBrightness (s.panel (rig));

        // Off: the fade starts with the first tick (the ticks are run here by hand).
        p.setValueNotifyingHostAndListeners (0.0f);
        EXPECT_EQ (module.getTimerInterval(), 16);
        EXPECT_EQ (visual.getAlpha(), 1.0f);
        expectFadeSteps (tick (module, visual, 100), { 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.0f });
        EXPECT_FALSE (module.isTimerRunning());
        for (auto* control : s.dimming (rig))
            EXPECT_EQ (control->fadeAmount, 1.0f);
        EXPECT_LT (titleBrightness (s.panel (rig)), brightTitle * 0.5f);

        // The switch is not dimmed and switches the module back on; four ticks restore to 0.4
        // opacity, and off again turns the fade where it stands.
        EXPECT_FALSE (onOff.getToggleState());
        onOff.setToggleState (true, juce::sendNotificationSync); // the click handler's path
        EXPECT_EQ (p.getValue(), 1.0f);
        expectFadeSteps (tick (module, visual, 4), { 0.1f, 0.2f, 0.3f, 0.4f });
        p.setValueNotifyingHostAndListeners (0.0f);
        expectFadeSteps (tick (module, visual, 100), { 0.3f, 0.2f, 0.1f, 0.0f });
    }
}
TEST (UiPanelsFading, OpeningTheEditorShowsAnOffModuleDimmedAtOnce)
{
    for (const auto& s : sections)
        for (const float onOff : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (juce::String (s.name) + (onOff == 0.0f ? " off" : " on"));
            PlayingEditor rig ("1.0", { { s.onOffIndex, onOff } });
            EXPECT_FALSE (s.module (rig).isTimerRunning());
            EXPECT_EQ (s.visual (rig).getAlpha(), onOff);
            for (auto* control : s.dimming (rig))
                EXPECT_EQ (control->fadeAmount, 1.0f - onOff);
        }
}
