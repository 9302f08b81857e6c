// The browser and the dialogs as overlays of the main window, and the preset list's rows:
// what they show, what a click asks of the preset manager, and how they follow its messages.
#include "core/framework/KST_Parameter.h"
#include "core/framework/KST_ParameterManager.h"
#include "test_ui_browser_fixture.h"
#include "test_ui_desktop_fixture.h"

#include <gtest/gtest.h>

using browser_test::BrowserRig;
using browser_test::dispatchUntil;
using browser_test::rowOf;

namespace
{
    int selectedRow (KST_PresetBrowserDialog& browser)
    {
        return browser.getListBox().getSelectedRow();
    }
}

TEST (UiBrowserFlows, ClicksOutsideThePanelOrBoxCloseTheOverlay)
{
    struct Case
    {
        const char* open;
        juce::Point<int> click; // in the overlay's own coordinates
        bool closes;
    };
    const Case cases[] = {
        // Browser: panel from x 160; clicks reach it only where no child covers the point.
        { "show preset browser", { 100, 300 }, true },
        { "show preset browser", { 160, 100 }, false }, // the one-pixel column left of the lists
        { "show preset browser", { 160, 29 }, true },
        { "show preset browser", { 160, 371 }, true },
        { "show preset browser", { 350, 600 }, true }, // the bottom strip beside the shop button
        { "show preset browser", { 431, 300 }, true },
        // Save-as: box (160, 49, 300, 170), bounds inclusive.
        { "show saveas dialog", { 159, 100 }, true },
        { "show saveas dialog", { 160, 49 }, false },
        { "show saveas dialog", { 460, 219 }, false },
        { "show saveas dialog", { 300, 220 }, true },
        // Sample-to-factory: box (280, 155, 400, 390).
        { "show save sample to factory", { 279, 300 }, true },
        { "show save sample to factory", { 280, 155 }, false },
        { "show save sample to factory", { 680, 545 }, false },
        { "show save sample to factory", { 500, 546 }, true },
    };

    BrowserRig b;
    for (const auto& c : cases)
    {
        while (b.window().getNumOverlays() > 0)
            b.window().actionListenerCallback ("hide panel");
        b.window().actionListenerCallback (c.open);
        ASSERT_EQ (b.window().getNumOverlays(), 1) << c.open;
        auto* overlay = b.window().getOverlay (0);
        overlay->mouseDown (browser_test::mouseEvent (*overlay, c.click));
        editor_test::runMessageLoop (30);

        const auto what = juce::String (c.open) + " at " + c.click.toString();
        EXPECT_EQ (b.window().getNumOverlays(), c.closes ? 0 : 1) << what;
        if (c.closes)
        {
            EXPECT_FALSE (b.window().isOverlayOpen()) << what;
        }
    }
}

TEST (UiBrowserFlows, TheDialogsReplaceTheBrowserAndCloseThemselves)
{
    BrowserRig b;
    auto& window = b.window();

    window.actionListenerCallback ("show preset browser");
    ASSERT_NE (b.top<KST_PresetBrowserDialog>(), nullptr);
    EXPECT_EQ (b.top<KST_PresetBrowserDialog>()->getY(), 50);
    EXPECT_EQ (b.top<KST_PresetBrowserDialog>()->getBounds().getHeight(), 650);

    // Save-as takes the browser's place; its cancel closes it.
    window.actionListenerCallback ("show saveas dialog");
    ASSERT_EQ (window.getNumOverlays(), 1);
    auto* saveAs = b.top<KST_SaveAsDialog>();
    ASSERT_NE (saveAs, nullptr);
    EXPECT_EQ (saveAs->getPosition(), juce::Point<int> (0, 0));
    saveAs->getCancelButton().triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return window.getNumOverlays() == 0; }));

    // The sample-to-factory dialog takes the browser's place too.
    window.actionListenerCallback ("show preset browser");
    window.actionListenerCallback ("show save sample to factory");
    ASSERT_EQ (window.getNumOverlays(), 1);
    EXPECT_NE (b.top<KST_SampleToFactoryDialog>(), nullptr);

    // The browser's own closing message.
    window.actionListenerCallback ("hide panel");
    window.actionListenerCallback ("show preset browser");
    b.top<KST_PresetBrowserDialog>()->sendActionMessage ("hide preset browser");
    ASSERT_TRUE (dispatchUntil ([&] { return window.getNumOverlays() == 0; }));
    EXPECT_FALSE (window.isOverlayOpen());

    // The pack shop opens the maker's page.
    auto& browser = b.openBrowser();
    browser.getPackShopButton().triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return ! b.platform->openedUrls.empty(); }));
    EXPECT_EQ (b.platform->openedUrls[0].toString (false), KST_PresetBrowserDialog::packShopUrl);
}

