#include "TestHelpers.h"
#include "test_ui_editor_fixture.h"

#include <gtest/gtest.h>

#include <vector>

using editor_test::CountingAnimation;
using editor_test::EditorRig;
using editor_test::runMessageLoop;

namespace
{
    std::vector<juce::String> overlayNames (MRMainWindow& window)
    {
        std::vector<juce::String> names;
        for (int i = 0; i < window.getNumOverlays(); ++i)
            names.push_back (window.getOverlay (i)->getName());
        return names;
    }

    // What the user sees of a fading overlay: the overlay itself, or, where a display lets
    // the animator use one, the proxy image just behind it that carries the fade.
    float shownAlpha (MRMainWindow& window, juce::Component& overlay)
    {
        if (overlay.isVisible())
            return overlay.getAlpha();
        const int index = window.getIndexOfChildComponent (&overlay);
        if (auto* proxy = window.getChildComponent (index - 1))
            return proxy->getAlpha();
        return -1.0f;
    }
}

TEST (UiEditorOverlays, ActionMessagesOpenAndCloseTheStack)
{
    const juce::String browser = "preset browser", saveAs = "save-as dialog", welcome = "welcome panel",
                       factory = "sample-to-factory dialog";

    struct Case
    {
        std::vector<const char*> messages;
        std::vector<juce::String> stack; // bottom first
        bool overlayOpen;
    };
    const Case cases[] = {
        { { "show preset browser" }, { browser }, true },
        { { "show preset browser", "show preset browser" }, {}, false },
        // The browser closes, the dialog opens, and the flag ends up false.
        { { "show preset browser", "show saveas dialog" }, { saveAs }, false },
        { { "show preset browser", "show saveas dialog", "show preset browser" }, { saveAs, browser }, true },
        // With the dialog open from a closed state, the browser message closes the dialog.
        { { "show saveas dialog", "show preset browser" }, {}, false },
        { { "show save sample to factory" }, { factory }, true },
        { { "show preset browser", "show save sample to factory" }, { factory }, false },
        { { "show welcome panel" }, { welcome }, false },
        { { "show welcome panel", "hide preset browser" }, {}, false },
        { { "show preset browser", "show welcome panel", "hide panel" }, { browser }, false },
        { { "hide panel" }, {}, false },
        { { "show preset browser", "hide preset browser" }, {}, false },
        { { "Show Preset Browser", "show preset browser ", "hide" }, {}, false },
    };

    for (const auto& c : cases)
    {
        EditorRig rig;
        juce::String trace;
        for (auto* m : c.messages)
        {
            rig.window().actionListenerCallback (m);
            trace << m << " / ";
        }

        EXPECT_EQ (overlayNames (rig.window()), c.stack) << trace;
        EXPECT_EQ (rig.window().isOverlayOpen(), c.overlayOpen) << trace;
        for (int i = 0; i < rig.window().getNumOverlays(); ++i)
        {
            auto* overlay = rig.window().getOverlay (i);
            EXPECT_EQ (overlay->getParentComponent(), &rig.window());
            EXPECT_EQ (overlay->getY(), overlay->getName() == browser ? 50 : 0) << trace;
            EXPECT_EQ (overlay->getX(), 0);
        }
    }
}

TEST (UiEditorOverlays, OverlaysLieAboveThePanelsInStackOrder)
{
    EditorRig rig;
    auto& window = rig.window();
    window.actionListenerCallback ("show saveas dialog");
    window.actionListenerCallback ("show welcome panel");

    const int below = window.getIndexOfChildComponent (window.getOverlay (0));
    const int above = window.getIndexOfChildComponent (window.getOverlay (1));
    EXPECT_LT (below, above);
    for (auto* fixed : { window.getTopBar(), window.getSoundPanel(), (juce::Component*) window.getHelpButton(),
                         (juce::Component*) &window.getHelpLabel(), (juce::Component*) window.getGlideButton() })
        EXPECT_LT (window.getIndexOfChildComponent (fixed), below);
}

TEST (UiEditorOverlays, AnimatedDisplaysPauseAtEveryPushAndResumeAtEveryPop)
{
    EditorRig rig;
    CountingAnimation display;
    rig.editor->addAnimatedComponent (&display);
    auto& window = rig.window();

    window.actionListenerCallback ("show preset browser");
    EXPECT_EQ (display.stops, 1);
    EXPECT_EQ (display.starts, 0);

    window.actionListenerCallback ("show welcome panel");
    EXPECT_EQ (display.stops, 2);

    // Not counted: closing the top one restarts the displays though the browser still covers them.
    window.actionListenerCallback ("hide panel");
    EXPECT_EQ (display.starts, 1);
    window.actionListenerCallback ("hide preset browser");
    EXPECT_EQ (display.starts, 2);

    // Nothing to pop: nothing restarts.
    window.actionListenerCallback ("hide panel");
    EXPECT_EQ (display.starts, 2);
    EXPECT_EQ (display.stops, 2);
}

