// The sound panel: its pages and their cross-fade, the remembered page and envelope, the
// messages it passes on, the synth page's envelope switchers, the Umbra page's axis, the
// displays an overlay pauses, and the legato window in its call-out box.
#include "test_ui_sound_fixture.h"

#include "ui/controls/KST_AudioScope.h"
#include "ui/controls/KST_NumberDisplaySlider.h"
#include "ui/controls/KST_PanelButton.h"
#include "ui/controls/KST_ParameterADSR.h"
#include "ui/controls/KST_ParameterComboBox.h"
#include "ui/controls/KST_ParameterMeterSlider.h"
#include "ui/controls/KST_PlainButtons.h"
#include "ui/controls/KST_UmbraXDisplay.h"
#include "ui/controls/KST_UmbraXKeyboard.h"
#include "ui/controls/KST_XYParamControl.h"
#include "ui/controls/TriggeredScope.h"
#include "ui/editor/KST_EnvelopePanel.h"
#include "ui/editor/KST_SampleToFactoryDialog.h"
#include "ui/editor/KST_SamplerPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace sound_test;
using tolvane_test::runMessageLoopUntil;

namespace
{
    juce::ComponentAnimator& animator()
    {
        return juce::Desktop::getInstance().getAnimator();
    }

    juce::MouseEvent panelMouseAt (juce::Component& c, juce::Point<float> p)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                                 juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f,
                                 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false);
    }

    void pressAndRelease (juce::Component& c)
    {
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        c.mouseDown (panelMouseAt (c, centre));
        c.mouseUp (panelMouseAt (c, centre));
    }

    // What takes a click at the middle of the page area of the sound panel.
    juce::Component* clickTarget (KST_SoundPanel& panel)
    {
        return panel.getComponentAt (210, 250);
    }

    bool takesClicks (KST_SoundPanel& panel, juce::Component& page)
    {
        auto* target = clickTarget (panel);
        return target == &page || page.isParentOf (target);
    }

    // The envelope in front of the other two on the synth page.
    int frontEnvelope (KST_OscillatorPanel& page)
    {
        int front = -1, frontIndex = -1;
        for (int i = 0; i < 3; ++i)
        {
            const int z = page.getIndexOfChildComponent (&page.getEnvelope (i));
            if (z > frontIndex)
            {
                frontIndex = z;
                front = i;
            }
        }
        return front;
    }

    // Front envelope at full strength with its readouts, the others faint and bare.
    void expectFront (KST_OscillatorPanel& page, int front)
    {
        EXPECT_EQ (frontEnvelope (page), front);
        for (int i = 0; i < 3; ++i)
        {
            auto& envelope = page.getEnvelope (i);
            EXPECT_TRUE (envelope.isVisible());
            EXPECT_EQ (envelope.getEnvelopeEditor().active, i == front) << i;
            EXPECT_FLOAT_EQ (envelope.getEnvelopeEditor().strokeAlpha, i == front ? 1.0f : 0.4f) << i;
            for (int d = 0; d < 5; ++d)
                EXPECT_EQ (envelope.getDisplay (d).isVisible(), i == front) << i << " " << d;
            EXPECT_EQ (page.getSwitcher (i).getToggleState(), i == front) << i;
        }
    }

    // What the animator does to the panel, and when: each picture that carries a page's fade as
    // it is laid into the panel (with the alpha it starts from) and taken away, and each page
    // shown or hidden. On a loaded machine one turn of the message loop may dispatch a fade's
    // start and its end; the log still shows that the fade ran, and for how long.
    struct PageFadeLog final : juce::ComponentListener
    {
        struct Picture
        {
            juce::Component::SafePointer<juce::Component> picture;
            const juce::Component* identity; // still compared once the picture has gone
            float startAlpha;
            double laid, taken; // on the high-resolution millisecond counter; taken < 0 while it lies there
        };
        struct Visibility
        {
            const juce::Component* page;
            bool shown;
            double at;
        };

        explicit PageFadeLog (KST_SoundPanel& panelToWatch) : panel (panelToWatch)
        {
            for (auto* child : panel.getChildren())
            {
                own.push_back (child);
                child->addComponentListener (this);
            }
            panel.addComponentListener (this);
        }

        ~PageFadeLog() override
        {
            panel.removeComponentListener (this);
            for (auto* child : own)
                child->removeComponentListener (this);
            for (auto& p : pictures)
                if (p.picture != nullptr)
                    p.picture->removeComponentListener (this);
        }

        void componentVisibilityChanged (juce::Component& c) override
        {
            if (&c != &panel)
                changes.push_back ({ &c, c.isVisible(), juce::Time::getMillisecondCounterHiRes() });
        }

        // A picture is laid in as a child of the panel, and taken away by its deletion (which the
        // panel, when not on screen, hears nothing of).
        void componentChildrenChanged (juce::Component& c) override
        {
            if (&c != &panel)
                return;
            for (auto* child : panel.getChildren())
            {
                const bool lying = std::any_of (pictures.begin(), pictures.end(),
                                                [child] (const Picture& p)
                                                { return p.taken < 0.0 && p.identity == child; });
                if (! lying && std::find (own.begin(), own.end(), child) == own.end())
                {
                    pictures.push_back (
                        { child, child, child->getAlpha(), juce::Time::getMillisecondCounterHiRes(), -1.0 });
                    child->addComponentListener (this);
                }
            }
        }

        void componentBeingDeleted (juce::Component& c) override
        {
            for (auto& p : pictures)
                if (p.taken < 0.0 && p.identity == &c)
                    p.taken = juce::Time::getMillisecondCounterHiRes();
        }

        // The picture laid in from this alpha, or null.
        const Picture* pictureFrom (float alpha, size_t first = 0) const
        {
            for (size_t i = first; i < pictures.size(); ++i)
                if (std::abs (pictures[i].startAlpha - alpha) <= 1.0f / 255.0f)
                    return &pictures[i];
            return nullptr;
        }

        std::vector<Visibility> changesOf (const juce::Component& page) const
        {
            std::vector<Visibility> found;
            for (const auto& v : changes)
                if (v.page == &page)
                    found.push_back (v);
            return found;
        }

        KST_SoundPanel& panel;
        std::vector<juce::Component*> own;
        std::vector<Picture> pictures;
        std::vector<Visibility> changes;
    };

    // Lets a running animator go idle, so that the next fade counts its time from its start.
    void settleAnimator()
    {
        for (int i = 0; i < 100 && animator().isAnimating(); ++i)
            editor_test::runMessageLoop (10);
        editor_test::runMessageLoop (50);
    }
}