TEST (UiBrowserFlows, RowsShowTheFilteredPresetsWithTheCurrentOneSelected)
{
    BrowserRig b;
    auto& browser = b.openBrowser();

    EXPECT_EQ (selectedRow (browser), 0);
    EXPECT_EQ (b.presets().getCurrentPresetName(), "Alpha");

    // Seven rows of 60 fit the 420-pixel list.
    const juce::StringArray names ("Alpha", "Beta", "Bottom End", "Cellar Door", "Detuned Saws",
                                   "Drum and Bass Classic", "Gamma");
    EXPECT_EQ (browser_test::shownNames (browser, 7), names);

    for (int i = 0; i < names.size(); ++i)
    {
        auto& row = *rowOf (browser, i);
        const auto* preset = b.presets().getFilteredPreset (i);
        EXPECT_EQ (row.getBankName(), preset->getBank()) << i;
        EXPECT_EQ (row.getFavoriteButton().isFavorite(), preset->isFavorited()) << i;
        // Packs with a bank.png show it; "My Subs" has none.
        EXPECT_EQ (row.getCoverImage().isValid(), preset->getBank() != "My Subs") << i;
        EXPECT_EQ (row.isSelected(), i == 0) << i;
        EXPECT_EQ (row.getTitle().findColour (juce::Label::textColourId),
                   i == 0 ? juce::Colour (0xffededed) : juce::Colour (0xff838383))
            << i;
        EXPECT_EQ (row.getHeight(), 60) << i;
    }
    EXPECT_TRUE (rowOf (browser, 3)->getFavoriteButton().isFavorite()); // Cellar Door
}

TEST (UiBrowserFlows, ChoosingARowRequestsItsPresetAndTheLoadedMessageSelectsIt)
{
    BrowserRig b;
    auto& browser = b.openBrowser();
    auto& presets = b.presets();
    // As a host whose blocks last ten seconds: the request thread leaves every request to the
    // block loop, which the test plays, also where a slow build takes its time over a step.
    presets.noteBlockProcessed (441000, 44100.0);

    // The current preset's own row requests nothing.
    browser.getListBox().selectRow (0);
    EXPECT_FALSE (presets.isPresetRequested());

    // A click back on the current preset's row withdraws a request that waits.
    browser.getListBox().selectRow (1);
    ASSERT_TRUE (presets.isPresetRequested());
    browser.getListBox().selectRow (0);
    EXPECT_FALSE (presets.isPresetRequested());

    browser.getListBox().selectRow (2);
    ASSERT_TRUE (presets.isPresetRequested());
    EXPECT_EQ (presets.getRequestedIndex(), 2);
    EXPECT_EQ (presets.getCurrentPresetName(), "Alpha"); // nothing is loaded here

    // The audio thread picks the request up; the finished load is announced and followed.
    presets.loadRequestedPreset();
    ASSERT_TRUE (dispatchUntil ([&] { return presets.getCurrentPresetName() == "Bottom End"; }));
    ASSERT_TRUE (dispatchUntil ([&] { return rowOf (browser, 2)->isSelected(); }));
    EXPECT_FALSE (rowOf (browser, 0)->isSelected());

    // The selection that follows a load shows the current preset without asking for it: a
    // click that waits meanwhile stays.
    browser.getListBox().selectRow (1);
    ASSERT_TRUE (presets.isPresetRequested());
    presets.sendPresetLoaded();
    ASSERT_TRUE (dispatchUntil ([&] { return rowOf (browser, 2)->isSelected(); }));
    EXPECT_TRUE (presets.isPresetRequested());
    EXPECT_EQ (presets.getRequestedIndex(), 1);
    presets.requestPresetAtIndex (2);

    // Outside the filter nothing is selected; a filter that holds it selects it again.
    presets.addTagToFilter ("Acid");
    ASSERT_TRUE (dispatchUntil ([&] { return selectedRow (browser) == -1; }));
    presets.addTagToFilter ("My Subs");
    ASSERT_TRUE (dispatchUntil ([&] { return selectedRow (browser) != -1; }));
    EXPECT_EQ (b.presets().getFilteredPreset (selectedRow (browser))->getName(), "Bottom End");
}

