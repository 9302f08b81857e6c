// Editors shown as a host shows them on Linux: each attached to a window that the host made for
// it, inside a host window of its own, and driven through the window system's own pointer,
// buttons, wheel and keys, so that the framework takes them in as it takes a musician's. The
// framework believes every editor attached so to lie at one place on the screen.
#include "ChildSteps.h"
#include "FrameworkXRequests.h"
#include "HostWindows.h"
#include "ScreenReadBack.h"
#include "TestHelpers.h"
#include "content/KST_FileManager.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_PresetManager.h"
#include "core/framework/KST_DesktopWindows.h"
#include "test_content_fixtures.h"
#include "test_ui_browser_fixture.h"
#include "test_ui_desktop_fixture.h"
#include "test_ui_panels_fixture.h"
#include "ui/controls/KST_ImageParameterButton.h"
#include "ui/controls/KST_PanelButton.h"
#include "ui/editor/KST_PanelButtons.h"
#include "ui/editor/KST_PresetBrowserDialog.h"
#include "ui/editor/KST_PresetTagCloud.h"
#include "ui/editor/KST_SampleEditor.h"
#include "ui/editor/KST_SampleToFactoryDialog.h"
#include "ui/editor/KST_SamplerPanel.h"
#include "ui/editor/KST_SaveAsDialog.h"
#include "ui/editor/KST_SoundPanel.h"
#include "ui/editor/MRTopBar.h"

#include <gtest/gtest.h>
#include <sched.h>

// The leak check of the AddressSanitizer tree: an OpenGL context on screen makes the framework
// and the OpenGL driver keep memory that they never free.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_HOSTED_TEST_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_HOSTED_TEST_LEAK_CHECK 1
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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
        desktop_test::KeyboardWatchedWrapper wrapper;
        juce::Rectangle<int> screenArea;
        unsigned long hostWindow = 0; // the host's window that the editor is attached to
        KST_PresetBrowserDialog* browser = nullptr;

        // With a bar, the host's window reaches that far above the editor, where the host shows
        // controls of its own.
        HostedEditor (tolvane_test::HostWindows& host, juce::Point<int> topLeft, int barAbove = 0) : rig ("1.0")
        {
            rig.processor.getModelManager()->persistedSettings.setValue ("opengl_disabled", "1");
            auto& editor = *rig.editorWindow;
            screenArea = { topLeft.x, topLeft.y, editor.getWidth(), editor.getHeight() };
            wrapper.setSize (editor.getWidth(), editor.getHeight());
            wrapper.addAndMakeVisible (editor);
            if (const auto window = hostWindow = host.addWindow (screenArea, barAbove); window != 0)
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

namespace
{
    // A field of the editor that a musician opens and types a name into, the button clicked to
    // open it, if one was (it takes the keyboard, and would take Space and Return as clicks), the
    // button that then takes the name (none: Return does), and where the name is found afterwards.
    struct NameField
    {
        const char* what;
        const char* name;
        std::function<void (HostedEditor&)> prepare; // before anything is clicked
        // The musician's clicks that open the field; the button clicked, or null.
        std::function<juce::Button*(HostedEditor&, tolvane_test::HostWindows&)> open;
        std::function<juce::TextEditor*(HostedEditor&)> field; // once opened
        std::function<juce::Button*(HostedEditor&)> taker;
        std::function<bool (HostedEditor&)> taken;
    };

    template <typename Overlay>
    Overlay* topOverlay (HostedEditor& e)
    {
        const int n = e.rig.window().getNumOverlays();
        return n > 0 ? dynamic_cast<Overlay*> (e.rig.window().getOverlay (n - 1)) : nullptr;
    }

    juce::Button& topBarSaveButton (HostedEditor& e)
    {
        return dynamic_cast<MRTopBar&> (*e.rig.window().getTopBar()).getSaveButton();
    }

    KST_SoundPanel& soundPanel (HostedEditor& e)
    {
        return dynamic_cast<KST_SoundPanel&> (*e.rig.window().getSoundPanel());
    }

    // A sample of the library's, played by the sampler, and the sampler's page in front.
    void playALibrarySample (HostedEditor& e)
    {
        KST_PersistentStore::getInstance()->addTag ("Imported");
        browser_test::playLibrarySample (*e.rig.processor.getLevelManager(),
                                         KST_FileManager::getInstance()->getSamplesFolder(), "Imported",
                                         "/Imported/low.wav");
        e.rig.window().actionListenerCallback ("hide panel");
        soundPanel (e).getTabs().getSamplerTab().triggerClick();
        browser_test::BrowserRig::finishAnimations();
        tolvane_test::runMessageLoopUntil ([&] { return soundPanel (e).getSamplerPage().isShowing(); });
    }

    // A click on a button of the editor.
    juce::Button* clickButton (HostedEditor& e, tolvane_test::HostWindows& host, juce::Button& b)
    {
        clickAt (host, e.onScreen (b, b.getLocalBounds().getCentre()));
        return &b;
    }

    // The row whose title is renamed, and the name it shows before.
    constexpr int renamedRow = 2;
    constexpr const char* renamedPreset = "P02";

    // "Rename..." from that row's menu, with a right-click and a click on the item.
    void chooseRename (HostedEditor& e, tolvane_test::HostWindows& host)
    {
        clickAt (host, e.row (renamedRow), 3);
        if (! tolvane_test::runMessageLoopUntil ([&] { return firstItemOf (e.rig.window()) != nullptr; }))
            return;
        auto* item = firstItemOf (e.rig.window());
        const auto itemCentre = e.onScreen (*item, item->getLocalBounds().getCentre());
        // The menu takes no choice in its first quarter of a second.
        tolvane_test::runMessageLoopFor (300);
        clickAt (host, itemCentre);
    }

    bool presetFileExists (const juce::String& name)
    {
        return ! KST_FileManager::getInstance()
                     ->getPatchesFolder()
                     .findChildFiles (juce::File::findFiles, true, name + ".mirl")
                     .isEmpty();
    }

    const std::vector<NameField> nameFields {
        { "the Save panel's name",
          "Deep Two",
          {},
          [] (HostedEditor& e, tolvane_test::HostWindows& host) { return clickButton (e, host, topBarSaveButton (e)); },
          [] (HostedEditor& e)
          {
        auto* panel = topOverlay<KST_SaveAsDialog> (e);
        return panel != nullptr ? &panel->getNameEditor() : nullptr;
         },
          [] (HostedEditor& e) -> juce::Button* { return &topOverlay<KST_SaveAsDialog> (e)->getSaveButton(); },
          [] (HostedEditor& e)
          {
        return e.preset() == "Deep Two"
               && ! KST_FileManager::getInstance()
                        ->getPatchesFolder()
                        .findChildFiles (juce::File::findFiles, true, "Deep Two.mirl")
                        .isEmpty();
        } },
        { "the new pack's name",
          "Pack Two",
          {},
          [] (HostedEditor& e, tolvane_test::HostWindows& host) {
        return clickButton (e, host, e.browser->getNewPackButton());
         },
          [] (HostedEditor& e)
          {
        auto& cloud = e.browser->getTagCloud();
        return cloud.isNewBankOverlayShowing() ? &cloud.getNewBankOverlay().getNameEditor() : nullptr;
        },
        [] (HostedEditor& e) -> juce::Button* { return &e.browser->getTagCloud().getNewBankOverlay().getSaveButton(); },
        [] (HostedEditor&)
    { return KST_FileManager::getInstance()->getPatchesFolder().getChildFile ("Pack Two").isDirectory(); } },
        { "the sample's name in the sample-to-factory dialog", "Deep Growl", playALibrarySample,
          [] (HostedEditor& e, tolvane_test::HostWindows& host) {
        return clickButton (e, host, soundPanel (e).getSamplerPage().getSampleEditor().getEditButton());
         },
          [] (HostedEditor& e)
          {
        auto* dialog = topOverlay<KST_SampleToFactoryDialog> (e);
        return dialog != nullptr ? &dialog->getNameEditor() : nullptr;
        },
        [] (HostedEditor& e) -> juce::Button* { return &topOverlay<KST_SampleToFactoryDialog> (e)->getStoreButton(); },
        [] (HostedEditor&)
    { return KST_PersistentStore::getInstance()->getSampleByUuid ("low").name == "Deep Growl"; } },
        // The row's title stays a field while it is being edited, and the list under it loads the
        // preset of any row a click reaches.
        { "a preset's name in its row, renamed from the row's menu",
          "Deep Four",
          {},
          [] (HostedEditor& e, tolvane_test::HostWindows& host) -> juce::Button*
          {
        chooseRename (e, host);
        return nullptr;
         },
          [] (HostedEditor& e)
          {
        auto* row = browser_test::rowOf (*e.browser, renamedRow);
        return row != nullptr ? row->getTitle().getCurrentTextEditor() : nullptr;
        },
        [] (HostedEditor&) -> juce::Button* { return nullptr; },
        [] (HostedEditor&) { return presetFileExists ("Deep Four") && ! presetFileExists (renamedPreset); } },
        };

    // Who moves the keyboard focus around a click in an editor.
    enum class FocusMoves
    {
        never,
        // A window manager that gives the host's window the keyboard at every press before it
        // hands the press on (openbox); the press waits until the editor has taken in that move.
        toTheHostAtEveryPress,
        // A host that gives its own window the keyboard again while the click is held, once the
        // editor has taken the press; the release waits until the editor has taken in that move.
        toTheHostDuringEveryClick,
        // A host that gives its own window the keyboard again once the click has ended and the
        // editor has taken the release (a right-click's too, its menu open); what comes next
        // waits until the editor has taken in that move.
        toTheHostAfterEveryClick,
    };

    constexpr FocusMoves everyFocusMove[] { FocusMoves::never, FocusMoves::toTheHostAtEveryPress,
                                            FocusMoves::toTheHostDuringEveryClick,
                                            FocusMoves::toTheHostAfterEveryClick };

    juce::String focusMovesText (FocusMoves moves)
    {
        switch (moves)
        {
            case FocusMoves::toTheHostAtEveryPress:
                return "a window manager that focuses the host's window at every click";
            case FocusMoves::toTheHostDuringEveryClick:
                return "a host that takes the focus back while each click is held";
            case FocusMoves::toTheHostAfterEveryClick: return "a host that takes the focus back after each click";
            case FocusMoves::never: break;
        }
        return "no window manager";
    }

    // An editor in a host's window, on a library of its own, with the keyboard focus moved as
    // asked.
    struct ManagedSession
    {
        content_test::ScopedMainFolder main;
        browser_test::Library library { main, hostedLibrary() };
        tolvane_test::HostWindows host;
        std::unique_ptr<HostedEditor> editor;
        const FocusMoves moves;

        explicit ManagedSession (FocusMoves focusMoves, int barAbove = 0) : moves (focusMoves)
        {
            if (moves == FocusMoves::toTheHostAtEveryPress)
                host.focusHostWindowAtEveryPress ([this] { takeInTheMove(); });
            if (moves == FocusMoves::toTheHostDuringEveryClick)
                host.focusHostWindowDuringEveryClick (
                    [] {
                    tolvane_test::runMessageLoopUntil (
                        [] { return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); });
                    },
                    [this] { takeInTheMove(); });
            if (moves == FocusMoves::toTheHostAfterEveryClick)
                host.focusHostWindowAfterEveryClick ([this] { takeInTheRelease(); }, [this] { takeInTheMove(); });
            editor = std::make_unique<HostedEditor> (host, juce::Point<int> { 40, 40 + barAbove }, barAbove);
        }

    private:
        void takeInTheMove()
        {
            if (editor != nullptr)
                desktop_test::takeInTheKeyboardsLoss (editor->wrapper, *editor->rig.editorWindow);
        }

        // Until the framework has taken a press since the last click's and its release.
        void takeInTheRelease()
        {
            const auto& mouse = juce::Desktop::getInstance().getMainMouseSource();
            tolvane_test::runMessageLoopUntil (
                [&]
                {
                return mouse.getLastMouseDownTime() != lastPressTaken
                       && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
            });
            lastPressTaken = mouse.getLastMouseDownTime();
        }

        juce::Time lastPressTaken = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();
    };
} // namespace

