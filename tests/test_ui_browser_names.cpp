// The names the user types for a preset (rename, save-as) and a pack (new-pack form): what is
// accepted, what is refused with which text, and what is on disk afterwards.
#include "test_ui_browser_fixture.h"

#include <gtest/gtest.h>

using browser_test::BrowserRig;

namespace
{
    // These texts are compared word for word with the message box the platform recorded, or with
    // the save-as dialog's label. Any change in the wording under test has to be copied here.
    const char* const emptyRename = "The patch name is empty. Try giving it a full name!";
    const char* const illegalRename = "The patch name contains illegal characters. Try a different name!";
    const char* const emptySave = "You'll need to name the preset first!";
    const char* const illegalSave = "Ooops! You've got some funny letters in the patch name";
    const char* const emptyPack = "The pack name is empty. Try giving it a full name!";
    const char* const illegalPack = "The pack name contains illegal characters. Try a different name!";
    // Only the pack form refuses this name, in either letter case. Rename and save-as accept
    // "Favorites" as a preset name.
    const char* const favoritesPack =
        "\"Favorites\" is already the tag of your favourite presets. Try a different name!";

    // One typed name and its three expected outcomes, so a single row drives all three forms in
    // the test below.
    struct NameRow
    {
        juce::String typed;
        juce::String stored; // the name on disk when accepted
        const char* renameRefusal; // null: accepted
        // Same convention as renameRefusal, but the text is expected in the save-as dialog's
        // message label, not in a message box.
        const char* saveRefusal;
        // A refusal here is expected as an "Oops!" box, with the new-pack overlay still showing.
        const char* packRefusal;
    };

    // Accepted rows give the name expected on disk. Refused rows leave `stored` empty because
    // nothing new is expected on disk for them.
    std::vector<NameRow> rows()
    {
        // Whitespace is trimmed, so "  Padded  " is stored as "Padded" and "    " is refused as
        // empty, not as illegal. The long row is 36 characters; 26 letters plus "012345" make the
        // 32 that are kept.
        std::vector<NameRow> r = {
            { "Fat Bass", "Fat Bass", nullptr, nullptr, nullptr },
            { "  Padded  ", "Padded", nullptr, nullptr, nullptr },
            { juce::CharPointer_UTF8 ("B\xc3\xa4sschen"), juce::CharPointer_UTF8 ("B\xc3\xa4sschen"), nullptr, nullptr,
              nullptr },
            { "-dash_and (brackets)!", "-dash_and (brackets)!", nullptr, nullptr, nullptr },
            { "", "", emptyRename, emptySave, emptyPack },
            { "    ", "", emptyRename, emptySave, emptyPack },
            { "Version 1.2", "", illegalRename, illegalSave, illegalPack },
            { "..", "", illegalRename, illegalSave, illegalPack },
            { juce::String ("tab") + juce::String::charToString (9) + "name", "", illegalRename, illegalSave,
              illegalPack },
            { "Favorites", "Favorites", nullptr, nullptr, favoritesPack },
            { "favorites", "favorites", nullptr, nullptr, favoritesPack },
            // Typing stops at 32 characters.
            { "abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz012345", nullptr, nullptr, nullptr },
        };
        // Each of the 11 characters in this string gives one row "a<c>b", refused as illegal by
        // all three forms.
        for (auto c : juce::String ("*\"/\\[]:;|=,"))
            r.push_back ({ "a" + juce::String::charToString (c) + "b", "", illegalRename, illegalSave, illegalPack });
        return r;
    }

    // Types into the field as a user would: the field's own limits apply.
    void type (juce::TextEditor& editor, const juce::String& text)
    {
        // Selecting everything first makes the typed text replace whatever the field was
        // pre-filled with, such as the current preset's name in save-as.
        editor.selectAll();
        editor.insertTextAtCaret (text);
    }

    juce::String lastOops (KST_RecordingPlatform& platform)
    {
        // This returns empty when no box was shown or the last box has another title. An expected
        // refusal text then fails to match instead of matching some unrelated box.
        if (platform.boxes.empty() || platform.boxes.back().title != "Oops!")
            return {};
        return platform.boxes.back().message;
    }

