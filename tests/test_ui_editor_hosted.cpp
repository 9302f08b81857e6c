// Editors shown as a host shows them on Linux: each attached to a window that the host made for
// it, inside a host window of its own, and driven through the window system's own pointer,
// buttons, wheel and keys, so that the framework takes them in as it takes a musician's. The
// framework believes every editor attached so to lie at one place on the screen.
#include "ChildSteps.h"
#include "FrameworkXRequests.h"
#include "HostWindows.h"
#include "TestHelpers.h"
#include "content/KST_PresetManager.h"
#include "core/framework/KST_DesktopWindows.h"
#include "test_content_fixtures.h"
#include "test_ui_browser_fixture.h"
#include "test_ui_panels_fixture.h"
#include "ui/editor/KST_PresetBrowserDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
    // Thirty presets in one bank, "P00" to "P29": more than the browser's list shows at once.
    std::vector<browser_test::PresetSpec> hostedLibrary()
    {
        static const juce::StringArray names = []
        {
            juce::StringArray n;
            for (int i = 0; i < 30; ++i)
                n.add (juce::String::formatted ("P%02d", i));
            return n;
        }();
        std::vector<browser_test::PresetSpec> specs;
        for (const auto& name : names)
            specs.push_back ({ "Long", name.toRawUTF8() });
        return specs;
    }

    int countOpenMenus (const juce::Component& root)
    {
        int n = 0;
        for (auto* child : root.getChildren())
            n += (child->getName() == "menu" && child->isVisible() ? 1 : 0) + countOpenMenus (*child);
        return n;
    }

    // A silent editor with its preset browser open, attached as a host attaches it: the plug-in's
    // wrapper holds it at its top left and is put on the desktop inside the window the host gave.
    struct HostedEditor
    {
        panels_test::PlayingEditor rig;
        juce::Component wrapper;
        juce::Rectangle<int> screenArea;
        KST_PresetBrowserDialog* browser = nullptr;

        HostedEditor (tolvane_test::HostWindows& host, juce::Point<int> topLeft) : rig ("1.0")
        {
            rig.processor.getModelManager()->persistedSettings.setValue ("opengl_disabled", "1");
            auto& editor = *rig.editorWindow;
            screenArea = { topLeft.x, topLeft.y, editor.getWidth(), editor.getHeight() };
            wrapper.setSize (editor.getWidth(), editor.getHeight());
            wrapper.addAndMakeVisible (editor);
            if (const auto window = host.addWindow (screenArea); window != 0)
            {
                wrapper.addToDesktop (0, (void*) (juce::pointer_sized_uint) window);
                wrapper.setVisible (true);
            }
            rig.window().actionListenerCallback ("show preset browser");
            browser_test::BrowserRig::finishAnimations();
            rig.play (300);
            for (int i = 0; i < rig.window().getNumOverlays(); ++i)
                if (auto* b = dynamic_cast<KST_PresetBrowserDialog*> (rig.window().getOverlay (i)))
                    browser = b;
        }

        ~HostedEditor()
        {
            juce::PopupMenu::dismissAllActiveMenus();
            tolvane_test::runMessageLoopFor (50);
            wrapper.removeFromDesktop();
            wrapper.removeChildComponent (rig.editorWindow.get());
        }

        bool isShowing() { return browser != nullptr && wrapper.isOnDesktop() && browser->isShowing(); }

        // Where a point of a component of this editor lies on the screen, from the host's window
        // (the framework does not know it for an attached editor).
        juce::Point<int> onScreen (juce::Component& c, juce::Point<int> local)
        {
            return screenArea.getPosition() + rig.editorWindow->getLocalPoint (&c, local);
        }

        // A point on a row that the list shows.
        juce::Point<int> row (int index)
        {
            auto* r = browser_test::rowOf (*browser, index);
            if (r == nullptr)
            {
                ADD_FAILURE() << "the list does not show row " << index;
                return {};
            }
            return onScreen (*r, { 120, 30 });
        }

        // Its own preset's row: a click on it loads nothing.
        juce::Point<int> currentRow() { return row (rig.processor.getPresetManager()->getCurrentFilteredIndex()); }

        int openMenus() const { return countOpenMenus (*rig.editorWindow); }
        int scrolled() { return browser->getListBox().getViewport()->getViewPositionY(); }
        juce::String preset() { return rig.processor.getPresetManager()->getCurrentPresetName(); }
        KST_Parameter& level() { return *rig.parameter (KST_ParameterIndex::vca1Level); }
    };

    // The pointer moved to a point, and time for the framework to take that in.
    void pointTo (tolvane_test::HostWindows& host, juce::Point<int> p)
    {
        host.movePointer (p);
        tolvane_test::runMessageLoopFor (60);
    }

    // A click, quick as a musician's: a menu that opens under the pointer takes a release that
    // comes a quarter of a second after the press as the choice of its item there. With a hold,
    // the button stays down that long (of the message loop).
    void clickAt (tolvane_test::HostWindows& host, juce::Point<int> p, int button = 1, int holdMs = 0)
    {
        pointTo (host, p);
        host.button (button, true);
        if (holdMs > 0)
            tolvane_test::runMessageLoopFor (holdMs);
        host.button (button, false);
        tolvane_test::runMessageLoopFor (60);
    }

    // Steps of the wheel downwards where the pointer is.
    void wheelDown (tolvane_test::HostWindows& host)
    {
        for (int i = 0; i < 3; ++i)
            host.click (5);
        tolvane_test::runMessageLoopFor (150);
    }

    // A component of the menu's: its first item.
    juce::Component* firstItemOf (juce::Component& root)
    {
        for (auto* child : root.getChildren())
        {
            if (child->getName() == "menu" && child->isVisible() && child->getNumChildComponents() > 0)
                return child->getChildComponent (0);
            if (auto* item = firstItemOf (*child))
                return item;
        }
        return nullptr;
    }

    // Counts the keys that reach a component.
    struct KeysReceived final : juce::KeyListener
    {
        int count = 0;
        bool keyPressed (const juce::KeyPress&, juce::Component*) override
        {
            ++count;
            return false;
        }
    };
} // namespace