// A name typed into a field of the editor reaches that field and nothing else, key by key, Space
// included, and is what the field's button (or Return) then takes: after a click in the field,
// and with a click inside the field, held as a musician holds it, that puts the caret before a
// letter left out, which is then typed. So where nothing moves the keyboard focus, where the
// window manager gives the host's window the focus at every click before it hands the click on
// (as click-to-focus managers do), the editor taking in that move first, and where the host
// takes the focus back while the click is held. The button clicked before, which opened the
// field, took every key; the click inside a preset's title being renamed ended the rename with the
// part typed so far, and then loaded the preset of the row under it; with the focus taken during
// the click, the keys went to the host, and the row's menu closed as it opened.
TEST (UiEditorOnScreen, ANameTypedAfterAClickInItsFieldReachesThatFieldWhateverTheWindowManagerDoesWithTheFocus)
{
    for (const auto moves : everyFocusMove)
    {
        for (const auto& f : nameFields)
        {
            const auto what = juce::String (f.what) + ", " + focusMovesText (moves);
            ManagedSession session (moves);
            auto& host = session.host;
            ASSERT_TRUE (host.isAvailable()) << "no display with the XTest extension";
            auto& e = session.editor;
            ASSERT_TRUE (e->isShowing()) << what;
            if (f.prepare != nullptr)
                f.prepare (*e);
            const auto soundBefore = e->preset();

            auto* opener = f.open (*e, host);
            KeysReceived keysToTheOpener;
            if (opener != nullptr)
                opener->addKeyListener (&keysToTheOpener);
            juce::Component::SafePointer<juce::TextEditor> field;
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return (field = f.field (*e)) != nullptr; }))
                << what << ": the clicks did not open the field";
            browser_test::BrowserRig::finishAnimations();
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return field->isShowing(); })) << what;

            clickAt (host, e->onScreen (*field, field->getLocalBounds().getCentre()));
            host.key ("a", true);
            // The name with one letter left out, then a click that puts the caret where it goes.
            const juce::String name (f.name);
            constexpr int leftOut = 2;
            const auto typed = name.substring (0, leftOut) + name.substring (leftOut + 1);
            host.type (typed);
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil (
                [&] {
                return field != nullptr && field->getText() == typed;
            })) << what
                << ": the field shows \"" << (field != nullptr ? field->getText() : "(none)") << "\"";
            const auto letter = field->getTextBounds ({ leftOut, leftOut + 1 }).getBounds();
            ASSERT_FALSE (letter.isEmpty()) << what;
            clickAt (host, e->onScreen (*field, { letter.getX() + 1, letter.getCentreY() }), 1, 80);
            host.type (name.substring (leftOut, leftOut + 1));
            EXPECT_TRUE (tolvane_test::runMessageLoopUntil (
                [&] {
                return field != nullptr && field->getText() == name;
            })) << what
                << ": the field shows \"" << (field != nullptr ? field->getText() : "(none)") << "\"";
            EXPECT_TRUE (field != nullptr && field->hasKeyboardFocus (false)) << what;
            if (opener != nullptr)
                opener->removeKeyListener (&keysToTheOpener);
            EXPECT_EQ (keysToTheOpener.count, 0) << what << ": keys reached the button clicked before";

            auto* taker = f.taker (*e);
            host.key ("Return");
            if (taker != nullptr)
                clickAt (host, e->onScreen (*taker, taker->getLocalBounds().getCentre()));
            EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return f.taken (*e); }))
                << what << ": the name was not taken";
            // No click reached the list under a field: none asked for a preset.
            e->rig.play (100);
            EXPECT_EQ (e->rig.processor.getPresetManager()->getRequestedIndex(), -1) << what;
            if (taker == nullptr)
            {
                EXPECT_EQ (e->preset(), soundBefore) << what << ": another preset was loaded";
            }
        }
    }
}

