// A click or a key in the preset browser acts on the preset the musician aimed at, driven with
// the window system's own pointer, buttons and keys in a host's window: a row clicked,
// double-clicked or right-clicked while another's title is being renamed, Return and Space after
// a click on a row, and a right-click held still on a row.
#include "HostWindows.h"
#include "TestHelpers.h"
#include "content/KST_FileManager.h"
#include "content/KST_PresetManager.h"
#include "core/framework/KST_Platform.h"
#include "test_content_fixtures.h"
#include "test_ui_browser_fixture.h"
#include "test_ui_desktop_fixture.h"
#include "test_ui_panels_fixture.h"
#include "ui/editor/KST_PresetBrowserDialog.h"
#include "ui/editor/KST_PresetList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    // Eight presets in one bank, "P00" to "P07": the list shows seven rows at once.
    std::vector<browser_test::PresetSpec> aimedLibrary()
    {
        return { { "Line", "P00" }, { "Line", "P01" }, { "Line", "P02" }, { "Line", "P03" },
                 { "Line", "P04" }, { "Line", "P05" }, { "Line", "P06" }, { "Line", "P07" } };
    }

    // Who moves the keyboard focus around each click in the editor, as in the other tests of
    // editors in a host's window: nobody, a window manager that gives the host's window the
    // keyboard at every press before handing the press on (the editor takes in that move
    // first), or a host that takes it back while the click is held.
    enum class KeyboardMoves
    {
        never,
        atEveryPress,
        duringEveryClick
    };

    const char* keyboardMovesText (KeyboardMoves moves)
    {
        switch (moves)
        {
            case KeyboardMoves::atEveryPress: return "the host's window focused at every press";
            case KeyboardMoves::duringEveryClick: return "the host taking the focus during every click";
            case KeyboardMoves::never: break;
        }
        return "nothing moving the focus";
    }

    // The silent editor of a library of its own with the preset browser open, attached to a
    // host's window as a host attaches it (a wrapper at its top left, put inside the window the
    // host gave), the keyboard moved around each click as asked.
    struct BrowserInHostWindow
    {
        content_test::ScopedMainFolder main;
        browser_test::Library library { main, aimedLibrary() };
        tolvane_test::HostWindows host;
        panels_test::PlayingEditor rig { "1.0" };
        desktop_test::KeyboardWatchedWrapper wrapper;
        juce::Point<int> topLeft { 40, 40 };
        KST_PresetBrowserDialog* browser = nullptr;

        explicit BrowserInHostWindow (KeyboardMoves moves)
        {
            if (moves == KeyboardMoves::atEveryPress)
                host.focusHostWindowAtEveryPress (
                    [this] { desktop_test::takeInTheKeyboardsLoss (wrapper, *rig.editorWindow); });
            if (moves == KeyboardMoves::duringEveryClick)
                host.focusHostWindowDuringEveryClick (
                    [] {
                    tolvane_test::runMessageLoopUntil (
                        [] { return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); });
                    },
                    [this] { desktop_test::takeInTheKeyboardsLoss (wrapper, *rig.editorWindow); });

            rig.processor.getModelManager()->persistedSettings.setValue ("opengl_disabled", "1");
            auto& editor = *rig.editorWindow;
            wrapper.setSize (editor.getWidth(), editor.getHeight());
            wrapper.addAndMakeVisible (editor);
            const auto window = host.addWindow ({ topLeft.x, topLeft.y, editor.getWidth(), editor.getHeight() });
            if (window != 0)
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

        ~BrowserInHostWindow()
        {
            juce::PopupMenu::dismissAllActiveMenus();
            tolvane_test::runMessageLoopFor (50);
            wrapper.removeFromDesktop();
            wrapper.removeChildComponent (rig.editorWindow.get());
        }

        bool isReady() const { return host.isAvailable() && browser != nullptr && browser->isShowing(); }

        // A point of the row at that place of the list, on the screen: below its title, on the
        // pack's name.
        juce::Point<int> rowPoint (int index)
        {
            auto* r = browser_test::rowOf (*browser, index);
            if (r == nullptr)
            {
                ADD_FAILURE() << "the list does not show row " << index;
                return {};
            }
            return onScreen (*r, { 120, 45 });
        }

        juce::Point<int> onScreen (juce::Component& c, juce::Point<int> local)
        {
            return topLeft + rig.editorWindow->getLocalPoint (&c, local);
        }

        // The pointer there, a button pressed, held that long (of the message loop), released.
        void click (juce::Point<int> p, int button = 1, int holdMs = 80)
        {
            host.movePointer (p);
            tolvane_test::runMessageLoopFor (60);
            host.button (button, true);
            tolvane_test::runMessageLoopFor (holdMs);
            host.button (button, false);
            tolvane_test::runMessageLoopFor (60);
        }

        // The message loop run for that long on the clock, unscaled: a musician's timing.
        static void runMessageLoopForMs (int ms)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
            tolvane_test::runMessageLoopUntil ([end] { return juce::Time::getMillisecondCounter() >= end; }, ms + 1000);
        }

        // A double-click there with the left button, each press held that long and the second
        // that long after the first's release; the time between the presses as the framework saw
        // them, or -1 where it did not take them as a double-click. Meanwhile the framework's
        // double-click time is longer than a musician's, as the waits are: each press waits for
        // the server and, where a window manager's move of the keyboard is emulated, for the
        // editor to take the move in, which a slow tree or a loaded machine draws out.
        int doubleClick (juce::Point<int> p, int holdMs, int gapMs)
        {
            struct Presses final : juce::MouseListener
            {
                juce::Array<juce::Time> downs;
                int doubleClicks = 0;
                void mouseDown (const juce::MouseEvent& e) override { downs.add (e.eventTime); }
                void mouseDoubleClick (const juce::MouseEvent&) override { ++doubleClicks; }
            } presses;
            const auto musiciansTime = juce::MouseEvent::getDoubleClickTimeout();
            juce::MouseEvent::setDoubleClickTimeout (tolvane_test::scaledWait (1000));
            juce::Desktop::getInstance().addGlobalMouseListener (&presses);

            host.movePointer (p);
            tolvane_test::runMessageLoopFor (60);
            host.button (1, true);
            runMessageLoopForMs (holdMs);
            host.button (1, false);
            runMessageLoopForMs (gapMs);
            host.button (1, true);
            runMessageLoopForMs (holdMs);
            host.button (1, false);
            tolvane_test::runMessageLoopUntil ([&] { return presses.doubleClicks > 0 && presses.downs.size() >= 2; },
                                               500);
            juce::Desktop::getInstance().removeGlobalMouseListener (&presses);
            juce::MouseEvent::setDoubleClickTimeout (musiciansTime);
            if (presses.doubleClicks == 0 || presses.downs.size() < 2)
            {
                ADD_FAILURE() << "the presses were not taken as a double-click ("
                              << (presses.downs.size() < 2
                                      ? juce::String (presses.downs.size()) + " presses seen"
                                      : juce::String ((presses.downs[1] - presses.downs[0]).inMilliseconds())
                                            + " ms apart")
                              << ")";
                return -1;
            }
            return (int) (presses.downs[1] - presses.downs[0]).inMilliseconds();
        }

        // The open menu's item at that place, or null.
        static juce::Component* menuItem (juce::Component& root, int item)
        {
            for (auto* child : root.getChildren())
            {
                if (child->getName() == "menu" && child->isVisible())
                    return child->getNumChildComponents() > item ? child->getChildComponent (item) : nullptr;
                if (auto* found = menuItem (*child, item))
                    return found;
            }
            return nullptr;
        }
        juce::Component* menuItem (int item) { return menuItem (rig.window(), item); }
        juce::Component* firstMenuItem() { return menuItem (0); }

        // A right-click on that row and, after a look at the menu, a click on its item at that
        // place ("Rename...", "Delete...").
        void chooseFromRowMenu (int index, int item)
        {
            click (rowPoint (index), 3);
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([this, item] { return menuItem (item) != nullptr; }))
                << "the row's menu did not open";
            runMessageLoopForMs (300);
            auto* chosen = menuItem (item);
            ASSERT_NE (chosen, nullptr) << "the row's menu closed";
            click (onScreen (*chosen, chosen->getLocalBounds().getCentre()));
        }

        // The row whose title is being edited, its field with the keyboard, or null.
        KST_PresetListBoxComponent* rowBeingRenamed()
        {
            for (int i = 0; i < presets().getFilteredList().size(); ++i)
                if (isRenaming (i))
                    return browser_test::rowOf (*browser, i);
            return nullptr;
        }

        // The box on screen, its text ("title: text"; empty when none is).
        juce::String boxOnScreen()
        {
            auto* platform = dynamic_cast<KST_DesktopPlatform*> (rig.processor.getPlatform());
            return platform != nullptr ? platform->getBoxOnScreen() : juce::String();
        }

        // The OK of the box on screen clicked with the pointer.
        void pressOkOfTheBox()
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* box = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i));
                    box != nullptr && box->isVisible())
                    for (auto* child : box->getChildren())
                        if (auto* ok = dynamic_cast<juce::TextButton*> (child);
                            ok != nullptr && ok->getButtonText() == "OK")
                        {
                            click (ok->getScreenBounds().getCentre());
                            return;
                        }
            ADD_FAILURE() << "no box with an OK on screen";
        }

        // The title of that row being edited, its field with the keyboard.
        bool isRenaming (int index)
        {
            auto* r = browser_test::rowOf (*browser, index);
            auto* field = r != nullptr ? r->getTitle().getCurrentTextEditor() : nullptr;
            return field != nullptr && field->hasKeyboardFocus (false);
        }

        // "Rename..." from that row's menu, with a right-click and, after a look at the menu, a
        // click on the item; then the name typed over the old one.
        void rename (int index, const juce::String& newName)
        {
            click (rowPoint (index), 3);
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([this] { return firstMenuItem() != nullptr; }))
                << "the row's menu did not open";
            auto* item = firstMenuItem();
            tolvane_test::runMessageLoopFor (300);
            click (onScreen (*item, item->getLocalBounds().getCentre()));
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([this, index] { return isRenaming (index); }))
                << "the row's title did not take the keyboard";
            host.key ("a", true);
            host.type (newName);
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil (
                [this, index, newName]
                {
                auto* field = browser_test::rowOf (*browser, index)->getTitle().getCurrentTextEditor();
                return field != nullptr && field->getText() == newName;
            })) << "the name typed did not reach the field";
        }

        KST_PresetManager& presets() { return *rig.processor.getPresetManager(); }
        juce::String preset() { return presets().getCurrentPresetName(); }

        bool presetFileExists (const juce::String& name)
        {
            return main.patches().getChildFile ("Line").getChildFile (name + ".mirl").existsAsFile();
        }

        // The names of the presets' files, sorted.
        juce::StringArray presetFileNames()
        {
            juce::StringArray names;
            for (const auto& f : main.patches().findChildFiles (juce::File::findFiles, true, "*.mirl"))
                names.add (f.getFileNameWithoutExtension());
            names.sort (false);
            return names;
        }

        // Every preset file's bytes, by its name.
        std::map<juce::String, juce::MemoryBlock> presetFiles()
        {
            std::map<juce::String, juce::MemoryBlock> files;
            for (const auto& f : main.patches().findChildFiles (juce::File::findFiles, true, "*.mirl"))
                f.loadFileAsData (files[f.getRelativePathFrom (main.patches())]);
            return files;
        }
    };

    constexpr KeyboardMoves everyKeyboardMove[] { KeyboardMoves::never, KeyboardMoves::atEveryPress,
                                                  KeyboardMoves::duringEveryClick };
} // namespace