TEST (UiBrowserFlows, RightClickOffersTheRowMenuAndRenameOpensTheTitle)
{
    BrowserRig b;
    auto& browser = b.openBrowser();
    auto& p = *b.platform;

    // A plain click shows no menu.
    browser.getListModel().listBoxItemClicked (1, browser_test::mouseEvent (*rowOf (browser, 1), { 10, 10 }));
    EXPECT_TRUE (p.menus.empty());

    p.menuAnswers = { 1 };
    browser.getListModel().listBoxItemClicked (1, browser_test::mouseEvent (*rowOf (browser, 1), { 10, 10 },
                                                                            browser_test::rightButton));
    ASSERT_EQ (p.menus.size(), 1u);
    auto* field = rowOf (browser, 1)->getTitle().getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "Beta");

    // Typing stops at 32 characters; Escape leaves everything as it was.
    field->selectAll();
    field->insertTextAtCaret (juce::String::repeatedString ("x", 40));
    EXPECT_EQ (field->getText().length(), 32);
    rowOf (browser, 1)->getTitle().hideEditor (true);
    EXPECT_EQ (rowOf (browser, 1)->getTitle().getText(), "Beta");
    EXPECT_TRUE (b.patches().getChildFile ("Deep Bass/Beta.mirl").existsAsFile());
}