namespace
{
    // The components that the presses went to, and how often a component was dragged.
    struct PressesReceived final : juce::MouseListener
    {
        std::vector<juce::Component*> pressed;
        int drags = 0;
        void mouseDown (const juce::MouseEvent& e) override { pressed.push_back (e.originalComponent); }
        void mouseDrag (const juce::MouseEvent&) override { ++drags; }
    };
} // namespace

// A click held in the Save panel's name field, the name typed, and a click on the panel's button,
// made before the framework has handled the first release (between a host's idle calls, which
// drive the VST2's loop, or while the message thread is busy): the second click goes to the button,
// with no window manager and with one that holds each press until it has moved the focus. While a
// button is held in a field, the framework's drag auto-repeat reads the pointer's buttons as they
// are at that moment; having so read them, the framework read them again at the next move that it
// handled, after the release, when the second press had come already: it took that for a press at
// the move's place, in the field, and the press on the button for a drag of the field.
TEST (UiEditorOnScreen, AClickMadeWhileTheEventsBeforeItWaitGoesWhereItWasMade)
{
    for (const auto moves : { FocusMoves::never, FocusMoves::toTheHostAtEveryPress })
    {
        tolvane_test::HostWindows host;
        ASSERT_TRUE (host.isAvailable()) << "no display with the XTest extension";
        if (moves == FocusMoves::toTheHostAtEveryPress)
            host.focusHostWindowAtEveryPress();
        const auto what = focusMovesText (moves);
        content_test::ScopedMainFolder main;
        browser_test::Library library { main, hostedLibrary() };
        HostedEditor e (host, { 40, 40 });
        ASSERT_TRUE (e.isShowing()) << what;
        auto& opener = topBarSaveButton (e);
        clickAt (host, e.onScreen (opener, opener.getLocalBounds().getCentre()));
        KST_SaveAsDialog* panel = nullptr;
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil (
            [&] {
            return (panel = topOverlay<KST_SaveAsDialog> (e)) != nullptr;
        })) << what
            << ": the Save panel did not open";
        browser_test::BrowserRig::finishAnimations();
        auto& field = panel->getNameEditor();
        auto& save = panel->getSaveButton();
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return field.isShowing() && save.isShowing(); })) << what;
        const auto inField = e.onScreen (field, field.getLocalBounds().getCentre());
        const auto onSave = e.onScreen (save, save.getLocalBounds().getCentre());

        PressesReceived presses;
        e.rig.editorWindow->addMouseListener (&presses, true);
        pointTo (host, inField);
        host.button (1, true);
        // Held until the auto-repeat has read the buttons: it drags the field where the pointer is.
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return presses.drags > 0; }))
            << what << ": the field was not dragged while the button was held";
        ASSERT_EQ (presses.pressed, std::vector<juce::Component*> { &field }) << what;
        // All of it waits until the message loop runs again.
        host.button (1, false);
        host.movePointer (inField + juce::Point<int> (1, 0));
        host.key ("a", true);
        host.type ("Deep Two");
        host.key ("Return");
        host.movePointer (onSave);
        host.button (1, true);
        EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return presses.pressed.size() > 1; }))
            << what << ": the second press was not taken";
        host.button (1, false);
        EXPECT_TRUE (tolvane_test::runMessageLoopUntil (
            [&]
            {
            return e.preset() == "Deep Two"
                   && ! KST_FileManager::getInstance()
                            ->getPatchesFolder()
                            .findChildFiles (juce::File::findFiles, true, "Deep Two.mirl")
                            .isEmpty();
        })) << what
            << ": the preset was not saved";
        e.rig.editorWindow->removeMouseListener (&presses);
        EXPECT_EQ (presses.pressed, (std::vector<juce::Component*> { &field, &save })) << what;
    }
}