namespace
{
    enum class Press
    {
        click,
        doubleClick,
        rightClickRename,
        rightClickDelete
    };

    // A press on a row while another row's title (or its own) is being renamed takes the name
    // typed, as any click outside the field does, and then acts on the preset that the row showed
    // under the pointer as the press began, wherever the rename sorts the renamed preset, in every
    // case of the table and under every move of the keyboard. The press ended the rename, the list
    // re-sorted, and the same press then selected the row by its place, which held another preset:
    // the renamed one, or the neighbour that the renamed one's move shifted into it.
    void pressARowDuringARename (Press press)
    {
        constexpr int renamedRow = 2; // "P02"
        struct Case
        {
            const char* what;
            int clickedRow;
            const char* newName;
            const char* aimedAt;
            bool heldDoubleClick; // each press held and the second well after the first's release
        };
        const std::vector<Case> cases {
            { "the new name sorting before the row clicked", 1, "P00a", "P01", false },
            { "the new name sorting into the row clicked", 4, "P04a", "P04", true },
            { "the new name sorting after the row clicked", 4, "P06a", "P04", false },
            { "the row clicked being the renamed one's old place", renamedRow, "P05a", "P05a", true },
        };
        const char* pressText = press == Press::click              ? "a click"
                                : press == Press::doubleClick      ? "a double-click"
                                : press == Press::rightClickRename ? "a right-click and \"Rename...\""
                                                                   : "a right-click and \"Delete...\"";
        for (const auto moves : everyKeyboardMove)
        {
            // "Delete..." answers through the menu as "Rename..." does: once is enough for its box.
            if (press == Press::rightClickDelete && moves != KeyboardMoves::never)
                continue;
            for (const auto& c : cases)
            {
                const auto what = juce::String (pressText) + ", " + c.what + ", " + keyboardMovesText (moves);
                BrowserInHostWindow b (moves);
                ASSERT_TRUE (b.isReady()) << what << ": no display with the XTest extension, or no browser";
                const auto before = b.preset();
                ASSERT_NE (before, c.aimedAt) << what;

                b.rename (renamedRow, c.newName);
                if (::testing::Test::HasFatalFailure())
                    return;
                // Every preset's file once the press has taken the name typed and acted.
                auto expected = b.presetFileNames();
                expected.removeString ("P02");
                expected.add (c.newName);
                if (press == Press::rightClickRename || press == Press::rightClickDelete)
                    expected.removeString (c.aimedAt);
                if (press == Press::rightClickRename)
                    expected.add ("Zz");
                expected.sort (false);

                switch (press)
                {
                    case Press::click: b.click (b.rowPoint (c.clickedRow)); break;
                    case Press::doubleClick:
                        ASSERT_GE (b.doubleClick (b.rowPoint (c.clickedRow), c.heldDoubleClick ? 120 : 30,
                                                  c.heldDoubleClick ? 100 : 40),
                                   0)
                            << what;
                        break;
                    case Press::rightClickRename:
                    {
                        b.chooseFromRowMenu (c.clickedRow, 0);
                        if (::testing::Test::HasFatalFailure())
                            return;
                        if (! tolvane_test::runMessageLoopUntil ([&] { return b.rowBeingRenamed() != nullptr; }))
                        {
                            ADD_FAILURE() << what << ": \"Rename...\" opened no field";
                            continue;
                        }
                        EXPECT_EQ (b.rowBeingRenamed()->getPresetName(), juce::String (c.aimedAt)) << what;
                        b.host.key ("a", true);
                        b.host.type ("Zz");
                        b.host.key ("Return");
                        break;
                    }
                    case Press::rightClickDelete:
                    {
                        b.chooseFromRowMenu (c.clickedRow, 1);
                        if (::testing::Test::HasFatalFailure())
                            return;
                        if (! tolvane_test::runMessageLoopUntil ([&] { return b.boxOnScreen().isNotEmpty(); }))
                        {
                            ADD_FAILURE() << what << ": \"Delete...\" asked nothing";
                            continue;
                        }
                        EXPECT_TRUE (b.boxOnScreen().contains ("\"" + juce::String (c.aimedAt) + "\""))
                            << what << ": " << b.boxOnScreen();
                        b.pressOkOfTheBox();
                        break;
                    }
                }

                EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return b.presetFileNames() == expected; }))
                    << what << ": the presets are " << b.presetFileNames().joinIntoString (", ") << ", not "
                    << expected.joinIntoString (", ");
                if (press == Press::rightClickRename || press == Press::rightClickDelete)
                {
                    tolvane_test::runMessageLoopFor (200);
                    EXPECT_EQ (b.preset(), before) << what << ": a preset was loaded";
                    continue;
                }
                EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return b.preset() != before; }))
                    << what << ": no preset was loaded";
                tolvane_test::runMessageLoopFor (200);
                EXPECT_EQ (b.preset(), juce::String (c.aimedAt)) << what;
            }
        }
    }
} // namespace