TEST (UiBrowserFlows, ARightClickOnARowKeepsTheEditedSoundAndActsOnThatRow)
{
    BrowserRig b;
    const desktop_test::ShownOnDesktop shown (*b.rig.editor, { 40, 30 });
    auto& browser = b.openBrowser();
    BrowserRig::finishAnimations();
    auto& p = *b.platform;
    auto& presets = b.presets();
    ASSERT_EQ (presets.getCurrentPresetName(), "Alpha");
    ASSERT_EQ (selectedRow (browser), 0);

    // The sound being edited: the filter cutoff moved away from what the preset stored.
    auto* cutoff = b.rig.processor.getParameterManager()->getParameter (70);
    cutoff->setValueNotifyingHostAndListeners (0.123f);
    const float edited = cutoff->getValue();

    const auto rightClick = [&] (int row, juce::ModifierKeys buttons) {
        desktop_test::clickThroughWindow (*b.rig.editor, *rowOf (browser, row), { 120, 40 }, buttons);
    };
    const auto expectSoundKept = [&] (const char* step)
    {
        EXPECT_FALSE (presets.isPresetRequested()) << step;
        EXPECT_EQ (presets.getCurrentPresetName(), "Alpha") << step;
        EXPECT_EQ (cutoff->getValue(), edited) << step;
        EXPECT_EQ (selectedRow (browser), 0) << step;
    };

    // A right-click on "Bottom End": its menu, "Rename..." opens that row's title.
    p.menuAnswers = { 1 };
    rightClick (2, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (p.menus.size(), 1u);
    expectSoundKept ("rename");
    auto* field = rowOf (browser, 2)->getTitle().getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "Bottom End");
    rowOf (browser, 2)->getTitle().hideEditor (true);

    // A click with the control key on "Cellar Door": "Delete..." and OK delete that preset only.
    const auto cellarDoor = b.patches().getChildFile ("Deep Bass/Cellar Door.mirl");
    ASSERT_TRUE (cellarDoor.existsAsFile());
    p.menuAnswers = { 2 };
    p.confirmationAnswers = { true };
    rightClick (3, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    ASSERT_EQ (p.menus.size(), 2u);
    ASSERT_EQ (p.boxes.size(), 1u);
    EXPECT_TRUE (p.boxes[0].message.contains ("\"Cellar Door\""));
    EXPECT_FALSE (cellarDoor.exists());
    EXPECT_TRUE (b.patches().getChildFile ("My Subs/Bottom End.mirl").existsAsFile());
    ASSERT_TRUE (dispatchUntil ([&] { return ! browser_test::shownNames (browser, 10).contains ("Cellar Door"); }));
    expectSoundKept ("delete");

    // A plain click still selects the row and asks for its preset.
    rightClick (2, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (p.menus.size(), 2u);
    EXPECT_EQ (selectedRow (browser), 2);
    ASSERT_TRUE (presets.isPresetRequested());
    EXPECT_EQ (presets.getRequestedIndex(), 2);
}

// A row's menu acts on the preset that the row showed as the menu opened, wherever the list has
// moved it since: "Rename..." opens the title of the row that shows it now, scrolled into view,
// and "Delete..." asks about and deletes that preset; once the preset has gone, neither does
// anything. A rename that the right-click ended re-sorts the list before the row is refilled:
// the menu's answer was dropped because the row's place held another preset.
TEST (UiBrowserFlows, ARowsMenuActsOnThePresetTheRowShowedWhereverTheListHasMovedIt)
{
    struct Case
    {
        const char* what;
        int row;
        std::function<bool (KST_PresetManager&)> meanwhile; // before the row is refilled
        const char* actsOn; // null: nothing
    };
    const std::vector<Case> cases {
        { "another preset renamed into a place above the row", 3,
          [] (KST_PresetManager& presets) { return presets.renamePreset (10, "Bz"); }, "Cellar Door" },
        { "the row's preset renamed past the rows shown", 1,
          [] (KST_PresetManager& presets) { return presets.renamePreset (1, "Zeta"); }, "Zeta" },
        { "the row's preset deleted", 3, [] (KST_PresetManager& presets) { return presets.deletePreset (3); },
          nullptr },
    };
    for (const auto& c : cases)
    {
        for (const int item : { 1, 2 })
        {
            const auto what = juce::String (item == 1 ? "\"Rename...\", " : "\"Delete...\", ") + c.what;
            BrowserRig b;
            auto& browser = b.openBrowser();
            auto& p = *b.platform;
            const auto shown = rowOf (browser, c.row)->getPresetName();
            ASSERT_TRUE (c.meanwhile (b.presets())) << what;
            ASSERT_EQ (rowOf (browser, c.row)->getPresetName(), shown) << what << ": the row was refilled at once";
            const auto files = b.patchesTree();

            p.menuAnswers = { item };
            p.confirmationAnswers = { true };
            rowOf (browser, c.row)->showRowMenu();
            ASSERT_EQ (p.menus.size(), 1u) << what;

            KST_PresetListBoxComponent* renaming = nullptr;
            for (int i = 0; i < b.presets().getFilteredList().size(); ++i)
                if (auto* r = rowOf (browser, i); r != nullptr && r->getTitle().getCurrentTextEditor() != nullptr)
                    renaming = r;
            if (item == 1 && c.actsOn != nullptr)
            {
                EXPECT_NE (renaming, nullptr) << what << ": no title was opened";
                if (renaming != nullptr)
                {
                    EXPECT_EQ (renaming->getPresetName(), juce::String (c.actsOn)) << what;
                    EXPECT_EQ (renaming->getTitle().getCurrentTextEditor()->getText(), juce::String (c.actsOn)) << what;
                    auto& list = *browser.getListBox().getViewport();
                    EXPECT_TRUE (list.getViewArea().contains (
                        list.getViewedComponent()->getLocalArea (renaming, renaming->getLocalBounds())))
                        << what << ": the title opened is out of view";
                    renaming->getTitle().hideEditor (true);
                }
            }
            else
                EXPECT_EQ (renaming, nullptr) << what << ": a title was opened";

            auto expected = files;
            if (item == 2 && c.actsOn != nullptr)
            {
                EXPECT_TRUE (p.boxes.size() == 1u
                             && p.boxes[0].message.contains ("\"" + juce::String (c.actsOn) + "\""))
                    << what << ": " << (p.boxes.empty() ? juce::String ("no box") : p.boxes[0].message);
                for (const auto& path : files)
                    if (path.endsWith ("/" + juce::String (c.actsOn) + ".mirl"))
                        expected.removeString (path);
                EXPECT_EQ (expected.size(), files.size() - 1) << what;
            }
            else
                EXPECT_TRUE (p.boxes.empty()) << what;
            EXPECT_EQ (b.patchesTree(), expected) << what;
        }
    }
}

TEST (UiBrowserFlows, TheStarStoresTheFavouriteAndTheRowStaysUntilTheNextFiltering)
{
    BrowserRig b;
    auto& browser = b.openBrowser();
    b.presets().addTagToFilter ("Favorites");
    ASSERT_TRUE (dispatchUntil (
        [&] { return browser_test::shownNames (browser, 3) == juce::StringArray ("Cellar Door", "Rubber Line"); }));

    auto& row = *rowOf (browser, 0);
    row.getFavoriteButton().triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return ! row.getFavoriteButton().isFavorite(); }));
    EXPECT_FALSE (KST_Preset (b.patches().getChildFile ("Deep Bass/Cellar Door.mirl")).isFavorited());
    EXPECT_EQ (browser_test::shownNames (browser, 3), juce::StringArray ("Cellar Door", "Rubber Line"));

    b.presets().updateFilteredList();
    ASSERT_TRUE (
        dispatchUntil ([&] { return browser_test::shownNames (browser, 3) == juce::StringArray ("Rubber Line"); }));

    // And back on, from the full list.
    b.presets().removeTagFromFilter ("Favorites");
    ASSERT_TRUE (dispatchUntil ([&] { return browser_test::shownNames (browser, 7).size() == 7; }));
    ASSERT_EQ (rowOf (browser, 3)->getPresetName(), "Cellar Door");
    rowOf (browser, 3)->getFavoriteButton().triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return rowOf (browser, 3)->getFavoriteButton().isFavorite(); }));
    EXPECT_TRUE (KST_Preset (b.patches().getChildFile ("Deep Bass/Cellar Door.mirl")).isFavorited());
}