TEST (UiSoundPanel, FirstOpeningShowsTheSynthPageAndTheFilterEnvelopeWithoutAFade)
{
    SoundRig s;
    auto& panel = s.panel();
    EXPECT_TRUE (panel.getOscillatorPage().isVisible());
    EXPECT_FLOAT_EQ (panel.getOscillatorPage().getAlpha(), 1.0f);
    EXPECT_FALSE (animator().isAnimating (&panel.getOscillatorPage()));
    EXPECT_FALSE (panel.getSamplerPage().isVisible());
    EXPECT_FALSE (panel.getUmbraPage().isVisible());
    EXPECT_TRUE (panel.getLowerPanel().isVisible());
    EXPECT_TRUE (takesClicks (panel, panel.getOscillatorPage()));

    EXPECT_TRUE (panel.getTabs().getSynthTab().getToggleState());
    EXPECT_FALSE (panel.getTabs().getSamplerTab().getToggleState());
    EXPECT_FALSE (panel.getTabs().getUmbraTab().getToggleState());
    expectFront (panel.getOscillatorPage(), 1);
    // Black text on the lit yellow switcher.
    EXPECT_EQ (panel.getOscillatorPage().getSwitcher (1).findColour (KST_Button::textOnColourId),
               juce::Colour (0xff000000));
}

