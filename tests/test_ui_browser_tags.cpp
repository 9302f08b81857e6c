// The tag cloud: its row layout, the filter it drives, the pack menu and the new-pack form.
#include "test_ui_browser_fixture.h"

#include "content/KST_BankExportManager.h"
#include "ui/controls/KST_ButtonStyle.h"

#include <gtest/gtest.h>

using browser_test::BrowserRig;
using browser_test::dispatchUntil;
using browser_test::MenuHookPlatform;

// Each case starts from a fresh cloud, so a height grown in one case cannot carry into the next.
// The expected positions follow one rule: rows start at x 8, sit 30 apart from y 5, and each tag
// adds its width plus a 5-pixel gap to a running total. A tag whose total would reach 270 goes to
// the next row. Four 60s make 260 and share a row, while a fifth would make 325; 130 and 130 make
// exactly 270 and break; 130 and 129 make 269 and stay.
TEST (UiBrowserTags, RowsFillWhileTheRunStaysBelow270AndAFourthRowGrowsTheCloud)
{
    struct Case
    {
        const char* what;
        std::vector<int> widths;
        std::vector<juce::Point<int>> positions;
        int cloudHeight;
    };
    // A 265-wide tag makes 270 by itself, so it breaks even from an empty first row, and the 40
    // after it starts a third row.
    const Case cases[] = {
        { "60 wide: four to a row",
          { 60, 60, 60, 60, 60 },
          { { 8, 5 }, { 73, 5 }, { 138, 5 }, { 203, 5 }, { 8, 35 } },
          120 },
        { "a run of exactly 270 breaks", { 130, 130 }, { { 8, 5 }, { 8, 35 } }, 120 },
        { "a run of 269 stays", { 130, 129 }, { { 8, 5 }, { 143, 5 } }, 120 },
        { "a tag of 265 alone starts the second row", { 265, 40 }, { { 8, 35 }, { 8, 65 } }, 120 },
        { "three rows keep 120", { 200, 200, 200 }, { { 8, 5 }, { 8, 35 }, { 8, 65 } }, 120 },
        { "a fourth row at 95 grows the cloud to 135",
          { 200, 200, 200, 200 },
          { { 8, 5 }, { 8, 35 }, { 8, 65 }, { 8, 95 } },
          135 },
        { "a small tag joins the fourth row",
          { 200, 200, 200, 200, 30 },
          { { 8, 5 }, { 8, 35 }, { 8, 65 }, { 8, 95 }, { 213, 95 } },
          135 },
        { "five rows", { 200, 200, 200, 200, 200 }, { { 8, 5 }, { 8, 35 }, { 8, 65 }, { 8, 95 }, { 8, 125 } }, 165 },
    };

    for (const auto& c : cases)
    {
        KST_PresetTagCloud cloud (nullptr);
        cloud.setSize (300, 120);
        // The tag count is topped up rather than counted from zero, so tags the cloud already
        // holds are reused and only the missing ones are added.
        while (cloud.getNumTags() < (int) c.widths.size())
            cloud.addTagButton ("t" + juce::String (cloud.getNumTags()));
        // Widths are forced after the tags are added, so the layout sees these sizes, not the
        // widths the t0, t1, ... texts would give.
        for (int i = 0; i < (int) c.widths.size(); ++i)
            cloud.getTagButton (i)->setSize (c.widths[(size_t) i], 20);
        cloud.layoutTags();

        for (int i = 0; i < (int) c.widths.size(); ++i)
        {
            const auto bounds = cloud.getTagButton (i)->getBounds();
            EXPECT_EQ (bounds.getPosition(), c.positions[(size_t) i]) << c.what << ", tag " << i;
            EXPECT_EQ (bounds.getWidth(), c.widths[(size_t) i]) << c.what;
            EXPECT_EQ (bounds.getHeight(), 20) << c.what;
        }
        // Once rows pass the initial 120, the expected heights are the last row's y plus 40: 95 +
        // 40 = 135, and 125 + 40 = 165.
        EXPECT_EQ (cloud.getHeight(), c.cloudHeight) << c.what;
        EXPECT_EQ (cloud.getWidth(), 300) << c.what;
    }

    // Having grown, the cloud keeps its height when fewer rows remain.
    KST_PresetTagCloud cloud (nullptr);
    cloud.setSize (300, 120);
    // These three are added on top of whatever the new cloud holds, and every tag is then sized
    // 200. The 135 below means four rows, whereas three 200s alone keep 120 in the table above.
    for (int i = 0; i < 3; ++i)
        cloud.addTagButton ("t" + juce::String (i));
    for (int i = 0; i < cloud.getNumTags(); ++i)
        cloud.getTagButton (i)->setSize (200, 20);
    cloud.layoutTags();
    EXPECT_EQ (cloud.getHeight(), 135);
    // Rebuilding leaves a single tag, yet the height stays at 135: a grown cloud is not shrunk
    // back.
    cloud.rebuildTags();
    EXPECT_EQ (cloud.getNumTags(), 1);
    EXPECT_EQ (cloud.getHeight(), 135);
}