    // Builds the expected tree. addIfNotAlreadyThere keeps a name from appearing twice. The
    // case-counting sort is the order the whole-array comparison with patchesTree() relies on.
    juce::StringArray with (juce::StringArray tree, std::initializer_list<juce::String> added,
                            std::initializer_list<juce::String> removed = {})
    {
        for (const auto& a : added)
            tree.addIfNotAlreadyThere (a);
        for (const auto& r : removed)
            tree.removeString (r);
        tree.sort (false);
        return tree;
    }
}

// Each row goes through rename, then save-as, then new pack. After every accepted step the disk
// and list are put back, so each form starts from the same `initial` tree and from a current
// preset named "Alpha".
TEST (UiBrowserNames, RenameSaveAsAndNewPackAcceptOrRefuseTheSameNames)
{
    BrowserRig b;
    auto& browser = b.openBrowser();
    auto& p = *b.platform;
    const auto alpha = b.patches().getChildFile ("Deep Bass/Alpha.mirl");
    const auto initial = b.patchesTree();

    for (const auto& row : rows())
    {
        const auto what = "typed \"" + row.typed + "\"";

        // Rename "Alpha" in its row of the list.
        {
            // The index is looked up again for each row because renames and refreshes can move
            // "Alpha" in the filtered list.
            const int index = KST_PresetListBoxModel::findFilteredIndex (b.presets(), alpha);
            ASSERT_GE (index, 0) << what;
            browser.getListBox().scrollToEnsureRowIsOnscreen (index);
            auto* rowComponent = browser_test::rowOf (browser, index);
            ASSERT_NE (rowComponent, nullptr) << what;
            ASSERT_EQ (rowComponent->getPresetName(), "Alpha");

            // Boxes left from earlier rows would otherwise satisfy or spoil the lastOops and empty
            // checks below.
            p.boxes.clear();
            rowComponent->startRename();
            auto* field = rowComponent->getTitle().getCurrentTextEditor();
            ASSERT_NE (field, nullptr) << what;
            type (*field, row.typed);
            // false keeps the edited text, so closing the editor commits the rename instead of
            // cancelling it.
            rowComponent->getTitle().hideEditor (false);

            if (row.renameRefusal != nullptr)
            {
                EXPECT_EQ (lastOops (p), row.renameRefusal) << what;
                // On a refusal the row's title has to fall back to the old name as well as the
                // file staying put.
                EXPECT_EQ (rowComponent->getTitle().getText(), "Alpha") << what;
                EXPECT_EQ (b.patchesTree(), initial) << what;
            }
            else
            {
                EXPECT_TRUE (p.boxes.empty()) << what;
                // The file takes the stored form of the name, e.g. "  Padded  " becomes "Deep
                // Bass/Padded.mirl".
                const auto renamed = "Deep Bass/" + row.stored + ".mirl";
                EXPECT_EQ (b.patchesTree(), with (initial, { renamed }, { "Deep Bass/Alpha.mirl" })) << what;
                EXPECT_EQ (KST_Preset (b.patches().getChildFile (renamed)).getName(), row.stored) << what;

                // Back again, for the next row.
                ASSERT_TRUE (b.presets().renamePreset (
                    KST_PresetListBoxModel::findFilteredIndex (b.presets(), b.patches().getChildFile (renamed)),
                    "Alpha"))
                    << what;
            }
            // The list follows the preset manager's messages.
            ASSERT_TRUE (browser_test::dispatchUntil (
                [&]
                {
                // This wait runs after both outcomes because the list changes only when the preset
                // manager's messages are dispatched.
                auto* shown = browser_test::rowOf (browser,
                                                   KST_PresetListBoxModel::findFilteredIndex (b.presets(), alpha));
                return shown != nullptr && shown->getTitle().getText() == "Alpha";
            })) << what;
        }

        // Save the current sound as a new preset into "Deep Bass".
        {
            p.boxes.clear();
            KST_SaveAsDialog dialog (b.editor());
            // dontSendNotification sets the pack without running the combo box's change handling.
            dialog.getBankComboBox().setText ("Deep Bass", juce::dontSendNotification);
            type (dialog.getNameEditor(), row.typed);
            const bool saved = dialog.savePreset();
            EXPECT_EQ (saved, row.saveRefusal == nullptr) << what;
            // Save-as never shows a box for a bad name; its refusal appears only in the dialog's
            // own label.
            EXPECT_TRUE (p.boxes.empty()) << what;

            if (row.saveRefusal != nullptr)
            {
                EXPECT_EQ (dialog.getMessageLabel().getText(), row.saveRefusal) << what;
                EXPECT_TRUE (dialog.getMessageLabel().isVisible()) << what;
                EXPECT_EQ (b.patchesTree(), initial) << what;
            }
            else
            {
                const auto file = b.patches().getChildFile ("Deep Bass/" + row.stored + ".mirl");
                EXPECT_EQ (b.patchesTree(), with (initial, { "Deep Bass/" + row.stored + ".mirl" })) << what;
                EXPECT_EQ (b.presets().getCurrentPresetName(), row.stored) << what;
                // The new file is removed and the list refreshed so that patchesTree() matches
                // `initial` again for the next row.
                file.deleteFile();
                b.presets().refreshPresets();
            }
        }

        // Create a pack of that name.
        {
            p.boxes.clear();
            auto& cloud = browser.getTagCloud();
            cloud.showNewBankOverlay();
            auto& form = cloud.getNewBankOverlay();
            type (form.getNameEditor(), row.typed);
            // The click handler is called directly, so the form's check runs at once instead of
            // after an asynchronous click.
            form.buttonClicked (&form.getSaveButton());

            if (row.packRefusal != nullptr)
            {
                EXPECT_EQ (lastOops (p), row.packRefusal) << what;
                EXPECT_TRUE (cloud.isNewBankOverlayShowing()) << what;
                EXPECT_EQ (b.patchesTree(), initial) << what;
                // The overlay is closed by hand after a refusal so the next row opens a fresh one.
                cloud.hideNewBankOverlay();
            }
            else
            {
                EXPECT_TRUE (p.boxes.empty()) << what;
                EXPECT_FALSE (cloud.isNewBankOverlayShowing()) << what;
                // A pack is a single folder named by the stored name at the top of the patches
                // tree, e.g. "Fat Bass".
                EXPECT_EQ (b.patchesTree(), with (initial, { row.stored })) << what;
                EXPECT_NE (cloud.findTagButton (row.stored), nullptr) << what;
                // Both the folder and its tag button go, so a later row with the same name is not
                // refused as a duplicate.
                b.patches().getChildFile (row.stored).deleteRecursively();
                cloud.rebuildTags();
            }
        }
    }
}

TEST (UiBrowserNames, APackNameIsOneFolderDirectlyInPatchesAndAnExistingPackKeepsItsOneTag)
{
    BrowserRig b;
    b.window().actionListenerCallback ("show preset browser");
    auto& cloud = b.top<KST_PresetBrowserDialog>()->getTagCloud();
    const int tags = cloud.getNumTags();
    const auto initial = b.patchesTree();

    // "Acid" is already a pack. The tag count, the tree and the empty box list together show that
    // nothing was added and the user was not bothered.
    cloud.saveNewBank ("Acid");
    EXPECT_EQ (cloud.getNumTags(), tags);
    EXPECT_EQ (b.patchesTree(), initial);
    EXPECT_TRUE (b.platform->boxes.empty());

    // The content side refuses what the form would never pass on, as well.
    for (const char* name : { "../Outside", "a/b", "Favorites", "", "." })
        EXPECT_FALSE (b.presets().createBankFolder (name)) << name;
    EXPECT_EQ (b.patchesTree(), initial);
    // "../Outside" points out of the patches folder, so the main folder is checked too.
    EXPECT_FALSE (b.main.folder.getChildFile ("Outside").exists());
}