// A click on a row during a rename loads the preset the row showed as the button went down.
TEST (UiEditorOnScreen, AClickOnARowDuringARenameLoadsThePresetItShowedAsThePressBegan)
{
    pressARowDuringARename (Press::click);
}

// So does a double-click: its second press aims where the first did. It came after the row had
// been refilled with its place's preset, and loaded that one.
TEST (UiEditorOnScreen, ADoubleClickOnARowDuringARenameLoadsThePresetItShowedAtItsFirstPress)
{
    pressARowDuringARename (Press::doubleClick);
}

// A right-click's menu renames the preset the row showed at the right-click. The menu answered
// nothing once the row no longer showed the preset it opened for.
TEST (UiEditorOnScreen, ARowsMenuOpenedDuringARenameRenamesThePresetTheRowShowed)
{
    pressARowDuringARename (Press::rightClickRename);
}

// ... and deletes it, after a box that names it.
TEST (UiEditorOnScreen, ARowsMenuOpenedDuringARenameDeletesThePresetTheRowShowed)
{
    pressARowDuringARename (Press::rightClickDelete);
}

// No key changes a preset's favourite: Return and Space, after a click on a row and after a
// rename ended by one, leave every preset file as it was. The click gave the keyboard to the
// row's star, which took either key as a click and wrote the star into the preset's file.
TEST (UiEditorOnScreen, ReturnOrSpaceAfterAClickOnARowLeavesEveryPresetFileAsItWas)
{
    constexpr int clickedRow = 4;
    for (const auto moves : everyKeyboardMove)
    {
        for (const bool renameFirst : { false, true })
        {
            const auto what = juce::String (renameFirst ? "after a rename ended by a click on a row"
                                                        : "after a click on a row")
                              + ", " + keyboardMovesText (moves);
            BrowserInHostWindow b (moves);
            ASSERT_TRUE (b.isReady()) << what << ": no display with the XTest extension, or no browser";
            const auto before = b.preset();
            if (renameFirst)
            {
                b.rename (2, "P05a");
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            b.click (b.rowPoint (clickedRow));
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return b.preset() != before; }))
                << what << ": the click loaded nothing";
            tolvane_test::runMessageLoopFor (200);
            const auto files = b.presetFiles();
            for (const auto* key : { "Return", "space" })
            {
                b.host.key (key);
                tolvane_test::runMessageLoopFor (300);
                EXPECT_TRUE (b.presetFiles() == files) << what << ": " << key << " changed a preset file";
            }
        }
    }
}

