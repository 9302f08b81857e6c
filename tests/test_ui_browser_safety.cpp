// Nothing is lost: renaming onto another preset, deleting with and without the user's OK,
// saving where the file cannot be written, and moving a library sample whose copy fails.
#include "test_ui_browser_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

using browser_test::BrowserRig;
using browser_test::dispatchUntil;
using browser_test::SampleRig;

namespace
{
    // Callers give pack and name without the extension, e.g. "Deep Bass/Alpha" is looked up as
    // "Deep Bass/Alpha.mirl". The index is found again on every call because renames and filters
    // move rows.
    KST_PresetListBoxComponent& rowShowing (BrowserRig& b, KST_PresetBrowserDialog& browser,
                                            const juce::String& bankAndName)
    {
        const int index = KST_PresetListBoxModel::findFilteredIndex (b.presets(),
                                                                     b.patches().getChildFile (bankAndName + ".mirl"));
        browser.getListBox().scrollToEnsureRowIsOnscreen (index);
        return *browser_test::rowOf (browser, index);
    }

    // setText bypasses the field's typing limits. hideEditor(false) then commits the text, as
    // leaving the field would.
    void renameInPlace (KST_PresetListBoxComponent& row, const juce::String& name)
    {
        row.startRename();
        row.getTitle().getCurrentTextEditor()->setText (name);
        row.getTitle().hideEditor (false);
    }

    // The uuid tells a file renamed in place from one replaced or rewritten by another preset.
    juce::String uuidOf (const juce::File& file)
    {
        return KST_Preset (file).getUuid();
    }
}

TEST (UiBrowserSafety, RenamingOntoAnotherPresetIsRefusedAndACaseChangeIsNot)
{
    BrowserRig b;
    auto& browser = b.openBrowser();
    const auto initial = b.patchesTree();
    // Beta's uuid is kept so the test can show the clash below leaves that file untouched.
    const auto betaUuid = uuidOf (b.patches().getChildFile ("Deep Bass/Beta.mirl"));

    // The leading and trailing spaces are trimmed, so the name clashes with the existing "Beta".
    // The refusal quotes the trimmed name.
    renameInPlace (rowShowing (b, browser, "Deep Bass/Alpha"), "  Beta ");
    ASSERT_EQ (b.platform->boxes.size(), 1u);
    EXPECT_EQ (b.platform->boxes[0].title, "Oops!");
    EXPECT_EQ (b.platform->boxes[0].message,
               "There is already a preset called \"Beta\" in this pack. Try a different name!");
    EXPECT_EQ (b.patchesTree(), initial);
    EXPECT_EQ (uuidOf (b.patches().getChildFile ("Deep Bass/Beta.mirl")), betaUuid);
    EXPECT_EQ (rowShowing (b, browser, "Deep Bass/Alpha").getTitle().getText(), "Alpha");

    // Only the letter case changes: the same file, renamed.
    const auto alphaUuid = uuidOf (b.patches().getChildFile ("Deep Bass/Alpha.mirl"));
    // A change of letter case only is not a clash with another preset and is allowed.
    renameInPlace (rowShowing (b, browser, "Deep Bass/Alpha"), "ALPHA");
    // Still the one box from the clash above; the case change adds none.
    EXPECT_EQ (b.platform->boxes.size(), 1u);
    EXPECT_FALSE (b.patches().getChildFile ("Deep Bass/Alpha.mirl").existsAsFile());
    // The same uuid under the new name shows the file was renamed, not copied or rewritten.
    EXPECT_EQ (uuidOf (b.patches().getChildFile ("Deep Bass/ALPHA.mirl")), alphaUuid);
    EXPECT_EQ (b.patchesTree().size(), initial.size());
    EXPECT_EQ (b.presets().getCurrentPresetName(), "ALPHA");

    // The preset being renamed leaves the list while its title is edited: nothing is renamed.
    const auto before = b.patchesTree();
    auto& gamma = rowShowing (b, browser, "My Subs/Gamma");
    gamma.startRename();
    // The filter changes after the editor opens and before the text is committed. This ordering is
    // what puts Gamma out of the list mid-edit.
    b.presets().addTagToFilter ("Acid");
    gamma.getTitle().getCurrentTextEditor()->setText ("Delta");
    gamma.getTitle().hideEditor (false);
    EXPECT_EQ (b.patchesTree(), before);
}