// The bank tags come first and Favorites comes last, each sized to fit its content.
TEST (UiBrowserTags, OneTagPerBankThenFavoritesWithTheirIdealWidths)
{
    BrowserRig b;
    auto& cloud = b.openBrowser().getTagCloud();

    juce::StringArray tags;
    for (int i = 0; i < cloud.getNumTags(); ++i)
        tags.add (cloud.getTagButton (i)->getTag());
    EXPECT_EQ (tags, juce::StringArray ("Acid", "Deep Bass", "My Subs", "Reese", "Favorites"));

    const auto font = KST_ButtonStyle::defaultFont();
    for (int i = 0; i < cloud.getNumTags(); ++i)
    {
        auto* tag = cloud.getTagButton (i);
        // Favorites expects 20 + 10 + 15 = 45. Every other tag expects its text width in the
        // default button font plus the same 15.
        const int expected = tag->getTag() == "Favorites" ? 20 + 10 + 15
                                                          : KST_ButtonStyle::textWidth (font, tag->getTag()) + 15;
        EXPECT_EQ (tag->getWidth(), expected) << tag->getTag();
        EXPECT_EQ (tag->hasIcon(), tag->getTag() == "Favorites");
    }
}

TEST (UiBrowserTags, ClickingTagsFiltersTheListAndSurvivesReopening)
{
    BrowserRig b;
    auto* browser = &b.openBrowser();
    // The lambda captures browser by reference, so after browser is reassigned to the reopened
    // dialog it finds tags in the new cloud.
    auto tag = [&] (const char* name) { return browser->getTagCloud().findTagButton (name); };

    // Nothing on: every preset.
    EXPECT_EQ (b.filteredNames().size(), 11);

    tag ("Favorites")->triggerClick();
    // The toggle itself comes from the button's own click; the cloud's listener filters.
    ASSERT_TRUE (dispatchUntil ([&] { return b.presets().getTagFilter().size() == 1; }));
    // The filtering is only read after dispatchUntil has seen the filter change, not straight
    // after the click.
    EXPECT_TRUE (tag ("Favorites")->getToggleState());
    EXPECT_EQ (b.filteredNames(), juce::StringArray ("Cellar Door", "Rubber Line"));

    tag ("Reese")->triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return b.presets().getTagFilter().size() == 2; }));
    // A second tag widens the list: the two Favorites presets stay, and the Reese ones join them.
    // The filter keeps presets that match any selected tag.
    EXPECT_EQ (b.filteredNames(),
               juce::StringArray ("Cellar Door", "Detuned Saws", "Drum and Bass Classic", "Rubber Line"));
    // The list view catches up separately from the preset manager, so the test waits for its first
    // four shown names too.
    ASSERT_TRUE (dispatchUntil ([&] { return browser_test::shownNames (*browser, 4) == b.filteredNames(); }));
    EXPECT_EQ (browser->getListModel().getNumRows(), 4);

    // A right-click opens the menu and changes neither the toggle nor the filter.
    b.platform->menuAnswers = { 0 };
    // A menu answer of 0 is the dismissed result, so no item runs and only the menu's appearance
    // is counted.
    tag ("Acid")->clicked (browser_test::rightButton);
    EXPECT_EQ (b.platform->menus.size(), 1u);
    EXPECT_FALSE (tag ("Acid")->getToggleState());
    // The stored filter keeps the order in which the tags were switched on.
    EXPECT_EQ (b.presets().getTagFilter(), juce::StringArray ("Favorites", "Reese"));

    // The filter lives in the preset manager: a new browser shows it.
    b.window().actionListenerCallback ("hide preset browser");
    // The new dialog reads its toggles from the preset manager, so the tag states are checked
    // without waiting.
    browser = &b.openBrowser();
    EXPECT_TRUE (tag ("Favorites")->getToggleState());
    EXPECT_TRUE (tag ("Reese")->getToggleState());
    EXPECT_FALSE (tag ("Acid")->getToggleState());
    EXPECT_EQ (browser_test::shownNames (*browser, 4), b.filteredNames());

    tag ("Favorites")->triggerClick();
    tag ("Reese")->triggerClick();
    // Clicking both tags again switches them off, and an empty filter brings back all 11 presets.
    ASSERT_TRUE (dispatchUntil ([&] { return b.presets().getTagFilter().isEmpty(); }));
    EXPECT_EQ (b.filteredNames().size(), 11);
}