TEST (UiSoundPanel, ATabClickFadesThePagesAndTheNewPageTakesClicksOnlyOnceItsFadeIsOver)
{
    SoundRig s;
    auto& panel = s.panel();
    auto& sampler = panel.getSamplerPage();
    auto& synth = panel.getOscillatorPage();
    auto& umbra = panel.getUmbraPage();
    settleAnimator();
    PageFadeLog log (panel);

    // The tab reacts to the press; its name reaches the panel through two message hops.
    juce::Component& tab = panel.getTabs().getSamplerTab();
    tab.mouseDown (panelMouseAt (tab, { 45.0f, 30.0f }));
    EXPECT_TRUE (panel.getTabs().getSamplerTab().getToggleState());
    const auto released = juce::Time::getMillisecondCounterHiRes();
    tab.mouseUp (panelMouseAt (tab, { 45.0f, 30.0f }));
    // A picture of each page on screen carries its fade, the incoming page's from half strength.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.pictures.size() >= 2; }));
    // The Umbra page was never on screen: it takes the end state at once rather than flash.
    EXPECT_FALSE (animator().isAnimating (&umbra));
    EXPECT_FLOAT_EQ (umbra.getAlpha(), 0.0f);

    bool clickableTooEarly = false;
    int nearlyIn = 0, outgoingGone = 0;
    // A loaded machine may hold the loop up for long: the fade is followed to its end.
    const double followMs = tolvane_test::scaledWait (1000) * 3.0;
    while (animator().isAnimating (&sampler) && juce::Time::getMillisecondCounterHiRes() - released < followMs)
    {
        editor_test::runMessageLoop (5);
        if (juce::Time::getMillisecondCounterHiRes() - released < 280.0 && takesClicks (panel, sampler))
            clickableTooEarly = true;
        // 200 ms out, 300 ms in: once the incoming picture is most of the way in (past 210 ms at
        // any start speed), the outgoing one has gone. Its alpha tells how far the animator
        // has moved the fades, however late the loop looks.
        const auto* incoming = log.pictureFrom (0.5f);
        if (incoming != nullptr && incoming->picture != nullptr && incoming->picture->getAlpha() >= 0.85f)
        {
            ++nearlyIn;
            const auto* outgoing = log.pictureFrom (1.0f);
            outgoingGone += outgoing != nullptr && outgoing->picture == nullptr ? 1 : 0;
        }
    }

    EXPECT_FALSE (clickableTooEarly);
    EXPECT_EQ (outgoingGone, nearlyIn); // a loop too busy to look in between checks nothing
    EXPECT_TRUE (sampler.isVisible());
    EXPECT_FLOAT_EQ (sampler.getAlpha(), 1.0f);
    EXPECT_TRUE (takesClicks (panel, sampler));
    EXPECT_FALSE (synth.isVisible());
    EXPECT_FLOAT_EQ (synth.getAlpha(), 0.0f);
    EXPECT_FALSE (umbra.isVisible());
    EXPECT_FLOAT_EQ (umbra.getAlpha(), 0.0f);
    EXPECT_EQ (s.setting (KST_SoundPanel::settingKey), "sampler");

    // What ran: two fades, none of the Umbra page, each page itself hidden under its picture.
    ASSERT_EQ (log.pictures.size(), 2u);
    const auto* incoming = log.pictureFrom (0.5f);
    const auto* outgoing = log.pictureFrom (1.0f);
    ASSERT_NE (incoming, nullptr) << "no picture of the sampler page from half strength";
    ASSERT_NE (outgoing, nullptr) << "no picture of the synth page from full strength";
    EXPECT_GE (incoming->laid, released);
    EXPECT_GE (incoming->taken, incoming->laid + KST_SoundPanel::fadeInMs - 1.0) << "the fade in ran its length";
    EXPECT_GE (outgoing->taken, outgoing->laid);
    // The sampler page itself shows, and so takes clicks, only once its fade is over.
    const auto samplerChanges = log.changesOf (sampler);
    ASSERT_EQ (samplerChanges.size(), 1u);
    EXPECT_TRUE (samplerChanges[0].shown);
    EXPECT_GE (samplerChanges[0].at, incoming->laid + KST_SoundPanel::fadeInMs - 1.0);
    const auto synthChanges = log.changesOf (synth);
    ASSERT_EQ (synthChanges.size(), 1u);
    EXPECT_FALSE (synthChanges[0].shown);
    EXPECT_GE (synthChanges[0].at, outgoing->laid);
    EXPECT_LE (synthChanges[0].at, outgoing->taken);
    EXPECT_TRUE (log.changesOf (umbra).empty());

    // Clicking the shown tab again announces it again: the page fades in once more.
    settleAnimator();
    pressAndRelease (tab);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return log.pictureFrom (0.5f, 2) != nullptr; }));
}