TEST (UiBrowserFlows, ANewBankImageShowsInTheRowsOfItsPack)
{
    BrowserRig b;
    auto& browser = b.openBrowser();
    const auto before = rowOf (browser, 0)->getCoverImage().getPixelAt (20, 40);
    ASSERT_EQ (before, juce::Colour (0xff05ba6e)); // Deep Bass: the green disc

    browser_test::writeBankImage (b.patches(), "Deep Bass", juce::Colour (0xffff5432));
    KST_Message stored (KST_MessageTypes::bankImageStored);
    browser.messageReceived (&stored);

    for (int row : { 0, 1, 3 })
        EXPECT_EQ (rowOf (browser, row)->getCoverImage().getPixelAt (20, 40), juce::Colour (0xffff5432)) << row;
    // Another pack's picture is unchanged.
    EXPECT_EQ (rowOf (browser, 4)->getCoverImage().getPixelAt (20, 40), juce::Colour (0xffb545ec));

    // Other messages change nothing.
    browser_test::writeBankImage (b.patches(), "Deep Bass", juce::Colour (0xff3560f6));
    KST_Message other (KST_MessageTypes::sampleListReloaded);
    browser.messageReceived (&other);
    EXPECT_EQ (rowOf (browser, 0)->getCoverImage().getPixelAt (20, 40), juce::Colour (0xffff5432));
}