// A row's "Rename..." gives its field the keyboard from the menu's choice, not from a click in
// the field, and the rename ends as the musician ends it, whatever the window manager does with
// the focus: Return, a click elsewhere in the editor, another window taking the keyboard, or a
// click that the window manager keeps for itself, once let go, takes the name typed; Escape
// keeps the old one. Where the window manager gives the host's window the keyboard at every
// click, the editor takes in that move before the click arrives; where the host takes it back
// during each click, before the click ends.
TEST (UiEditorOnScreen, ARowRenamedFromItsMenuEndsAsTheMusicianEndsItWhateverTheWindowManagerDoesWithTheFocus)
{
    const juce::Rectangle<int> otherProgramsWindow { 1100, 40, 300, 200 };
    struct Way
    {
        const char* what;
        std::function<void (HostedEditor&, tolvane_test::HostWindows&)> end;
        bool takesTheName;
        bool onlyWithAWindowManager = false;
        bool onlyWithoutAWindowManager = false;
    };
    const std::vector<Way> ways {
        { "Return", [] (HostedEditor&, tolvane_test::HostWindows& host) { host.key ("Return"); }, true },
        { "a click elsewhere in the editor, outside the browser",
          [] (HostedEditor& e, tolvane_test::HostWindows& host) {
        clickAt (host, e.onScreen (*e.rig.editorWindow, { 700, 400 }), 1, 80);
         },
          true },
        { "another program's window clicked, which takes the keyboard",
          [&] (HostedEditor&, tolvane_test::HostWindows& host)
          {
        const auto other = host.addWindow (otherProgramsWindow);
        clickAt (host, otherProgramsWindow.getCentre(), 1, 80);
        host.focusWindow (other);
         },
          true },
        { "a click that the window manager keeps",
          [] (HostedEditor& e, tolvane_test::HostWindows& host)
          {
        host.keepPresses (true);
        clickAt (host, e.onScreen (*e.rig.editorWindow, { 700, 400 }), 1, 80);
        host.keepPresses (false);
         },
          true, true },
        { "Escape", [] (HostedEditor&, tolvane_test::HostWindows& host) { host.key ("Escape"); }, false },
        // The keys typed once it has the keyboard are that program's, the click let go or not.
        { "another program's window taking the keyboard while a click in the field is held",
          [&] (HostedEditor& e, tolvane_test::HostWindows& host)
          {
        auto* field = browser_test::rowOf (*e.browser, renamedRow)->getTitle().getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        const auto other = host.addWindow (otherProgramsWindow);
        pointTo (host, e.onScreen (*field, field->getLocalBounds().getCentre()));
        host.button (1, true);
        tolvane_test::runMessageLoopFor (40);
        host.focusWindow (other);
        host.type ("x");
        tolvane_test::runMessageLoopFor (80);
        host.button (1, false);
        tolvane_test::runMessageLoopFor (60);
        host.type ("yz");
        tolvane_test::runMessageLoopFor (60);
        EXPECT_EQ (host.keysReceivedBy (other), 3) << "keys typed for another program went elsewhere";
         },
          true },
        // The keyboard moved to the host's window, as a window manager moves it at a press, and
        // the press, its release and the pointer moving on out of the editor all arriving once
        // the editor has seen the keyboard go but before the field has taken in the loss (a
        // busy editor): the click in the field, still waiting to be read, decides, and the rename
        // goes on. Without a window manager, which would let the editor take in the move before
        // the press here: the test moves the focus itself.
        { "Return, after a quick click in the field taken in only after the pointer moved on",
          [] (HostedEditor& e, tolvane_test::HostWindows& host)
          {
        auto* field = browser_test::rowOf (*e.browser, renamedRow)->getTitle().getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        juce::Component::SafePointer<juce::TextEditor> edited (field);
        pointTo (host, e.onScreen (*field, { field->getWidth() - 4, field->getHeight() / 2 }));
        host.focusWindow (e.hostWindow);
        // Until the editor has seen the keyboard go, before the field has taken in its loss.
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil (
            [] {
            return juce::Component::getCurrentlyFocusedComponent() == nullptr;
        })) << "the editor did not see the keyboard go";
        host.click (1);
        host.movePointer (e.screenArea.getBottomRight() + juce::Point<int> (60, 60));
        tolvane_test::runMessageLoopFor (300);
        EXPECT_TRUE (edited != nullptr && edited->hasKeyboardFocus (false))
            << "the click in the field ended the rename, or left it without the keyboard";
        host.key ("Return");
         },
          true, false, true },
        };
    for (const auto moves : everyFocusMove)
    {
        for (const auto& way : ways)
        {
            if ((way.onlyWithAWindowManager && moves != FocusMoves::toTheHostAtEveryPress)
                || (way.onlyWithoutAWindowManager && moves != FocusMoves::never))
                continue;
            const auto what = juce::String (way.what) + ", " + focusMovesText (moves);
            SCOPED_TRACE (what.toStdString());
            ManagedSession session (moves);
            auto& host = session.host;
            ASSERT_TRUE (host.isAvailable()) << "no display with the XTest extension";
            auto& e = session.editor;
            ASSERT_TRUE (e->isShowing()) << what;

            chooseRename (*e, host);
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil (
                []
                {
                auto* focused = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
                return focused != nullptr && focused->getText() == renamedPreset;
            })) << what
                << ": the row's name field did not take the keyboard";
            host.key ("a", true);
            host.type ("Deep Three");
            // The browser goes with a click outside it, and its rows with it.
            juce::Component::SafePointer<juce::Label> title (
                &browser_test::rowOf (*e->browser, renamedRow)->getTitle());
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil (
                [&]
                {
                auto* field = title != nullptr ? title->getCurrentTextEditor() : nullptr;
                return field != nullptr && field->getText() == "Deep Three";
            })) << what;

            way.end (*e, host);
            EXPECT_TRUE (tolvane_test::runMessageLoopUntil (
                [&] {
                return title == nullptr || ! title->isBeingEdited();
            })) << what
                << ": the rename did not end";
            if (way.takesTheName)
            {
                EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([] { return presetFileExists ("Deep Three"); }))
                    << what << ": the preset was not renamed";
                EXPECT_FALSE (presetFileExists (renamedPreset)) << what;
            }
            else
            {
                EXPECT_TRUE (presetFileExists (renamedPreset)) << what;
                EXPECT_FALSE (presetFileExists ("Deep Three")) << what;
            }
        }
    }
}

namespace
{
    juce::Button& topBarMenuButton (HostedEditor& e)
    {
        return dynamic_cast<MRTopBar&> (*e.rig.window().getTopBar()).getMenuButton();
    }

    // The keys that reach any component of the editor.
    struct KeysToTheEditor
    {
        juce::Component& editor;
        KeysReceived keys;

        explicit KeysToTheEditor (juce::Component& e) : editor (e) { listenTo (editor); }
        ~KeysToTheEditor() { stopListening (editor); }

        void listenTo (juce::Component& c)
        {
            c.addKeyListener (&keys);
            for (auto* child : c.getChildren())
                listenTo (*child);
        }
        void stopListening (juce::Component& c)
        {
            c.removeKeyListener (&keys);
            for (auto* child : c.getChildren())
                stopListening (*child);
        }
    };

    // Each press in a host's window first gives that host window the keyboard, as a window
    // manager does that focuses the window clicked (openbox), or nothing moves it and the program
    // clicked takes it itself.
    constexpr FocusMoves byAWindowManagerOrNone[] { FocusMoves::never, FocusMoves::toTheHostAtEveryPress };
} // namespace