TEST (UiSoundPanel, PageAndEnvelopeChoicesSurviveReopeningTheEditorButNotANewInstance)
{
    {
        SoundRig s;
        s.panel().actionListenerCallback (KST_PanelButtons::umbraName);
        finishAnimations();
        auto& switcher = s.panel().getOscillatorPage().getSwitcher (2);
        switcher.triggerClick();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return switcher.getToggleState(); }));
        EXPECT_EQ (s.setting (KST_SoundPanel::settingKey), KST_PanelButtons::umbraName);
        EXPECT_EQ (s.setting (KST_OscillatorPanel::settingKey), "pitch");

        s.rig.editor.reset();
        s.rig.editor = std::make_unique<MirelAudioProcessorEditor> (s.rig.processor);
        auto& panel = s.panel();
        EXPECT_TRUE (panel.getUmbraPage().isVisible());
        EXPECT_FALSE (panel.getOscillatorPage().isVisible());
        EXPECT_FALSE (animator().isAnimating (&panel.getUmbraPage()));
        EXPECT_TRUE (panel.getTabs().getUmbraTab().getToggleState());
        EXPECT_FALSE (panel.getTabs().getSynthTab().getToggleState());
        expectFront (panel.getOscillatorPage(), 2);
    }

    SoundRig fresh;
    EXPECT_TRUE (fresh.panel().getOscillatorPage().isVisible());
    EXPECT_FALSE (fresh.panel().getUmbraPage().isVisible());
    expectFront (fresh.panel().getOscillatorPage(), 1);
}

TEST (UiSoundPanel, SelectingATabByNameSendsNothingAndTakesOnlyTheExactNames)
{
    SoundRig s;
    auto& panel = s.panel();
    auto& tabs = panel.getTabs();

    struct Case
    {
        juce::String name;
        KST_PanelButton* selected;
    };
    const Case cases[] = {
        { "umbra", &tabs.getSynthTab() }, // without the trade-mark sign: nothing changes
        { "Sampler", &tabs.getSynthTab() },
        { KST_PanelButtons::umbraName, &tabs.getUmbraTab() },
        { KST_PanelButtons::samplerName, &tabs.getSamplerTab() },
    };
    for (const auto& c : cases)
    {
        tabs.selectTab (c.name);
        for (auto* tab : { &tabs.getSynthTab(), &tabs.getSamplerTab(), &tabs.getUmbraTab() })
            EXPECT_EQ (tab->getToggleState(), tab == c.selected) << c.name;
    }

    // No message: the page stays.
    editor_test::runMessageLoop (50);
    EXPECT_TRUE (panel.getOscillatorPage().isVisible());
    EXPECT_EQ (s.setting (KST_SoundPanel::settingKey), "synth");
}