TEST (UiBrowserTags, PackMenuActsOnRealPacksAndRefusesFavorites)
{
    BrowserRig b;
    auto& cloud = b.openBrowser().getTagCloud();
    auto& p = *b.platform;
    // The pack manager's own result boxes are not the cloud's.
    int packNotices = 0;
    // Export-manager notices are counted here, apart from the platform's message boxes recorded in
    // p.boxes.
    b.rig.processor.getBankExportManager()->setNoticePresenter ([&] (const KST_BankExportManager::Notice&)
                                                                { ++packNotices; });

    struct Case
    {
        const char* tag;
        int item;
        size_t choices; // file choosers opened
        const char* chooserTitle;
        // Whether an "Oops!" box is expected instead of a chooser.
        bool oops;
    };
    // Acid is a bank tag; Favorites is not. Export and cover image open one chooser on Acid. On
    // Favorites they open no chooser and show one Oops box. Help opens one URL on either tag.
    const Case cases[] = {
        { "Acid", KST_TagButton::exportItem, 1, "Choose where to export the pack...", false },
        { "Acid", KST_TagButton::coverImageItem, 1, "Choose an image to open...", false },
        { "Favorites", KST_TagButton::exportItem, 0, "", true },
        { "Favorites", KST_TagButton::coverImageItem, 0, "", true },
        { "Acid", KST_TagButton::helpItem, 0, "", false },
        { "Favorites", KST_TagButton::helpItem, 0, "", false },
    };

    for (const auto& c : cases)
    {
        // The platform records are cleared before each case, so each case counts only its own
        // choosers, boxes and URLs.
        p.fileChoices.clear();
        p.boxes.clear();
        p.openedUrls.clear();
        // The menu will return this item, as if it had been picked.
        p.menuAnswers = { c.item };
        cloud.findTagButton (c.tag)->clicked (browser_test::rightButton);

        // Failure label: the tag name and the item's numeric id.
        const auto what = juce::String (c.tag) + " / " + juce::String (c.item);
        // ASSERT ends the case before p.fileChoices[0] is read if the count is off.
        ASSERT_EQ (p.fileChoices.size(), c.choices) << what;
        if (c.choices > 0)
        {
            EXPECT_EQ (p.fileChoices[0].title, c.chooserTitle) << what;
        }
        ASSERT_EQ (p.boxes.size(), c.oops ? 1u : 0u) << what;
        if (c.oops)
        {
            EXPECT_EQ (p.boxes[0].title, "Oops!") << what;
        }
        // Only the help item opens a URL.
        EXPECT_EQ (p.openedUrls.size(), c.item == KST_TagButton::helpItem ? 1u : 0u) << what;
    }
    // Only the two choosers, answered with nothing, reported back.
    EXPECT_EQ (packNotices, 2);

    // The menu's items, in order, are the same on every tag.
    const auto& menu = p.menus.back();
    juce::StringArray items;
    // Separators are written as "-" so the item order can be compared as one string list.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);
    EXPECT_EQ (items, juce::StringArray ("Export Pack", "-", "Read help on how to export a pack",
                                         "Update the cover image..."));
}