// A menu of the editor that a click into another window closes leaves the keyboard in that
// window: another program's, or the host's own beside the editor (its bar above it). The keys
// typed next reach that window, not the editor, whether a window manager moved the keyboard at
// the press or the program clicked took it. The framework brings what stays modal forward, with
// the keyboard, as a menu closes: the editor's window took the keyboard back from wherever it
// was, and the keys typed for the other window were lost.
TEST (UiEditorOnScreen, AMenuClosedByAClickIntoAnotherWindowLeavesTheKeyboardThere)
{
    constexpr int barAbove = 40;
    const juce::Rectangle<int> otherProgramsWindow { 1100, 40, 300, 200 };
    struct Menu
    {
        const char* what;
        std::function<void (HostedEditor&, tolvane_test::HostWindows&)> open;
    };
    const std::vector<Menu> menus {
        { "a row's menu", [] (HostedEditor& e, tolvane_test::HostWindows& host) { clickAt (host, e.row (2), 3); } },
        { "the settings menu",
          [] (HostedEditor& e, tolvane_test::HostWindows& host) { clickButton (e, host, topBarMenuButton (e)); } },
    };
    struct Place
    {
        const char* what;
        // Clicks there; without a window manager, the program clicked then takes the keyboard.
        // Returns the window that must have it.
        std::function<unsigned long (HostedEditor&, tolvane_test::HostWindows&, bool)> click;
    };
    const std::vector<Place> places {
        { "another program's window", [&] (HostedEditor&, tolvane_test::HostWindows& host, bool byItself)
          {
        const auto other = host.addWindow (otherProgramsWindow);
        clickAt (host, otherProgramsWindow.getCentre(), 1, 80);
        if (byItself)
            host.focusWindow (other);
        return other;
         } },
        { "the host's own window, above the editor",
          [] (HostedEditor& e, tolvane_test::HostWindows& host, bool byItself)
          {
        clickAt (host, e.screenArea.getPosition() + juce::Point<int> (200, -barAbove / 2), 1, 80);
        if (byItself)
            host.focusHostsOwnWindow (e.hostWindow);
        return e.hostWindow;
         } },
        };
    for (const auto moves : byAWindowManagerOrNone)
        for (const auto& menu : menus)
            for (const auto& place : places)
            {
                const auto what = juce::String (menu.what) + ", closed by a click into " + place.what + ", "
                                  + focusMovesText (moves);
                SCOPED_TRACE (what.toStdString());
                ManagedSession session (moves, barAbove);
                auto& host = session.host;
                ASSERT_TRUE (host.isAvailable()) << "no display with the XTest extension";
                auto& e = *session.editor;
                ASSERT_TRUE (e.isShowing());
                const auto soundBefore = e.preset();
                menu.open (e, host);
                ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return e.openMenus() > 0; }))
                    << "the menu did not open";
                auto* peer = e.wrapper.getPeer();
                ASSERT_TRUE (peer != nullptr && peer->isFocused()) << "the editor did not have the keyboard";
                // What hears the window's loss of the keyboard as the framework handles it.
                auto* focused = juce::Component::getCurrentlyFocusedComponent();
                ASSERT_TRUE (focused != nullptr && e.rig.editorWindow->isParentOf (focused))
                    << "nothing of the editor had the keyboard";

                const auto window = place.click (e, host, moves == FocusMoves::never);
                EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return e.openMenus() == 0; }))
                    << "the menu stayed open";
                tolvane_test::runMessageLoopFor (300);
                EXPECT_FALSE (peer->isFocused()) << "the editor's window took the keyboard back";
                EXPECT_FALSE (juce::Process::isForegroundProcess());
                host.keysReceivedBy (window);
                KeysToTheEditor keys (*e.rig.editorWindow);
                host.type ("abc");
                tolvane_test::runMessageLoopFor (100);
                EXPECT_EQ (host.keysReceivedBy (window), 3) << "the keys typed did not reach the window clicked";
                EXPECT_EQ (keys.keys.count, 0) << "keys typed for the window clicked reached the editor";
                EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0) << "something is left modal";
                e.rig.play (100);
                EXPECT_EQ (e.preset(), soundBefore) << "the click that closed the menu loaded a preset";
            }
}

namespace
{
    // Two editors side by side in a host's windows, as in a session with two bass tracks, on a
    // library of their own, with the keyboard focus moved as asked around each click.
    struct TwoEditorsSession
    {
        content_test::ScopedMainFolder main;
        browser_test::Library library { main, hostedLibrary() };
        tolvane_test::HostWindows host;
        std::unique_ptr<HostedEditor> a, b;

        explicit TwoEditorsSession (FocusMoves moves)
        {
            if (moves == FocusMoves::toTheHostAtEveryPress)
                host.focusHostWindowAtEveryPress (
                    [this]
                    {
                    for (auto* e : { a.get(), b.get() })
                        if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
                            e != nullptr && e->rig.editorWindow->isParentOf (focused))
                            desktop_test::takeInTheKeyboardsLoss (e->wrapper, *e->rig.editorWindow);
                });
            a = std::make_unique<HostedEditor> (host, juce::Point<int> { 0, 60 });
            b = std::make_unique<HostedEditor> (host, juce::Point<int> { a->screenArea.getRight(), 60 });
        }
    };
} // namespace

// With two editors open, a click into a field of one gives that field the keyboard and it keeps
// it, whatever the other was doing: a rename under way there ends and takes its name, a name
// typed into its Save panel stays there, a menu open there closes. The name typed next is the
// one the field takes. A's rename ending refilled A's list, and the framework took the keyboard
// for A's window again: the name typed for B went to A, and B saved under the name its field
// showed.
TEST (UiEditorOnScreen, ANameTypedIntoOneOfTwoEditorsStaysThereWhateverTheOtherWasDoing)
{
    struct InA
    {
        const char* what;
        std::function<void (HostedEditor&, tolvane_test::HostWindows&)> start;
        std::function<bool()> ended; // once the click in B has taken the keyboard
        bool clickOnlyClosesIt = false; // the click in B closes it and does nothing else
    };
    const std::vector<InA> cases {
        { "a rename under way",
          [] (HostedEditor& a, tolvane_test::HostWindows& host)
          {
        chooseRename (a, host);
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil (
            []
            {
            auto* focused = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
            return focused != nullptr && focused->getText() == renamedPreset;
        })) << "the row's name field did not take the keyboard";
        host.key ("a", true);
        host.type ("Deep Three");
         },
          [] { return presetFileExists ("Deep Three") && ! presetFileExists (renamedPreset); } },
        { "a name typed into its Save panel",
          [] (HostedEditor& a, tolvane_test::HostWindows& host)
          {
        clickButton (a, host, topBarSaveButton (a));
        KST_SaveAsDialog* panel = nullptr;
        ASSERT_TRUE (
            tolvane_test::runMessageLoopUntil ([&] { return (panel = topOverlay<KST_SaveAsDialog> (a)) != nullptr; }));
        browser_test::BrowserRig::finishAnimations();
        auto& field = panel->getNameEditor();
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return field.isShowing(); }));
        clickAt (host, a.onScreen (field, field.getLocalBounds().getCentre()), 1, 80);
        host.key ("a", true);
        host.type ("Deep Four");
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return field.getText() == "Deep Four"; }));
         },
          [] { return ! presetFileExists ("Deep Four"); } },
        { "a row's menu open",
          [] (HostedEditor& a, tolvane_test::HostWindows& host)
          {
        clickAt (host, a.row (2), 3);
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return a.openMenus() > 0; }));
         },
          [] { return true; }, true },
        };
    for (const auto moves : byAWindowManagerOrNone)
        for (const auto& c : cases)
        {
            const auto what = juce::String (c.what) + " in A, " + focusMovesText (moves);
            SCOPED_TRACE (what.toStdString());
            TwoEditorsSession session (moves);
            auto& host = session.host;
            ASSERT_TRUE (host.isAvailable()) << "no display with the XTest extension";
            auto& a = *session.a;
            auto& b = *session.b;
            ASSERT_TRUE (a.isShowing() && b.isShowing());
            const auto aPreset = a.preset();

            // B's Save panel open, then A at work.
            clickButton (b, host, topBarSaveButton (b));
            KST_SaveAsDialog* panel = nullptr;
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil (
                [&] {
                return (panel = topOverlay<KST_SaveAsDialog> (b)) != nullptr;
            })) << "B's Save panel did not open";
            browser_test::BrowserRig::finishAnimations();
            juce::Component::SafePointer<juce::TextEditor> field (&panel->getNameEditor());
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return field->isShowing(); }));
            c.start (a, host);
            if (testing::Test::HasFatalFailure())
                return;

            // A click held in B's field, and a name typed.
            const auto inField = b.onScreen (*field, field->getLocalBounds().getCentre());
            const auto aGains = a.wrapper.gains;
            clickAt (host, inField, 1, 80);
            auto* bPeer = b.wrapper.getPeer();
            if (c.clickOnlyClosesIt)
            {
                EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return a.openMenus() == 0; }))
                    << "the click in B did not close A's menu";
                tolvane_test::runMessageLoopFor (300);
                EXPECT_TRUE (bPeer != nullptr && bPeer->isFocused()) << "the keyboard left B's window";
                EXPECT_FALSE (field != nullptr && field->hasKeyboardFocus (false))
                    << "the click that closed the menu acted";
                clickAt (host, inField, 1, 80);
            }
            host.key ("a", true);
            host.type ("Deep Two");
            EXPECT_TRUE (tolvane_test::runMessageLoopUntil (
                [&] {
                return field != nullptr && field->getText() == "Deep Two";
            })) << "B's field shows \""
                << (field != nullptr ? field->getText() : "(none)") << "\"";
            EXPECT_TRUE (tolvane_test::runMessageLoopUntil (c.ended)) << "A did not end what it did as it should";
            tolvane_test::runMessageLoopFor (300);
            EXPECT_TRUE (field != nullptr && field->hasKeyboardFocus (false)) << "B's field lost the keyboard";
            EXPECT_TRUE (bPeer != nullptr && bPeer->isFocused()) << "B's window lost the keyboard";
            EXPECT_EQ (a.openMenus(), 0);
            EXPECT_EQ (a.wrapper.gains, aGains) << "a component of A took the keyboard";

            auto& save = panel->getSaveButton();
            clickAt (host, b.onScreen (save, save.getLocalBounds().getCentre()));
            EXPECT_TRUE (tolvane_test::runMessageLoopUntil (
                [&] {
                return b.preset() == "Deep Two" && presetFileExists ("Deep Two");
            })) << "B did not save under the name typed (B shows "
                << b.preset() << ")";
            EXPECT_EQ (a.preset(), aPreset) << "A loaded a preset";
        }
}