TEST (UiBrowserSafety, RenamingBetweenTwoNamesOfOneFileKeepsTheFile)
{
    // Where the file system ignores letter case, "Alpha" and "ALPHA" name one file. A second
    // (hard) link makes the same situation on any file system.
    BrowserRig b;
    const auto alpha = b.patches().getChildFile ("Deep Bass/Alpha.mirl");
    const auto upper = b.patches().getChildFile ("Deep Bass/ALPHA.mirl");
    const auto uuid = uuidOf (alpha);
    // A POSIX hard link gives one file two directory entries, so "ALPHA.mirl" already exists
    // before the rename and shares Alpha's contents.
    ASSERT_EQ (link (alpha.getFullPathName().toRawUTF8(), upper.getFullPathName().toRawUTF8()), 0);
    // Refreshing makes the list see the second entry as well.
    b.presets().refreshPresets();

    ASSERT_TRUE (b.presets().renamePreset (KST_PresetListBoxModel::findFilteredIndex (b.presets(), alpha), "ALPHA"));
    // The old entry goes but the shared file must survive. The same uuid and the single remaining
    // match show the rename did not delete what it was renaming to.
    EXPECT_FALSE (alpha.exists());
    ASSERT_TRUE (upper.existsAsFile());
    EXPECT_EQ (uuidOf (upper), uuid);
    EXPECT_EQ (KST_Preset (upper).getName(), "ALPHA");
    EXPECT_EQ (b.patches().getChildFile ("Deep Bass").findChildFiles (juce::File::findFiles, false, "*ALPHA*").size(),
               1);
}

// The scripted platform answers the next menu and confirmation in turn from these lists, and
// records each box and menu it shows.
TEST (UiBrowserSafety, DeleteAsksFirstAndDeletesOnlyOnOk)
{
    BrowserRig b;
    auto& browser = b.openBrowser();
    auto& p = *b.platform;
    const auto beta = b.patches().getChildFile ("Deep Bass/Beta.mirl");
    const auto initial = b.patchesTree();

    // Through the row's menu: "Delete...", then Cancel.
    p.menuAnswers = { 2 };
    // false answers the confirmation with Cancel.
    p.confirmationAnswers = { false };
    rowShowing (b, browser, "Deep Bass/Beta").showRowMenu();
    // Exactly one box, a confirmation that quotes the preset's name, and no file gone.
    ASSERT_EQ (p.boxes.size(), 1u);
    EXPECT_TRUE (p.boxes[0].confirmation);
    EXPECT_TRUE (p.boxes[0].message.contains ("\"Beta\""));
    EXPECT_EQ (b.patchesTree(), initial);

    // Then OK: that file goes, nothing else.
    p.menuAnswers = { 2 };
    p.confirmationAnswers = { true };
    rowShowing (b, browser, "Deep Bass/Beta").showRowMenu();
    EXPECT_FALSE (beta.exists());
    // The expected tree is `initial` less Beta alone.
    EXPECT_EQ (b.patchesTree(), juce::StringArray (
                                    [&]
                                    {
        auto t = initial;
        t.removeString ("Deep Bass/Beta.mirl");
        return t;
    }()));
    // The list drops the row only once the manager's messages are dispatched.
    ASSERT_TRUE (dispatchUntil ([&] { return ! browser_test::shownNames (browser, 10).contains ("Beta"); }));

    // Deleting the current preset loads another one.
    ASSERT_EQ (b.presets().getCurrentPresetName(), "Alpha");
    p.menuAnswers = { 2 };
    p.confirmationAnswers = { true };
    rowShowing (b, browser, "Deep Bass/Alpha").showRowMenu();
    EXPECT_FALSE (b.patches().getChildFile ("Deep Bass/Alpha.mirl").exists());
    EXPECT_NE (b.presets().getCurrentPresetName(), "Alpha");

    // The menu's own items.
    juce::StringArray items;
    // menus.back() is the menu from the last showRowMenu call.
    for (juce::PopupMenu::MenuItemIterator it (p.menus.back()); it.next();)
        items.add (it.getItem().text);
    EXPECT_EQ (items, juce::StringArray ("Rename...", "Delete..."));
}