TEST (UiSoundPanel, TheSamplerPagesRequestGoesOnToTheMainWindowAndOtherTextsChangeNothing)
{
    SoundRig s;
    auto& panel = s.panel();

    // Not a page: nothing switches and nothing is remembered.
    panel.getSamplerPage().sendActionMessage ("load sample index");
    editor_test::runMessageLoop (50);
    EXPECT_TRUE (panel.getOscillatorPage().isVisible());
    EXPECT_EQ (s.setting (KST_SoundPanel::settingKey), "synth");

    panel.getSamplerPage().sendActionMessage ("show save sample to factory");
    auto& window = s.rig.window();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window.getNumOverlays() == 1; }));
    EXPECT_NE (dynamic_cast<KST_SampleToFactoryDialog*> (window.getOverlay (0)), nullptr);
    EXPECT_TRUE (panel.getOscillatorPage().isVisible());
    EXPECT_EQ (s.setting (KST_SoundPanel::settingKey), "synth");
}

TEST (UiSoundPanel, EnvelopeSwitchersActOnThePressAndTheFrontEnvelopeTakesTheMouse)
{
    SoundRig s;
    auto& page = s.panel().getOscillatorPage();
    juce::Component& pitch = page.getSwitcher (2);

    pitch.mouseDown (panelMouseAt (pitch, { 10.0f, 10.0f }));
    expectFront (page, 2); // before the release
    EXPECT_EQ (s.setting (KST_OscillatorPanel::settingKey), "pitch");
    pitch.mouseUp (panelMouseAt (pitch, { 10.0f, 10.0f }));

    // Pressing it again keeps it.
    pressAndRelease (pitch);
    expectFront (page, 2);

    pressAndRelease (page.getSwitcher (0));
    expectFront (page, 0);
    auto* target = page.getComponentAt (100, 90); // on the envelope editors' common area
    EXPECT_EQ (target, &page.getEnvelope (0).getEnvelopeEditor());
}

TEST (UiSoundPanel, TheUmbraPagesAxisMarksAndCaptionsSitWhereTheFrequenciesSay)
{
    SoundRig s;
    auto& page = s.panel().getUmbraPage();
    EXPECT_EQ (KST_SubPanel::axisX (420, KST_SubPanel::ratio30), 15);
    EXPECT_EQ (KST_SubPanel::axisX (420, KST_SubPanel::ratio60), 140);
    EXPECT_EQ (KST_SubPanel::axisX (420, KST_SubPanel::ratio65), 154);
    EXPECT_EQ (KST_SubPanel::axisX (420, KST_SubPanel::ratio260), 405);
    EXPECT_EQ (page.getLowsPad().getRight(), 154);
    EXPECT_EQ (page.getHarmonicsPad().getX(), 154);
    EXPECT_EQ (page.getHarmonicsPad().getRight(), 420);

    // The page's own drawing, without its children.
    juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
    {
        juce::Graphics g (image);
        page.paint (g);
    }
    // A one-pixel line on a whole x lies half on the pixel before it: both are lighter than
    // the background around them.
    const auto lineAt = [&image] (int x, int y)
    {
        const auto b = [&] (int px) { return image.getPixelAt (px, y).getBrightness(); };
        return juce::jmin (b (x - 1), b (x)) > juce::jmax (b (x - 3), b (x + 2)) + 0.02f;
    };
    EXPECT_TRUE (lineAt (154, 100));
    EXPECT_FALSE (lineAt (153, 100));
    EXPECT_FALSE (lineAt (155, 100));
    for (int x : { 15, 405 })
    {
        EXPECT_TRUE (lineAt (x, 163)) << x;
        EXPECT_FALSE (lineAt (x, 168)) << x;
    }

    // The horizontal extent of the light text in a band of rows, between two columns.
    const auto inkSpan = [&image] (int top, int bottom, int from, int to)
    {
        juce::Range<int> span;
        for (int x = from; x < to; ++x)
            for (int y = top; y < bottom; ++y)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                {
                    span = span.isEmpty() ? juce::Range<int> (x, x + 1)
                                          : span.getUnionWith (juce::Range<int> (x, x + 1));
                    break;
                }
        return span;
    };
    const auto thirty = inkSpan (175, 195, 0, 80);
    const auto sixtyFive = inkSpan (175, 195, 100, 210);
    const auto twoSixty = inkSpan (175, 195, 330, 420);
    EXPECT_NEAR (thirty.getStart(), 15 - 8, 2); // left-justified from x(30) - 8
    EXPECT_NEAR ((sixtyFive.getStart() + sixtyFive.getEnd()) / 2, 154, 2); // centred on the marker
    EXPECT_NEAR (twoSixty.getEnd(), 420 - 7, 2); // right-justified 7 from the edge
}