// A row's menu stays open while a window manager that gives the host's window the keyboard at
// every press holds the press on "Rename..." a while before it hands it on, as one does on a
// loaded machine: the framework closes a menu once no window of the process has the keyboard, so
// the menu went while the press waited, and the press, let go, fell on the row under it.
TEST (UiEditorOnScreen, ARowsMenuOutlastsAPressThatTheWindowManagerHoldsAWhileAfterItMovedTheFocus)
{
    content_test::ScopedMainFolder main;
    browser_test::Library library { main, hostedLibrary() };
    tolvane_test::HostWindows host;
    ASSERT_TRUE (host.isAvailable()) << "no display with the XTest extension";
    std::unique_ptr<HostedEditor> e;
    int openWhilePressHeld = -1;
    host.focusHostWindowAtEveryPress (
        [&]
        {
        if (e == nullptr)
            return;
        desktop_test::takeInTheKeyboardsLoss (e->wrapper, *e->rig.editorWindow);
        // Longer than the framework's menus take to look whether the process has the keyboard.
        tolvane_test::runMessageLoopFor (200);
        openWhilePressHeld = e->openMenus();
    });
    e = std::make_unique<HostedEditor> (host, juce::Point<int> { 40, 40 });
    ASSERT_TRUE (e->isShowing());

    chooseRename (*e, host);
    EXPECT_EQ (openWhilePressHeld, 1) << "the menu closed while the press on its item was held";
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil (
        []
        {
        auto* focused = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
        return focused != nullptr && focused->getText() == renamedPreset;
    })) << "the row's name field did not open with the keyboard";
    // Nor did the press reach the list under the menu: no preset was asked for.
    e->rig.play (100);
    EXPECT_EQ (e->rig.processor.getPresetManager()->getRequestedIndex(), -1);
}

// A row's menu stays open when the framework reads the press on "Rename..." right behind the
// window's loss of the keyboard to the host's window, as a window manager on a loaded machine
// hands a press on, and the host hands the keyboard on to the editor's window meanwhile (as a
// host does that keeps its embedded windows' keyboard in its own hands): from the loss until it
// hears of the return the framework takes the process for one in the background, and closes an
// open menu at the next event it handles, long before it tells anyone listening for focus changes.
TEST (UiEditorOnScreen, ARowsMenuOutlastsAPressReadRightBehindTheLossOfTheKeyboard)
{
    content_test::ScopedMainFolder main;
    browser_test::Library library { main, hostedLibrary() };
    tolvane_test::HostWindows host;
    ASSERT_TRUE (host.isAvailable()) << "no display with the XTest extension";
    host.focusHostWindowAtEveryPress();
    HostedEditor e (host, { 40, 40 });
    ASSERT_TRUE (e.isShowing());
    auto* peer = e.wrapper.getPeer();
    ASSERT_NE (peer, nullptr);

    clickAt (host, e.row (renamedRow), 3);
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return firstItemOf (e.rig.window()) != nullptr; }));
    auto* item = firstItemOf (e.rig.window());
    const auto itemCentre = e.onScreen (*item, item->getLocalBounds().getCentre());
    pointTo (host, itemCentre);
    // The menu takes no choice in its first quarter of a second; by then the editor has the
    // keyboard again, as after any click.
    tolvane_test::runMessageLoopFor (300);
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil (
        [&] {
        return juce::Process::isForegroundProcess() && peer->isFocused();
    })) << "the editor did not have the keyboard with the menu open";
    const auto editorWindow = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    int handedOn = 0;
    e.wrapper.keyboardLeft = [&]
    {
        host.focusWindow (editorWindow);
        ++handedOn;
    };

    // The loss and the press wait together for the framework, which only then reads them; past
    // the time the framework's menus give the process to get the keyboard back.
    host.button (1, true);
    juce::Thread::sleep (50);
    tolvane_test::runMessageLoopFor (60);
    e.wrapper.keyboardLeft = nullptr;
    ASSERT_EQ (handedOn, 1) << "the framework did not take in the loss before the press";
    EXPECT_EQ (e.openMenus(), 1) << "the menu closed at the press on its item";
    host.button (1, false);
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil (
        []
        {
        auto* focused = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
        return focused != nullptr && focused->getText() == renamedPreset;
    })) << "the row's name field did not open with the keyboard";
    e.rig.play (100);
    EXPECT_EQ (e.rig.processor.getPresetManager()->getRequestedIndex(), -1) << "the press fell on the list";
}

namespace
{
    // Whether the framework took the process for the foreground one at each press it handled.
    struct ForegroundAtPresses final : juce::MouseListener
    {
        std::vector<bool> seen;
        void mouseDown (const juce::MouseEvent&) override { seen.push_back (juce::Process::isForegroundProcess()); }
    };
} // namespace