// However a menu closes, the editor is left to the musician at once: the wheel scrolls what lies
// under the pointer and keys reach the focused control, without a click first.
TEST (UiEditorOnScreen, AClosedMenuLeavesTheWheelAndKeysToTheEditorAtOnce)
{
    tolvane_test::HostWindows host;
    ASSERT_TRUE (host.isAvailable()) << "no display with the XTest extension";
    content_test::ScopedMainFolder main;
    browser_test::Library library { main, hostedLibrary() };

    // "Rename...", after a look at the menu, as a musician reads it first: the menu takes no
    // choice in its first quarter of a second.
    const auto chooseFirstItem = [&] (HostedEditor& e)
    {
        if (auto* item = firstItemOf (e.rig.window()))
        {
            const auto itemCentre = e.onScreen (*item, item->getLocalBounds().getCentre());
            tolvane_test::runMessageLoopFor (300);
            pointTo (host, itemCentre + juce::Point<int> (4, 0));
            clickAt (host, itemCentre, 1, 60);
        }
    };
    // How the menu goes, and what its going began, which then ends.
    struct Way
    {
        const char* what;
        std::function<void (HostedEditor&)> close;
        const char* endWhatItBegan = nullptr; // a key
    };
    const std::vector<Way> ways {
        { "Escape", [&] (HostedEditor&) { host.key ("Escape"); } },
        { "a click outside it", [&] (HostedEditor& e) { clickAt (host, e.row (0)); } },
        { "an item chosen (\"Rename...\", whose field Escape ends)", chooseFirstItem, "Escape" },
        { "closed by the editor", [] (HostedEditor&) { juce::PopupMenu::dismissAllActiveMenus(); } },
    };
    for (const auto& way : ways)
    {
        HostedEditor e (host, { 40, 40 });
        ASSERT_TRUE (e.isShowing()) << way.what;
        clickAt (host, e.row (2), 3);
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return e.openMenus() > 0; }))
            << way.what << ": the row's menu did not open";

        way.close (e);
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return e.openMenus() == 0; }))
            << way.what << ": the menu stayed";

        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_TRUE (focused != nullptr && e.rig.editorWindow->isParentOf (focused))
            << way.what << ": nothing of the editor has the keyboard focus";
        KeysReceived keys;
        focused->addKeyListener (&keys);
        host.key ("Right");
        tolvane_test::runMessageLoopUntil ([&] { return keys.count > 0; });
        focused->removeKeyListener (&keys);
        EXPECT_EQ (keys.count, 1) << way.what << ": the key did not reach the focused control";

        if (way.endWhatItBegan != nullptr)
            host.key (way.endWhatItBegan);
        EXPECT_TRUE (tolvane_test::runMessageLoopUntil (
            [] {
            return juce::Component::getNumCurrentlyModalComponents() == 0;
        })) << way.what
            << ": something is left modal";

        // The pointer rests over the list.
        pointTo (host, e.row (1));
        const auto before = e.scrolled();
        wheelDown (host);
        EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return e.scrolled() > before; }))
            << way.what << ": the wheel did not reach the list";
    }
}