TEST (UiBrowserSafety, DeleteTouchesNoFileOutsideTheCurrentPatchesFolder)
{
    BrowserRig b;
    // The file is taken before the main folder moves, while it still lies in the patches folder in
    // use.
    const auto listed = b.presets().getFilteredPreset (0)->getFile();

    // The main folder moves while the list still names the old files.
    content_test::ScopedMainFolder elsewhere;
    // The listed file is no longer under the current patches folder, so deletePreset refuses it
    // and the file stays.
    EXPECT_FALSE (b.presets().deletePreset (0));
    EXPECT_TRUE (listed.existsAsFile());
}

TEST (UiBrowserSafety, ASaveThatCannotBeWrittenSaysSoAndKeepsTheDialogAndTheCurrentPreset)
{
    // Each case puts one obstacle into the patches folder before the save, aimed at the pack named
    // by `bank`.
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& patches)> block;
        const char* bank;
    };
    std::vector<Case> cases = {
        { "a folder stands where the file goes",
          [] (const juce::File& patches) { patches.getChildFile ("Deep Bass/Fresh.mirl").createDirectory(); },
          "Deep Bass" },
        { "the pack's name is taken by a file",
          [] (const juce::File& patches) { patches.getChildFile ("Locked").replaceWithText ("x"); }, "Locked" },
    };
    // Permissions stop everyone but the superuser.
    if (geteuid() != 0)
        cases.push_back ({ "a read-only pack folder",
                           [] (const juce::File& patches) { patches.getChildFile ("Deep Bass").setReadOnly (true); },
                           "Deep Bass" });

    // A fresh rig per case keeps one case's obstacle out of the next.
    for (const auto& c : cases)
    {
        BrowserRig b;
        c.block (b.patches());
        const auto tree = b.patchesTree();
        // The current preset is kept to prove a failed save leaves it loaded and unrenamed.
        const auto current = b.presets().getCurrentPreset();

        b.window().actionListenerCallback ("show saveas dialog");
        auto* dialog = b.top<KST_SaveAsDialog>();
        ASSERT_NE (dialog, nullptr) << c.what;
        dialog->getNameEditor().setText ("Fresh");
        dialog->getBankComboBox().setText (c.bank, juce::dontSendNotification);
        // triggerClick runs the click through the message loop, which is why the box is waited
        // for.
        dialog->getSaveButton().triggerClick();

        ASSERT_TRUE (dispatchUntil ([&] { return ! b.platform->boxes.empty(); })) << c.what;
        EXPECT_EQ (b.platform->boxes[0].title, "Oops!") << c.what;
        // Extra dispatching gives a late close of the dialog, or a late change of preset, time to
        // show up before the checks.
        editor_test::runMessageLoop (50);
        EXPECT_EQ (b.top<KST_SaveAsDialog>(), dialog) << c.what;
        EXPECT_EQ (b.presets().getCurrentPreset().getUuid(), current.getUuid()) << c.what;
        EXPECT_EQ (b.presets().getCurrentPresetName(), current.getName()) << c.what;
        EXPECT_EQ (b.patchesTree(), tree) << c.what;

        // Undoes the read-only case. It runs for every case and is harmless for the others.
        b.patches().getChildFile ("Deep Bass").setReadOnly (false);
    }
}

// A favourite that cannot be stored is said to be so, and the star keeps what the file holds.
TEST (UiBrowserSafety, AFavouriteThatCannotBeWrittenSaysSoAndTheStarStays)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& patches)> block;
    };
    // Both obstacles make the favourite flag unwritable, one by removing the file and one by
    // locking its folder.
    std::vector<Case> cases = {
        { "the preset's file is gone",
          [] (const juce::File& patches) { patches.getChildFile ("Deep Bass/Cellar Door.mirl").deleteFile(); } },
    };
    // Permissions stop everyone but the superuser.
    if (geteuid() != 0)
        cases.push_back ({ "a read-only pack folder",
                           [] (const juce::File& patches) { patches.getChildFile ("Deep Bass").setReadOnly (true); } });

    for (const auto& c : cases)
    {
        BrowserRig b;
        auto& browser = b.openBrowser();
        auto& row = rowShowing (b, browser, "Deep Bass/Cellar Door");
        // The preset starts as a favourite, so the click below tries to remove it from the
        // favourites.
        ASSERT_TRUE (row.getFavoriteButton().isFavorite()) << c.what;
        c.block (b.patches());

        row.getFavoriteButton().triggerClick();
        ASSERT_TRUE (dispatchUntil ([&] { return ! b.platform->boxes.empty(); })) << c.what;
        editor_test::runMessageLoop (50);
        ASSERT_EQ (b.platform->boxes.size(), 1u) << c.what;
        EXPECT_EQ (b.platform->boxes[0].title, "Oops!") << c.what;
        EXPECT_EQ (b.platform->boxes[0].message, "The preset could not be removed from your favourites.") << c.what;
        // Both the star and the model's preset must still say favourite, so the screen keeps
        // matching what the file holds.
        EXPECT_TRUE (row.getFavoriteButton().isFavorite()) << c.what;
        const int index = KST_PresetListBoxModel::findFilteredIndex (b.presets(), b.patches().getChildFile (
                                                                                      "Deep Bass/Cellar Door.mirl"));
        ASSERT_GE (index, 0) << c.what;
        EXPECT_TRUE (b.presets().getFilteredPreset (index)->isFavorited()) << c.what;

        b.patches().getChildFile ("Deep Bass").setReadOnly (false);
    }
}