TEST (UiBrowserTags, ARebuildWhileATagMenuIsOpenWaitsForTheMenuToClose)
{
    BrowserRig b;
    // Moving the unique_ptr into the processor leaves the object where it was, so the platform
    // reference stays usable.
    auto hooks = std::make_unique<MenuHookPlatform>();
    auto& platform = *hooks;
    b.rig.processor.setPlatform (std::move (hooks));
    auto& browser = b.openBrowser();
    auto& cloud = browser.getTagCloud();

    // A message that rebuilds the tags arrives while the menu is open; the clicked button
    // must still exist when the menu answers "Export Pack".
    platform.menuAnswer = KST_TagButton::exportItem;
    // This runs while the menu is still up, standing in for a message that arrives mid-menu.
    platform.whileMenuOpen = [&]
    {
        KST_Message rebuilt (KST_MessageTypes::presetListRebuilt);
        browser.messageReceived (&rebuilt);
    };
    // The SafePointer turns null once the button is deleted, which shows when the rebuild has
    // replaced it.
    juce::Component::SafePointer<KST_TagButton> clicked (cloud.findTagButton ("Deep Bass"));
    clicked->clicked (browser_test::rightButton);

    // Right after the menu returns, the clicked button still exists, and its export has opened one
    // chooser.
    EXPECT_NE (clicked.getComponent(), nullptr);
    ASSERT_EQ (platform.choices.size(), 1u);
    EXPECT_EQ (platform.choices[0], "Choose where to export the pack...");

    // The rebuild follows once the menu has closed.
    ASSERT_TRUE (dispatchUntil ([&] { return clicked.getComponent() == nullptr; }));
    // The rebuilt cloud holds a fresh Deep Bass button.
    EXPECT_NE (cloud.findTagButton ("Deep Bass"), nullptr);

    // The browser closing while the menu is open is survived too.
    b.window().actionListenerCallback ("hide preset browser");
    // Now the hook closes the browser while a tag's menu is open.
    platform.whileMenuOpen = [&] { b.window().actionListenerCallback ("hide preset browser"); };
    b.window().actionListenerCallback ("show preset browser");
    auto* second = b.top<KST_PresetBrowserDialog>();
    ASSERT_NE (second, nullptr);
    second->getTagCloud().findTagButton ("Acid")->clicked (browser_test::rightButton);
    EXPECT_EQ (b.window().getNumOverlays(), 0);
    // The menu still answers exportItem, yet no second chooser opens once the browser has closed
    // under it.
    EXPECT_EQ (platform.choices.size(), 1u);
}

TEST (UiBrowserTags, NewPackFormCreatesTheFolderAndItsTag)
{
    BrowserRig b;
    auto& browser = b.openBrowser();
    auto& cloud = browser.getTagCloud();
    auto& form = cloud.getNewBankOverlay();

    browser.getNewPackButton().triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return cloud.isNewBankOverlayShowing(); }));
    // The form covers the whole cloud.
    EXPECT_EQ (form.getBounds(), cloud.getLocalBounds());

    form.getNameEditor().setText ("  Night Shift  ");
    form.buttonClicked (&form.getSaveButton());
    // The typed name is trimmed before the folder is made.
    EXPECT_TRUE (b.patches().getChildFile ("Night Shift").isDirectory());
    EXPECT_FALSE (cloud.isNewBankOverlayShowing());
    ASSERT_NE (cloud.findTagButton ("Night Shift"), nullptr);
    // Appended after "Favorites", switched off.
    EXPECT_EQ (cloud.getTagButton (cloud.getNumTags() - 1)->getTag(), "Night Shift");
    EXPECT_FALSE (cloud.findTagButton ("Night Shift")->getToggleState());
    // No boxes were shown, so no error was reported.
    EXPECT_TRUE (b.platform->boxes.empty());

    // The next rebuild finds the folder among the banks.
    cloud.rebuildTags();
    // After the rebuild, Favorites is last again and the new folder counts among the banks.
    EXPECT_EQ (cloud.getTagButton (cloud.getNumTags() - 1)->getTag(), "Favorites");
    EXPECT_NE (cloud.findTagButton ("Night Shift"), nullptr);

    // Cancel is its own callback: even a pack typed as the old cancel text is saved as a name.
    cloud.showNewBankOverlay();
    form.getNameEditor().setText ("cancelClicked");
    form.buttonClicked (&form.getCancelButton());
    EXPECT_FALSE (cloud.isNewBankOverlayShowing());
    // Cancel closes the form without making a folder, whatever name is typed.
    EXPECT_FALSE (b.patches().getChildFile ("cancelClicked").exists());
    cloud.showNewBankOverlay();
    EXPECT_EQ (form.getNameEditor().getText(), "cancelClicked"); // the last name typed stays
    // Saving the kept text makes the folder.
    form.buttonClicked (&form.getSaveButton());
    EXPECT_TRUE (b.patches().getChildFile ("cancelClicked").isDirectory());

    // The import button opens the pack chooser.
    browser.getImportButton().triggerClick();
    // The chooser is waited for, not read straight after the click.
    ASSERT_TRUE (dispatchUntil ([&] { return ! b.platform->fileChoices.empty(); }));
    EXPECT_EQ (b.platform->fileChoices.back().title, "Choose the pack you want to import...");
}