// The keyboard's return to the editor's window, which a host that hands its own window's keyboard
// on to the editor's window reports behind a press that the window manager passed on meanwhile,
// is read before that press once asked for: the press then finds the process in the foreground.
TEST (UiEditorOnScreen, TheKeyboardsReturnCanBeReadBeforeAPressThatCameAheadOfIt)
{
    content_test::ScopedMainFolder main;
    browser_test::Library library { main, hostedLibrary() };
    tolvane_test::HostWindows host;
    ASSERT_TRUE (host.isAvailable()) << "no display with the XTest extension";
    HostedEditor e (host, { 40, 40 });
    ASSERT_TRUE (e.isShowing());
    auto* peer = e.wrapper.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto editorWindow = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    ForegroundAtPresses presses;
    e.rig.editorWindow->addMouseListener (&presses, true);

    // The pointer away from the editor, whose keeper would take the keyboard back from the host.
    pointTo (host, { 5, 5 });
    // A request that waits for its answer reads in the events sent before it, which the
    // framework then handles: each move is known there before the next.
    const auto takeInWhatCame = []
    {
        juce::Desktop::getMousePosition();
        KST_DesktopWindows::takeEventsLeftQueued();
    };
    host.focusWindow (editorWindow);
    takeInWhatCame();
    ASSERT_TRUE (juce::Process::isForegroundProcess()) << "the framework did not hear of the keyboard";
    host.focusWindow (e.hostWindow);
    takeInWhatCame();
    ASSERT_FALSE (juce::Process::isForegroundProcess()) << "the framework did not hear of the loss";
    EXPECT_FALSE (KST_DesktopWindows::takeKeyboardReturnFirst (*peer)) << "the keyboard is not back";

    // The press first, then the keyboard's return, both before the framework reads either.
    pointTo (host, e.row (4));
    host.button (1, true);
    host.focusWindow (editorWindow);
    host.button (1, false);
    EXPECT_TRUE (KST_DesktopWindows::takeKeyboardReturnFirst (*peer));
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! presses.seen.empty(); }));
    e.rig.editorWindow->removeMouseListener (&presses);
    ASSERT_EQ (presses.seen.size(), 1u);
    EXPECT_TRUE (presses.seen[0]) << "the press was read before the keyboard's return";
    EXPECT_TRUE (juce::Process::isForegroundProcess());
}

namespace
{
    struct ClicksReceived final : juce::MouseListener
    {
        int count = 0;
        void mouseUp (const juce::MouseEvent&) override { ++count; }
    };
} // namespace

// A click that a request's wait took in from the window system, before the framework read it, is
// taken without further input: the framework looks for events only when its connection has more
// to read (the editor's own requests, a timer's, the OpenGL renderer's on its thread all wait so).
TEST (UiEditorOnScreen, AClickTakenInByARequestsWaitActsWithoutFurtherInput)
{
    tolvane_test::HostWindows host;
    ASSERT_TRUE (host.isAvailable()) << "no display with the XTest extension";
    content_test::ScopedMainFolder main;
    browser_test::Library library { main, hostedLibrary() };
    HostedEditor e (host, { 40, 40 });
    ASSERT_TRUE (e.isShowing());
    pointTo (host, e.row (2));

    ClicksReceived clicks;
    e.rig.editorWindow->addMouseListener (&clicks, true);
    host.click (1);
    // The press and the release have reached the framework's connection; a request that waits
    // for its answer reads them in.
    juce::Desktop::getMousePosition();
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return clicks.count > 0; }))
        << "the click waited for more input";
    e.rig.editorWindow->removeMouseListener (&clicks);
    EXPECT_EQ (clicks.count, 1);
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

namespace
{
    // What a host, or a library of its, does with Xlib's one handler of the window system's
    // errors, for the whole process, while the framework lives. Hosts and libraries save it, set
    // one of their own and put the saved one back, on any thread, interleaved.
    enum class HostsHandling
    {
        leavesItAlone,
        setsATemporaryOneAroundTheEditorsOpening, // saved before the editor opens, back after
        setsATemporaryOneOnAnotherThreadWhileTheEditorIsOpen,
        setsOneAfterTheEditorOpensForGood,
        chainsOneAfterTheEditorOpens, // which hands every error on to the host's
    };

    const std::vector<std::pair<const char*, HostsHandling>> hostsHandlings {
        { "leaves it alone", HostsHandling::leavesItAlone },
        { "sets a temporary one around the editor's opening", HostsHandling::setsATemporaryOneAroundTheEditorsOpening },
        { "sets a temporary one on another thread while the editor is open",
          HostsHandling::setsATemporaryOneOnAnotherThreadWhileTheEditorIsOpen },
        { "sets one after the editor opens, for good", HostsHandling::setsOneAfterTheEditorOpensForGood },
        { "chains one after the editor opens", HostsHandling::chainsOneAfterTheEditorOpens },
    };

    constexpr const char* hostsHandlingVariable = "TOLVANE_HOSTS_HANDLING";

    // Failing requests through the framework's display: on the message thread, and on another,
    // as the framework's OpenGL renderer makes them. False without that display.
    bool failTheFrameworksRequests()
    {
        bool made = tolvane_test::makeAFailingRequestThroughTheFramework();
        std::thread other ([&made] { made = tolvane_test::makeAFailingRequestThroughTheFramework() && made; });
        other.join();
        return made;
    }

    // Runs a function on a thread of its own and waits for it, as a host's other thread would
    // set a handler while this one waits.
    void onAnotherThread (const std::function<void()>& f)
    {
        std::thread other (f);
        other.join();
    }
} // namespace

// However a host or its libraries save, set and put back Xlib's one handler of the window
// system's errors, on whichever thread, the errors of the framework's own requests never reach
// any of them, while every error of the host's own connection reaches the handler in front once
// (and, through it, each that it hands on to, once). The host's handler is in place once the
// framework has shut down, before a host may unload the plug-in's file, and the framework's
// next life takes its own errors as the first did. The host's handler stands in for Xlib's own,
// which ends the process at the first error handed to it. Exit codes: 0 as expected, 10 no
// display or no such handling, 11 a framework's error reached a host's handler, 12 the host's
// own errors did not reach its handlers once each, 13 a wrong handler in place after shutdown.
TOLVANE_CHILD_STEP (hostsErrorHandlerAroundTheFramework)
{
    const auto name = tolvane_test::childVariable (hostsHandlingVariable);
    const auto found = std::find_if (hostsHandlings.begin(), hostsHandlings.end(),
                                     [&] (const auto& h) { return name == h.first; });
    if (found == hostsHandlings.end())
        return 10;
    const auto handling = found->second;

    using Handler = tolvane_test::StandInErrorHandler;
    Handler host, temporary,
        later (handling == HostsHandling::chainsOneAfterTheEditorOpens ? Handler::Passes::toTheOneItReplaced
                                                                       : Handler::Passes::nothing);
    host.set();
    // The host's own errors each should have had, and whose handler is in front after the editor.
    int atHost = 0, atTemporary = 0, atLater = 0;
    auto* front = &host;
    bool made = true;
    const auto failAnOwnRequest = [&]
    {
        made = tolvane_test::makeAFailingRequestOfItsOwn() && made;
        if (front == &host)
            ++atHost;
        else if (front == &temporary)
            ++atTemporary;
        else
        {
            ++atLater;
            atHost += handling == HostsHandling::chainsOneAfterTheEditorOpens ? 1 : 0;
        }
    };
    {
        if (handling == HostsHandling::setsATemporaryOneAroundTheEditorsOpening)
            temporary.set();
        panels_test::PlayingEditor rig;
        if (handling == HostsHandling::setsATemporaryOneAroundTheEditorsOpening)
            temporary.putBack();
        if (handling == HostsHandling::setsATemporaryOneOnAnotherThreadWhileTheEditorIsOpen)
        {
            onAnotherThread ([&] { temporary.set(); });
            front = &temporary;
            made = failTheFrameworksRequests() && made;
            failAnOwnRequest();
            onAnotherThread ([&] { temporary.putBack(); });
            front = &host;
        }
        if (handling == HostsHandling::setsOneAfterTheEditorOpensForGood
            || handling == HostsHandling::chainsOneAfterTheEditorOpens)
        {
            later.set();
            front = &later;
        }
        made = failTheFrameworksRequests() && made;
        failAnOwnRequest();
    }
    juce::DeletedAtShutdown::deleteAll();
    const bool frontIsBack = front->isInPlace();
    failAnOwnRequest();
    {
        // The framework's next life, on a display of its own.
        panels_test::PlayingEditor rig;
        made = failTheFrameworksRequests() && made;
    }
    juce::DeletedAtShutdown::deleteAll();

    const int frameworkErrors = host.frameworkErrors() + temporary.frameworkErrors() + later.frameworkErrors();
    // The figures, for whoever reads the test's output: host's, temporary, later.
    std::printf ("a host that %s: the framework's errors at its handlers %d, %d, %d; its own errors at them %d, %d, "
                 "%d of %d, %d, %d; its handler back after shutdown: %s\n",
                 name.toRawUTF8(), host.frameworkErrors(), temporary.frameworkErrors(), later.frameworkErrors(),
                 host.ownErrors(), temporary.ownErrors(), later.ownErrors(), atHost, atTemporary, atLater,
                 frontIsBack ? "yes" : "no");
    std::fflush (stdout);
    if (! made)
        return 10;
    if (frameworkErrors != 0)
        return 11;
    if (host.ownErrors() != atHost || temporary.ownErrors() != atTemporary || later.ownErrors() != atLater)
        return 12;
    return frontIsBack ? 0 : 13;
}