TEST (UiSoundPanel, AnOverlayPausesTheRegisteredDisplaysOnly)
{
    SoundRig s;
    auto& panel = s.panel();
    auto& lower = panel.getLowerPanel();
    auto& page = panel.getOscillatorPage();
    auto* scope = dynamic_cast<drow::TriggeredScope*> (page.getScopeFrame().getChildComponent (0));
    ASSERT_NE (scope, nullptr);

    const auto paused = [&] (bool expected)
    {
        EXPECT_EQ (! scope->isTimerRunning(), expected);
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ (! lower.getLevelSlider (c).isTimerRunning(), expected) << c;
            EXPECT_EQ (! page.getEnvelope (c).getEnvelopeEditor().isTimerRunning(), expected) << c;
        }
        // Never paused.
        EXPECT_TRUE (panel.getUmbraPage().getDisplay().isTimerRunning());
        EXPECT_TRUE (panel.getUmbraPage().getKeyboard().isTimerRunning());
    };
    paused (false);
    s.rig.window().actionListenerCallback ("show preset browser");
    paused (true);
    s.rig.window().actionListenerCallback ("hide preset browser");
    paused (false);
}

TEST (UiSoundPanel, TheLegatoWindowOpensInACallOutAndGoesWithTheEditor)
{
    SoundRig s;
    s.rig.showOnDesktop();
    auto& window = s.rig.window();
    window.showLegatoWindow();
    auto* box = window.getLegatoCallOut();
    ASSERT_NE (box, nullptr);
    auto* legato = dynamic_cast<KST_LegatoWindow*> (box->getChildComponent (0));
    ASSERT_NE (legato, nullptr);
    EXPECT_EQ (legato->getWidth(), 100);
    EXPECT_EQ (legato->getHeight(), 220);
    EXPECT_EQ (box->getParentComponent(), &window);

    // A plug-in build: no tempo display, the bend display alone in the last row.
    EXPECT_EQ (legato->getBpmDisplay(), nullptr);
    EXPECT_EQ (legato->getBendDisplay().getPosition(), juce::Point<int> (0, 170));

    // The glide time as note lengths: value k is item k + 1.
    auto& glideTime = legato->getGlideTimeBox();
    s.set (KST_ParameterIndex::keyboardFollow1Glide, 0.0f);
    EXPECT_EQ (glideTime.getText(), "instant");
    glideTime.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (glideTime.getText(), "1/16");
    EXPECT_FLOAT_EQ (s.parameter (KST_ParameterIndex::keyboardFollow1Glide).getRealValue(), 3.0f);

    // A click outside dismisses it; the window goes with its box.
    juce::Component::SafePointer<juce::Component> watched (legato);
    box->dismiss();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window.getLegatoCallOut() == nullptr; }));
    EXPECT_EQ (watched.getComponent(), nullptr);

    // Open when the editor closes: it goes with the editor, before the processor does.
    window.showLegatoWindow();
    watched = window.getLegatoCallOut()->getChildComponent (0);
    s.rig.editor.reset();
    EXPECT_EQ (watched.getComponent(), nullptr);
    editor_test::runMessageLoop (50); // the framework's late report of the ended modal state
}