// A click on a row's star while another row's title is being renamed stars the preset that the
// row showed as the button went down: the press ended the rename, the list re-sorted, and the star
// marked the preset that the re-sorted list held at that place.
TEST (UiEditorOnScreen, AStarClickedDuringARenameMarksThePresetItsRowShowed)
{
    BrowserInHostWindow b (KeyboardMoves::never);
    ASSERT_TRUE (b.isReady()) << "no display with the XTest extension, or no browser";
    b.rename (2, "P06a");
    if (::testing::Test::HasFatalFailure())
        return;
    auto* row = browser_test::rowOf (*b.browser, 4);
    ASSERT_NE (row, nullptr);
    auto& star = row->getFavoriteButton();
    b.click (b.onScreen (star, star.getLocalBounds().getCentre()));

    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return b.presetFileExists ("P06a"); }))
        << "the name typed was not taken";
    tolvane_test::runMessageLoopFor (300);
    auto& presets = b.presets();
    for (int i = 0; i < presets.getFilteredList().size(); ++i)
    {
        const auto* preset = presets.getFilteredPreset (i);
        EXPECT_EQ (preset->isFavorited(), preset->getName() == "P04") << preset->getName();
    }
}

// A right-click on a row, held as a musician holds one (about 120 ms) without a move, opens the
// row's menu and chooses nothing by its release, also where the message thread takes the release
// in late; pressed, moved onto an item and released there, it chooses that item, as the
// framework's menus do. The menu opened under the pointer, and the framework took the release as
// the choice of the item there once the menu had been open a quarter of a second by the time it
// looked: "Rename..." opened the title's field, and the musician's next click, aimed at the
// menu, fell on a row and loaded its preset.
TEST (UiEditorOnScreen, ARightClickHeldStillOpensTheRowsMenuAndChoosesNothing)
{
    // In the upper half of the editor, where the menu opened downwards from the pointer.
    constexpr int row = 1;
    struct Case
    {
        const char* what;
        bool moveOntoTheFirstItem;
        int threadHeldMs; // before the release, and until it has come
        bool chooses;
    };
    const std::vector<Case> cases {
        { "held still, the message thread on time", false, 0, false },
        { "held still, the message thread held as the release comes", false, 400, false },
        { "moved onto \"Rename...\" and released there", true, 400, true },
    };
    for (const auto moves : everyKeyboardMove)
    {
        for (const auto& c : cases)
        {
            const auto what = juce::String (c.what) + ", " + keyboardMovesText (moves);
            BrowserInHostWindow b (moves);
            ASSERT_TRUE (b.isReady()) << what << ": no display with the XTest extension, or no browser";
            const auto before = b.preset();

            b.host.movePointer (b.rowPoint (row));
            tolvane_test::runMessageLoopFor (60);
            b.host.button (3, true);
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return b.firstMenuItem() != nullptr; }))
                << what << ": the row's menu did not open";
            tolvane_test::runMessageLoopFor (120);
            if (c.moveOntoTheFirstItem)
            {
                auto* item = b.firstMenuItem();
                b.host.movePointer (b.onScreen (*item, item->getLocalBounds().getCentre()));
                tolvane_test::runMessageLoopFor (120);
            }
            b.host.button (3, false);
            std::this_thread::sleep_for (std::chrono::milliseconds (c.threadHeldMs));
            tolvane_test::runMessageLoopFor (300);

            if (c.chooses)
            {
                EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return b.isRenaming (row); }))
                    << what << ": the item moved onto was not chosen";
                b.host.key ("Escape");
            }
            else
            {
                EXPECT_TRUE (b.firstMenuItem() != nullptr) << what << ": the release closed the menu";
                EXPECT_FALSE (b.isRenaming (row)) << what << ": the release chose \"Rename...\"";
                b.host.key ("Escape");
                EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return b.firstMenuItem() == nullptr; }))
                    << what << ": Escape left the menu open";
            }
            tolvane_test::runMessageLoopFor (200);
            EXPECT_EQ (b.preset(), before) << what << ": a preset was loaded";
            EXPECT_TRUE (b.presetFileExists ("P01")) << what;
        }
    }
}