TEST (UiBrowserSafety, ASuccessfulSaveAsReplacesTheSameNameAndClosesTheDialog)
{
    BrowserRig b;
    const auto beta = b.patches().getChildFile ("Deep Bass/Beta.mirl");
    const auto oldUuid = uuidOf (beta);

    b.window().actionListenerCallback ("show saveas dialog");
    auto* dialog = b.top<KST_SaveAsDialog>();
    ASSERT_NE (dialog, nullptr);
    // Preset to the current preset's name and pack.
    EXPECT_EQ (dialog->getNameEditor().getText(), "Alpha");
    EXPECT_EQ (dialog->getBankComboBox().getText(), "Deep Bass");
    EXPECT_EQ (dialog->getBankComboBox().getNumItems(), 4);

    // Saving under an existing name replaces that file with no question and no box. The new uuid
    // and the current preset pointing at it show that.
    dialog->getNameEditor().setText ("Beta");
    dialog->getSaveButton().triggerClick();
    // No overlay left means the dialog closed itself after saving.
    ASSERT_TRUE (dispatchUntil ([&] { return b.window().getNumOverlays() == 0; }));
    EXPECT_NE (uuidOf (beta), oldUuid);
    EXPECT_EQ (b.presets().getCurrentPreset().getUuid(), uuidOf (beta));
    EXPECT_TRUE (b.platform->boxes.empty());

    // No pack chosen: "My Subs".
    b.window().actionListenerCallback ("show saveas dialog");
    dialog = b.top<KST_SaveAsDialog>();
    // Id 0 clears the combo box's selection.
    dialog->getBankComboBox().setSelectedId (0, juce::dontSendNotification);
    dialog->getNameEditor().setText ("Loose");
    EXPECT_TRUE (dialog->savePreset());
    EXPECT_TRUE (b.patches().getChildFile ("My Subs/Loose.mirl").existsAsFile());
}

//==============================================================================
namespace
{
    // Another connection makes the samples table refuse every new row.
    void refuseNewRows (const juce::File& database)
    {
        // READWRITE without CREATE makes the open fail if the database file is absent. ASSERT then
        // leaves only this helper.
        sqlite3* db = nullptr;
        ASSERT_EQ (sqlite3_open_v2 (database.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READWRITE, nullptr),
                   SQLITE_OK);
        // The trigger aborts every INSERT on samples, so any new record the code under test tries
        // to write fails.
        EXPECT_EQ (sqlite3_exec (db,
                                 "CREATE TRIGGER refuse BEFORE INSERT ON samples BEGIN SELECT RAISE(ABORT, 'no'); END;",
                                 nullptr, nullptr, nullptr),
                   SQLITE_OK);
        // Closing this second connection leaves the database to the rig with the trigger in place.
        sqlite3_close (db);
    }

    // If no item's text equals `tag`, the selection is left as it was and only the name changes.
    void choose (KST_SampleToFactoryDialog& dialog, const juce::String& tag, const juce::String& name)
    {
        auto& box = dialog.getTagComboBox();
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == tag)
                box.setSelectedId (box.getItemId (i), juce::dontSendNotification);
        dialog.getNameEditor().setText (name);
    }
}