TEST (UiEditorOnScreen, TheHostsErrorHandlerGetsEveryOtherErrorAndIsBackOnceTheFrameworkHasShutDown)
{
    content_test::ScopedMainFolder main;
    for (const auto& [name, handling] : hostsHandlings)
        EXPECT_EQ (tolvane_test::runChildStep ("hostsErrorHandlerAroundTheFramework",
                                               { { hostsHandlingVariable, name } }),
                   0)
            << "a host that " << name;
}

namespace
{
    // The pixels in which two pictures of one area differ; every pixel where the areas differ.
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return juce::jmax (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    }

    // What the screen shows of a component once it has stopped changing for a while.
    juce::Image settledOnScreen (juce::Component& c)
    {
        auto last = tolvane_test::readScreen (c.getScreenBounds());
        tolvane_test::runMessageLoopUntil (
            [&]
            {
            tolvane_test::runMessageLoopFor (200);
            auto now = tolvane_test::readScreen (c.getScreenBounds());
            return differingPixels (std::exchange (last, now), now) == 0;
            },
            5000);
        return last;
    }

    // Whether the screen comes to show a component changed from a picture of it, in more than a
    // tenth of its pixels, as a panel that opens or closes changes it.
    bool changesOnScreenFrom (const juce::Image& before, juce::Component& c)
    {
        return tolvane_test::runMessageLoopUntil (
            [&]
            {
            const auto now = tolvane_test::readScreen (c.getScreenBounds());
            return differingPixels (before, now) * 10 > now.getWidth() * now.getHeight();
            },
            5000);
    }
} // namespace

// Where the server cannot attach the plug-in's shared memory (a display on another machine, or
// a server that cannot reach this process's memory), whoever attaches it waits for that refusal
// with a handler of its own set around the request: the framework when it opens its display,
// and the OpenGL driver's software renderer for each window it draws in. Each then draws
// without shared memory; one that missed its refusal would hand the server pictures it cannot
// read, and the screen would not change. The step runs in an IPC namespace of its own, whose
// memory the server cannot reach; making one takes a right that root has, and that any process
// has in a user namespace of its own. Exit codes: 0 as expected, 20 no namespace of its own, 21
// the server still attaches this process's memory, 22 nothing drawn in software, 23 no OpenGL,
// 24 nothing drawn with OpenGL, 25 an error of the framework's reached the host's handler.
TOLVANE_CHILD_STEP (editorWhereTheServerCannotAttachItsSharedMemory)
{
    if (unshare (CLONE_NEWIPC) != 0 && unshare (CLONE_NEWUSER | CLONE_NEWIPC) != 0)
        return 20;
    if (! tolvane_test::theServerRefusesThisProcesssSharedMemory())
        return 21;
    tolvane_test::StandInErrorHandler host;
    host.set();
    int outcome = 0;
    {
        // The framework opens its display, and makes its check, as the editor opens.
        panels_test::PlayingEditor rig;
        // In software first: OpenGL only when asked for below.
        auto& settings = rig.processor.getModelManager()->persistedSettings;
        settings.setValue ("opengl_disabled", "1");
        auto& editor = dynamic_cast<MirelAudioProcessorEditor&> (*rig.editorWindow);
        juce::Component wrapper;
        wrapper.setSize (editor.getWidth(), editor.getHeight());
        wrapper.addAndMakeVisible (editor);
        desktop_test::ShownOnDesktop shown (wrapper, { 40, 30 });
        auto before = settledOnScreen (editor);
        rig.window().actionListenerCallback ("show preset browser");
        if (! changesOnScreenFrom (before, editor))
            outcome = 22;
        settings.setValue ("opengl_disabled", "0");
        editor.timerCallback();
        auto* context = juce::OpenGLContext::getContextAttachedTo (editor);
        if (outcome == 0
            && ! tolvane_test::runMessageLoopUntil ([&] { return context != nullptr && context->isAttached(); }, 5000))
            outcome = 23;
        if (outcome == 0)
        {
            before = settledOnScreen (editor);
            rig.window().actionListenerCallback ("hide preset browser");
            if (! changesOnScreenFrom (before, editor))
                outcome = 24;
        }
        std::printf ("the framework's errors at the host's handler: %d\n", host.frameworkErrors());
        std::fflush (stdout);
        // The editor leaves the host's window before that goes, as a host closes it.
        wrapper.removeChildComponent (&editor);
    }
    juce::DeletedAtShutdown::deleteAll();
    if (outcome == 0 && host.frameworkErrors() != 0)
        outcome = 25;
    return outcome;
}

TEST (UiEditorOnScreen, WhereTheServerCannotAttachItsSharedMemoryTheEditorDrawsWithoutIt)
{
    content_test::ScopedMainFolder main;
    std::map<std::string, std::string> variables;
#if TOLVANE_HOSTED_TEST_LEAK_CHECK
    // The child draws with OpenGL, which the other OpenGL tests leave out of this tree.
    const char* options = std::getenv ("ASAN_OPTIONS");
    variables["ASAN_OPTIONS"] = std::string (options != nullptr ? options : "") + ":detect_leaks=0";
#endif
    EXPECT_EQ (tolvane_test::runChildStep ("editorWhereTheServerCannotAttachItsSharedMemory", variables), 0);
}

#undef TOLVANE_HOSTED_TEST_LEAK_CHECK