// Two instances' editors side by side, as in a session with two bass tracks: a click in one acts
// in that one only, whatever the other has open. The row clicked in B lies where, in A, A's own
// rows are; the press in B that closes A's menu lies beside, or where, in A, the menu is.
TEST (UiEditorOnScreen, AClickInOneOfTwoEditorsActsOnlyInThatEditor)
{
    tolvane_test::HostWindows host;
    ASSERT_TRUE (host.isAvailable()) << "no display with the XTest extension";
    content_test::ScopedMainFolder main;
    browser_test::Library library { main, hostedLibrary() };

    const auto box = [] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); };
    const auto openRowMenu = [&] (HostedEditor& a) { clickAt (host, a.row (2), 3); };
    const auto isMenuOpen = [] (HostedEditor& a) { return a.openMenus() > 0; };
    const auto openBox = [] (HostedEditor& a)
    {
        a.rig.processor.getPlatform()->showMessageBox (juce::MessageBoxIconType::WarningIcon, "Oops!",
                                                       "The preset could not be saved.");
    };
    const auto isBoxOpen = [&] (HostedEditor&) { return box() != nullptr && box()->isShowing(); };
    const auto closeBox = [&]
    {
        if (auto* shown = box())
            shown->exitModalState (0);
    };
    struct Open
    {
        const char* what;
        std::function<void (HostedEditor&)> open;
        std::function<bool (HostedEditor&)> isOpen;
        int pressedRowOfB; // the first press in B
        std::function<void()> close; // for what a press in B does not close
    };
    const std::vector<Open> cases {
        { "a row menu, closed beside it", openRowMenu, isMenuOpen, 0, {} },
        { "a row menu, closed where it lies in A", openRowMenu, isMenuOpen, 3, {} },
        { "an \"Oops!\" box", openBox, isBoxOpen, 3, closeBox },
    };
    for (const auto& c : cases)
    {
        HostedEditor a (host, { 0, 60 });
        HostedEditor b (host, { a.screenArea.getRight(), 60 });
        ASSERT_TRUE (a.isShowing() && b.isShowing()) << c.what;
        const auto aPreset = a.preset();
        ASSERT_NE (b.preset(), "P04") << c.what;
        // A's window in front, as after working in it, and an edit of A's sound.
        clickAt (host, a.currentRow());
        a.level().setValueNotifyingHostAndListeners (0.8f);

        c.open (a);
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return c.isOpen (a); })) << c.what << ": did not open";
        if (auto* shownBox = box())
        {
            ASSERT_FALSE (shownBox->getScreenBounds().contains (b.row (4))) << c.what << ": the box covers B's rows";
        }

        // A press in B, then a click on row P04 of B.
        clickAt (host, b.row (c.pressedRowOfB));
        clickAt (host, b.row (4));
        tolvane_test::runMessageLoopFor (300);
        if (c.close != nullptr)
        {
            // The box may refuse B's clicks; once it has gone, B takes them.
            EXPECT_TRUE (c.isOpen (a)) << c.what << ": closed by a click in B";
            c.close();
            EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! c.isOpen (a); })) << c.what << ": it stayed";
            clickAt (host, b.row (4));
        }
        else
        {
            EXPECT_FALSE (c.isOpen (a)) << c.what << ": a press in B did not close it";
        }

        EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return b.preset() == "P04"; }))
            << c.what << ": B did not load the row clicked in it (B shows " << b.preset() << ")";
        tolvane_test::runMessageLoopFor (200);
        EXPECT_EQ (a.preset(), aPreset) << c.what << ": a click in B loaded a preset into A";
        EXPECT_NEAR (a.level().getValue(), 0.8f, 1.0e-3f) << c.what << ": A lost its edit";
        EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0) << c.what << ": something is left modal";
    }
}

// The wheel turned over one of two editors scrolls that one, whichever was clicked last.
TEST (UiEditorOnScreen, TheWheelOverOneOfTwoEditorsScrollsThatEditorOnly)
{
    tolvane_test::HostWindows host;
    ASSERT_TRUE (host.isAvailable()) << "no display with the XTest extension";
    content_test::ScopedMainFolder main;
    browser_test::Library library { main, hostedLibrary() };
    HostedEditor a (host, { 0, 60 });
    HostedEditor b (host, { a.screenArea.getRight(), 60 });
    ASSERT_TRUE (a.isShowing() && b.isShowing());

    for (const auto& [clickedEditor, turnedEditor] : { std::make_pair (&a, &b), std::make_pair (&b, &a) })
    {
        auto& clicked = *clickedEditor;
        auto& turned = *turnedEditor;
        for (auto* e : { &a, &b })
            e->browser->getListBox().getViewport()->setViewPosition (0, 0);
        clickAt (host, clicked.currentRow());
        const auto clickedBefore = clicked.scrolled(), turnedBefore = turned.scrolled();
        pointTo (host, turned.row (1));
        wheelDown (host);
        EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return turned.scrolled() > turnedBefore; }))
            << "the wheel over an editor did not scroll it";
        EXPECT_EQ (clicked.scrolled(), clickedBefore) << "the wheel over one editor scrolled the other";
    }
}