TEST (UiBrowserSafety, SampleToFactoryMovesTheFileOnlyOnceItsCopyIsSafe)
{
    // Each case sets up a library sample, an optional obstacle and a new tag. It then gives what
    // the folder, record and dialog hold after storing it as "Deep Growl".
    struct Case
    {
        const char* what;
        const char* recordTag;
        const char* recordPath;
        const char* source;
        std::function<void (const juce::File& samples)> prepare;
        const char* newTag;
        bool stored;
        juce::StringArray filesAfter;
        const char* pathAfter; // the record's path afterwards
        // The record's source afterwards. A successful store turns "user" into "SoundDesigner" and
        // leaves other sources such as "factory" as they were.
        const char* sourceAfter;
    };
    // In the clash case, "Bass/low.wav" belongs to another sample, so the moved file is expected
    // as "low(2).wav" with both files listed. In the failing cases the record keeps its tag, path,
    // name and source.
    const Case cases[] = {
        { "same tag: only the record changes", "Imported", "/Imported/low.wav", "user", {}, "Imported", true,
          { "Imported/low.wav" }, "/Imported/low.wav", "SoundDesigner" },
        { "another source keeps its source", "Imported", "/Imported/low.wav", "factory", {}, "Imported", true,
          { "Imported/low.wav" }, "/Imported/low.wav", "factory" },
        { "new tag: the file moves", "Imported", "/Imported/low.wav", "user", {}, "Bass", true,
          { "Bass/low.wav" }, "/Bass/low.wav", "SoundDesigner" },
        { "another sample's file of that name stays", "Imported", "/Imported/low.wav", "user",
          [] (const juce::File& s) { s.getChildFile ("Bass/low.wav").getParentDirectory().createDirectory();
                                     // The parent folder is made first so the file can be written
                                     // into it.
                                     s.getChildFile ("Bass/low.wav").replaceWithText ("other sample"); },
          "Bass", true, { "Bass/low(2).wav", "Bass/low.wav" }, "/Bass/low(2).wav", "SoundDesigner" },
        { "the record already points into the new tag's folder", "Imported", "/Bass/low.wav", "user", {}, "Bass", true,
          { "Bass/low.wav" }, "/Bass/low.wav", "SoundDesigner" },
        { "the audio file is missing: nothing changes", "Imported", "/Imported/low.wav", "user",
          [] (const juce::File& s) { s.getChildFile ("Imported/low.wav").deleteFile(); }, "Bass", false,
          {}, "/Imported/low.wav", "user" },
        { "the tag's folder cannot be made: nothing changes", "Imported", "/Imported/low.wav", "user",
          [] (const juce::File& s) { s.getChildFile ("Bass").replaceWithText ("in the way"); }, "Bass", false,
          { "Bass", "Imported/low.wav" }, "/Imported/low.wav", "user" },
        { "the database refuses the record: nothing changes, the copy goes again", "Imported", "/Imported/low.wav",
          "user", [] (const juce::File& s) { refuseNewRows (s.getSiblingFile ("Tolvane.db")); }, "Bass", false,
          { "Imported/low.wav" }, "/Imported/low.wav", "user" },
    };

    for (const auto& c : cases)
    {
        // A new rig per case gives each one its own samples folder and database.
        SampleRig s (c.recordTag, c.recordPath, c.source);
        ASSERT_NE (s.engine().getLoadedSample (0), nullptr) << c.what;
        // The obstacle is put in place after the rig exists and before the dialog is built, so the
        // dialog opens on the unchanged record.
        if (c.prepare != nullptr)
            c.prepare (s.samples);

        KST_SampleToFactoryDialog dialog (s.b.editor());
        // A loaded library sample opens the dialog in its edit form, filled from the record.
        EXPECT_EQ (dialog.getTitleLabel().getText(), "Edit Sample") << c.what;
        EXPECT_EQ (dialog.getNameEditor().getText(), "Low") << c.what;
        EXPECT_EQ (dialog.getTagComboBox().getText(), c.recordTag) << c.what;
        EXPECT_EQ (dialog.getStoreButton().text, "Save") << c.what;

        choose (dialog, c.newTag, "Deep Growl");
        EXPECT_EQ (dialog.addSampleToFactory(), c.stored) << c.what;

        const auto record = s.stored();
        EXPECT_EQ (s.files(), c.filesAfter) << c.what;
        EXPECT_EQ (record.local_path, c.pathAfter) << c.what;
        EXPECT_EQ (record.source, c.sourceAfter) << c.what;
        // Tag and name change only when the store succeeds; otherwise the record keeps its first
        // values.
        EXPECT_EQ (record.primaryTag, c.stored ? c.newTag : c.recordTag) << c.what;
        EXPECT_EQ (record.name, c.stored ? "Deep Growl" : "Low") << c.what;
        // A failure is reported by exactly one box; a success by none.
        EXPECT_EQ (s.b.platform->boxes.size(), c.stored ? 0u : 1u) << c.what;

        // On success the tag choice gives way to the success text, and the store and delete
        // buttons can no longer be used.
        EXPECT_EQ (dialog.getSuccessLabel().isVisible(), c.stored) << c.what;
        EXPECT_EQ (dialog.getTagComboBox().isVisible(), ! c.stored) << c.what;
        if (c.stored)
        {
            EXPECT_EQ (dialog.getResultLabel().getText(), "Your sample is now showing up as \"Deep Growl\" under\n"
                                                          "the tag \""
                                                              + juce::String (c.newTag) + "\" in the samples menu.")
                << c.what;
            EXPECT_FALSE (dialog.getStoreButton().isEnabled()) << c.what;
            EXPECT_FALSE (dialog.getDeleteButton().isVisible()) << c.what;
        }
        else
        {
            EXPECT_EQ (s.b.platform->boxes[0].title, "Oops!") << c.what;
        }
    }
}