TEST (UiEditorOverlays, OverlaysSendTheirMessagesToTheMainWindow)
{
    EditorRig rig;
    auto& window = rig.window();
    window.actionListenerCallback ("show saveas dialog");
    ASSERT_EQ (window.getNumOverlays(), 1);

    auto* dialog = dynamic_cast<juce::ActionBroadcaster*> (window.getOverlay (0));
    ASSERT_NE (dialog, nullptr);
    dialog->sendActionMessage ("hide panel");
    for (int i = 0; i < 50 && window.getNumOverlays() > 0; ++i)
        runMessageLoop (10);

    EXPECT_EQ (window.getNumOverlays(), 0);
    EXPECT_FALSE (window.isOverlayOpen());

    // The top bar and the sound panel are heard too.
    for (auto* panel : { window.getTopBar(), window.getSoundPanel() })
    {
        auto* broadcaster = dynamic_cast<juce::ActionBroadcaster*> (panel);
        ASSERT_NE (broadcaster, nullptr);
        broadcaster->sendActionMessage ("show welcome panel");
    }
    for (int i = 0; i < 50 && window.getNumOverlays() < 2; ++i)
        runMessageLoop (10);
    EXPECT_EQ (window.getNumOverlays(), 2);
}

TEST (UiEditorOverlays, AnOverlayFadesInFromThirtyPercentOverThreeHundredMilliseconds)
{
    EditorRig rig;
    auto& window = rig.window();

    // The animator counts time from its previous tick: let it go idle so that it starts afresh.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (int i = 0; i < 100 && animator.isAnimating(); ++i)
        runMessageLoop (10);
    runMessageLoop (50);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    window.actionListenerCallback ("show preset browser");
    auto& browser = *window.getOverlay (0);

    // Component alpha is kept in 8 bits.
    EXPECT_NEAR (shownAlpha (window, browser), 0.3f, 1.0f / 255.0f);

    struct Sample
    {
        double ms;
        float alpha;
    };
    std::vector<Sample> samples;
    // Watched for 700 ms, and on a slow machine until the fade has ended or a scaled wait passed.
    const double watchMs = 700.0, slowestMs = tolvane_test::scaledWait (700);
    for (double elapsed = 0.0; elapsed < watchMs || (elapsed < slowestMs && shownAlpha (window, browser) < 1.0f);
         elapsed = juce::Time::getMillisecondCounterHiRes() - start)
    {
        runMessageLoop (10);
        samples.push_back ({ juce::Time::getMillisecondCounterHiRes() - start, shownAlpha (window, browser) });
    }

    int intermediate = 0, responsiveSamples = 0;
    float previous = 0.0f;
    for (const auto& s : samples)
    {
        if (s.ms < 290.0)
        {
            // The animator cannot finish before its 300 ms have passed.
            EXPECT_LT (s.alpha, 1.0f) << s.ms;
            ++responsiveSamples;
        }
        if (s.alpha > 0.3f && s.alpha < 1.0f)
            ++intermediate;
        EXPECT_GE (s.alpha, previous) << s.ms;
        previous = s.alpha;
    }

    // A message loop that ran at all during the fade saw it between its ends.
    if (responsiveSamples >= 5)
    {
        EXPECT_GT (intermediate, 0);
    }

    // A loaded machine may hold the loop up past the watch: the end is waited for.
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! animator.isAnimating (&browser); }));
    EXPECT_TRUE (browser.isVisible());
    EXPECT_FLOAT_EQ (browser.getAlpha(), 1.0f);
}

TEST (UiEditorOverlays, ClosingDeletesTheOverlayAtOnce)
{
    EditorRig rig;
    auto& window = rig.window();
    window.actionListenerCallback ("show welcome panel");
    juce::Component::SafePointer<juce::Component> welcome (window.getOverlay (0));
    runMessageLoop (50);

    window.popOverlay();
    EXPECT_EQ (welcome.getComponent(), nullptr);
    EXPECT_EQ (window.getNumOverlays(), 0);

    // Whatever proxy carries the fade-out goes by itself, once the fade is over.
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return window.getNumChildComponents() == 8; }))
        << window.getNumChildComponents() << " children";
}