// The framework and the editor ask the window system about other programs' windows: the one the
// pointer is in, the one with the keyboard focus. One of them may close between two requests,
// and the second then fails. A host leaves the window system's errors to its own handler, often
// Xlib's, which ends the process on one.
TEST (UiEditorOnScreen, AnotherProgramsWindowThatClosesBetweenTwoRequestsEndsTheRequestNotTheHost)
{
    tolvane_test::HostWindows host;
    ASSERT_TRUE (host.isAvailable()) << "no display with the XTest extension";
    content_test::ScopedMainFolder main;
    browser_test::Library library { main, hostedLibrary() };
    HostedEditor a (host, { 0, 60 });
    ASSERT_TRUE (a.isShowing());
    auto* peer = a.wrapper.getPeer();
    ASSERT_NE (peer, nullptr);

    struct Ask
    {
        const char* what;
        std::function<bool()> answersAsIfTheWindowWereNotOurs; // run with the other window in place
        std::function<bool()> findsTheEditor; // run with the other window gone
    };
    const std::vector<Ask> asks {
        { "the window under the pointer", [] { return KST_DesktopWindows::peerUnderPointer() == nullptr; },
          [&] { return KST_DesktopWindows::peerUnderPointer() == peer; } },
        { "whether the editor has the keyboard focus", [&] { return ! peer->isFocused(); },
          [&]
          {
        host.focusWindow ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
        return peer->isFocused();
         } },
        };
    for (const auto& ask : asks)
    {
        // Another program's window over the editor, with the pointer in it and the focus.
        const auto otherArea = a.screenArea.withSizeKeepingCentre (200, 150);
        const auto other = host.addWindow (otherArea);
        ASSERT_NE (other, 0u) << ask.what;
        host.movePointer (otherArea.getCentre());
        host.focusWindow (other);
        {
            // That window closes right after the framework's first request.
            tolvane_test::AfterFrameworksNextRequest closing ([&] { host.closeWindow (other); });
            EXPECT_TRUE (ask.answersAsIfTheWindowWereNotOurs()) << ask.what;
            ASSERT_TRUE (closing.hasRun()) << ask.what << ": the window system was asked nothing";
        }
        EXPECT_TRUE (ask.findsTheEditor()) << ask.what << ", with the other window gone";
    }
}

// The plug-in takes only the errors of the framework's own requests, and only while the
// framework lives: the host's handler still gets every other, and is in place again once the
// framework has shut down, before a host may unload the plug-in's file. A handler set after the
// plug-in's stays in place, and what it hands on still reaches the host's, in the framework's
// next life too. Exit codes: 0 as expected, 10 no display, 11-17 the check that failed.
TOLVANE_CHILD_STEP (hostsErrorHandlerAroundTheFramework)
{
    tolvane_test::HostErrorHandler host;
    {
        panels_test::PlayingEditor rig;
        if (! tolvane_test::makeAFailingRequestThroughTheFramework() || ! tolvane_test::makeAFailingRequestOfItsOwn())
            return 10;
        if (host.errorsHandled() != 1)
            return 11; // the framework's error reached the host, or the other did not
        if (host.isInPlace())
            return 12; // nothing took the framework's errors
    }
    juce::DeletedAtShutdown::deleteAll();
    if (! host.isInPlace())
        return 13;
    if (! tolvane_test::makeAFailingRequestOfItsOwn() || host.errorsHandled() != 2)
        return 14;

    // The framework's next life, with a handler set after the plug-in's.
    std::unique_ptr<tolvane_test::ChainedErrorHandler> chained;
    {
        panels_test::PlayingEditor rig;
        chained = std::make_unique<tolvane_test::ChainedErrorHandler>();
        if (! tolvane_test::makeAFailingRequestThroughTheFramework() || ! tolvane_test::makeAFailingRequestOfItsOwn())
            return 10;
        if (host.errorsHandled() != 3 || chained->errorsHandled() != 2)
            return 15;
    }
    juce::DeletedAtShutdown::deleteAll();
    if (! chained->isInPlace())
        return 16;
    {
        // And once more, the plug-in's handler still behind the other.
        panels_test::PlayingEditor rig;
        if (! tolvane_test::makeAFailingRequestThroughTheFramework() || ! tolvane_test::makeAFailingRequestOfItsOwn())
            return 10;
    }
    juce::DeletedAtShutdown::deleteAll();
    if (! tolvane_test::makeAFailingRequestOfItsOwn() || host.errorsHandled() != 5 || chained->errorsHandled() != 5)
        return 17;
    return 0;
}

TEST (UiEditorOnScreen, TheHostsErrorHandlerGetsEveryOtherErrorAndIsBackOnceTheFrameworkHasShutDown)
{
    content_test::ScopedMainFolder main;
    EXPECT_EQ (tolvane_test::runChildStep ("hostsErrorHandlerAroundTheFramework"), 0);
}