TEST (UiBrowserSafety, DeletingALibrarySampleRemovesItsFileAndRecordAndUnloadsIt)
{
    SampleRig s ("Imported", "/Imported/low.wav");
    s.b.window().actionListenerCallback ("show save sample to factory");
    auto* dialog = s.b.top<KST_SampleToFactoryDialog>();
    ASSERT_NE (dialog, nullptr);

    // The click is asynchronous. The dialog's closing, with no overlay left, marks the end of the
    // delete.
    dialog->getDeleteButton().triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return s.b.window().getNumOverlays() == 0; }));
    EXPECT_TRUE (s.files().isEmpty());
    EXPECT_TRUE (s.stored().uuid.isEmpty());
    EXPECT_EQ (s.engine().getLoadedSample (0), nullptr);

    // Without a sample the add variant shows and its buttons do nothing.
    KST_SampleToFactoryDialog empty (s.b.editor());
    // With the sample unloaded, a new dialog shows the add form.
    EXPECT_EQ (empty.getTitleLabel().getText(), "Add Imported Sample To Factory");
    EXPECT_EQ (empty.getInstructionsLabel().getText(), KST_SampleToFactoryDialog::addInstructions);
    // Neither action has a sample to work on. Both return without a change or a box.
    EXPECT_FALSE (empty.addSampleToFactory());
    empty.deleteSample();
    EXPECT_TRUE (s.b.platform->boxes.empty());
}

// A database that refuses the delete keeps the record, and so the file is kept too: the
// sample stays loaded and the dialog open, and the user is told.
TEST (UiBrowserSafety, ASampleTheDatabaseWillNotRemoveKeepsItsFileAndSaysSo)
{
    SampleRig s ("Imported", "/Imported/low.wav");
    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open_v2 (s.samples.getSiblingFile ("Tolvane.db").getFullPathName().toRawUTF8(), &db,
                                SQLITE_OPEN_READWRITE, nullptr),
               SQLITE_OK);
    // The trigger aborts every DELETE on samples, so removing the record fails.
    ASSERT_EQ (sqlite3_exec (db, "CREATE TRIGGER keep BEFORE DELETE ON samples BEGIN SELECT RAISE(ABORT, 'no'); END;",
                             nullptr, nullptr, nullptr),
               SQLITE_OK);
    sqlite3_close (db);

    s.b.window().actionListenerCallback ("show save sample to factory");
    auto* dialog = s.b.top<KST_SampleToFactoryDialog>();
    ASSERT_NE (dialog, nullptr);
    dialog->getDeleteButton().triggerClick();
    // The box marks the end of the failed delete.
    tolvane_test::runMessageLoopUntil ([&] { return ! s.b.platform->boxes.empty(); });

    EXPECT_EQ (s.files(), juce::StringArray ("Imported/low.wav"));
    EXPECT_EQ (s.stored().uuid, "low");
    EXPECT_NE (s.engine().getLoadedSample (0), nullptr);
    // One overlay left means the dialog is still open.
    EXPECT_EQ (s.b.window().getNumOverlays(), 1);
    ASSERT_EQ (s.b.platform->boxes.size(), 1u);
    EXPECT_EQ (s.b.platform->boxes[0].title, "Oops!");
    EXPECT_EQ (s.b.platform->boxes[0].message, "The sample could not be removed from the library.");
}
