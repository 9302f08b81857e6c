// One failure, one message: an operation that the editor starts (a pack imported or exported
// from the browser) shows one box, the one that says what went wrong, although the pack manager
// reports a failure's cause and then that the operation failed. On screen, boxes come one at a
// time and the OK of the one showing closes it.
#include "KST_RecordingPlatform.h"
#include "content/KST_BankExportManager.h"
#include "content/KST_BinaryXml.h"
#include "test_ui_browser_fixture.h"
#include "test_ui_desktop_fixture.h"

#include <gtest/gtest.h>

using browser_test::BrowserRig;

namespace
{
    const juce::String packDescription = "tolvane-pack.xml";

    // A pack file holding the given entries, in a folder outside the main folder.
    struct PackFiles
    {
        PackFiles() { folder.createDirectory(); }
        ~PackFiles() { folder.deleteRecursively(); }

        juce::File write (const juce::String& name,
                          const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
        {
            const auto file = folder.getChildFile (name);
            juce::ZipFile::Builder builder;
            for (const auto& [entry, data] : entries)
                builder.addEntry (new juce::MemoryInputStream (data, true), 4, entry, juce::Time::getCurrentTime());
            juce::FileOutputStream out (file);
            builder.writeToStream (out, nullptr);
            return file;
        }

        juce::File folder = tolvane_test::newScratchFolder ("tolvane-messages-");
    };

    // The description of a pack of the bank, listing a sample when one is named.
    juce::MemoryBlock description (const juce::String& bank, const juce::String& sampleFile = {})
    {
        juce::XmlElement xml ("tolvane_pack");
        xml.setAttribute ("name", bank);
        if (sampleFile.isNotEmpty())
        {
            SampleRecord record;
            record.name = sampleFile;
            record.uuid = "cafecafe-0000-4000-8000-000000000001";
            record.local_path = "/" + bank + "/" + sampleFile;
            record.primaryTag = bank;
            record.source = "SoundDesigner";
            xml.addChildElement (
                KST_BankExportManager::sampleRecordToPropertySet (record).createXml ("sample").release());
        }
        return KST_BinaryXml::encode (xml);
    }

    juce::MemoryBlock preset (const juce::String& name)
    {
        return KST_BinaryXml::encode (*content_test::makePresetXml (name, "feedfeedfeedfeedfeedfeedfeedfeed"));
    }

    juce::String textOf (int code, const juce::String& name = {})
    {
        KST_BankExportManager::Notice notice;
        EXPECT_TRUE (KST_BankExportManager::getPackResultNotice (code, name, notice)) << code;
        return notice.title + ": " + notice.text;
    }

    juce::String shown (const KST_RecordingPlatform& p)
    {
        return p.boxes.empty() ? juce::String() : p.boxes.front().title + ": " + p.boxes.front().message;
    }
}

TEST (UiEditorMessages, AnImportFromTheBrowserShowsOneBoxThatSaysWhatWentWrong)
{
    BrowserRig b;
    auto& browser = b.openBrowser();
    auto& p = *b.platform;
    PackFiles packs;

    struct Case
    {
        const char* what;
        juce::File pack;
        juce::String expected;
        bool blockTheTagFolder = false;
    };
    const Case cases[] = {
        { "a pack without its description", packs.write ("NoDescription.tolpack", { { "A.mirl", preset ("A") } }),
          textOf (KST_BankExportManager::descriptionMissing) },
        { "a pack whose tag folder cannot be made",
          packs.write ("Blocked.tolpack", { { packDescription, description ("Blocked") }, { "A.mirl", preset ("A") } }),
          textOf (KST_BankExportManager::sampleFolderNotCreated), true },
        { "a pack without a sample that it lists",
          packs.write ("Short.tolpack", { { packDescription, description ("Short", "Low.wav") } }),
          textOf (KST_BankExportManager::importFailed) },
        { "a whole pack",
          packs.write ("Dark.tolpack", { { packDescription, description ("Dark") }, { "A.mirl", preset ("A") } }),
          textOf (KST_BankExportManager::importSucceeded, "Dark") },
    };

    for (const auto& c : cases)
    {
        // A file where the pack's sample folder would go.
        const auto samples = b.main.folder.getChildFile ("Samples").getChildFile ("Blocked");
        if (c.blockTheTagFolder)
        {
            ASSERT_TRUE (samples.replaceWithText ("in the way"));
        }

        p.boxes.clear();
        p.fileAnswers = { { c.pack } };
        browser.getImportButton().triggerClick();
        ASSERT_TRUE (browser_test::dispatchUntil ([&] { return ! p.boxes.empty(); })) << c.what;
        editor_test::runMessageLoop (30);

        ASSERT_EQ (p.boxes.size(), 1u) << c.what;
        EXPECT_EQ (shown (p), c.expected) << c.what;
        samples.deleteFile();
    }
}

TEST (UiEditorMessages, AnExportFromATagsMenuShowsOneBox)
{
    BrowserRig b;
    b.patches().getChildFile ("Empty").createDirectory();
    auto& cloud = b.openBrowser().getTagCloud();
    auto& p = *b.platform;
    PackFiles packs;

    struct Case
    {
        const char* tag;
        bool chosen; // a file chosen, or the chooser cancelled
        juce::String expected;
    };
    const auto out = packs.folder.getChildFile ("out.tolpack");
    const Case cases[] = {
        // An empty bank is exported, but what the user must know is that it holds no presets.
        { "Empty", true, textOf (KST_BankExportManager::noPresets) },
        { "Empty", false, textOf (KST_BankExportManager::noPresets) },
        { "Acid", false, textOf (KST_BankExportManager::exportFailed) },
        { "Acid", true, " \"Acid\" Pack Exported!: You can find it here: " + out.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        const auto what = juce::String (c.tag) + (c.chosen ? ", chosen" : ", cancelled");
        auto* tag = cloud.findTagButton (c.tag);
        ASSERT_NE (tag, nullptr) << what;

        p.boxes.clear();
        p.menuAnswers = { KST_TagButton::exportItem };
        p.fileAnswers = { c.chosen ? juce::Array<juce::File> { out } : juce::Array<juce::File>() };
        tag->clicked (browser_test::rightButton);

        ASSERT_EQ (p.boxes.size(), 1u) << what;
        EXPECT_EQ (shown (p), c.expected) << what;
        out.deleteFile();
    }
}

TEST (UiEditorMessages, OnScreenOneBoxShowsAtATimeAndItsOkClosesIt)
{
    BrowserRig b;
    auto owned = std::make_unique<KST_DesktopPlatform>();
    auto& platform = *owned;
    b.rig.processor.setPlatform (std::move (owned));
    platform.setDialogParent (&b.window());
    desktop_test::ShownOnDesktop shownEditor (*b.rig.editor, { 40, 30 });

    const auto alerts = []
    {
        std::vector<juce::AlertWindow*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i));
                alert != nullptr && alert->isVisible())
                found.push_back (alert);
        return found;
    };

    // Presses the OK of the box on screen with the mouse, through its window, and waits for
    // the box to go.
    const auto pressOk = [&]
    {
        const auto onScreen = alerts();
        ASSERT_EQ (onScreen.size(), 1u);
        auto* alert = onScreen.front();
        juce::Button* ok = nullptr;
        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                ok = button;
        ASSERT_NE (ok, nullptr);
        desktop_test::clickThroughWindow (*alert, *ok, ok->getLocalBounds().getCentre(),
                                          juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        juce::Component::SafePointer<juce::AlertWindow> gone (alert);
        EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return gone == nullptr || ! gone->isVisible(); },
                                                        tolvane_test::scaledWait (2000)));
    };

    // A damaged pack: its cause, not the two reports of the pack manager at once.
    PackFiles packs;
    {
        const KST_Platform::Operation operation (&platform);
        b.rig.processor.getBankExportManager()->importChosenFile (
            packs.write ("NoDescription.tolpack", { { "A.mirl", preset ("A") } }));
    }
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! alerts().empty(); }));
    tolvane_test::runMessageLoopFor (100); // time for a second box, which must not come
    EXPECT_EQ (alerts().size(), 1u);
    EXPECT_EQ (platform.getNumBoxesShownOrWaiting(), 1);
    EXPECT_EQ (platform.getBoxOnScreen(), textOf (KST_BankExportManager::descriptionMissing));
    pressOk();
    EXPECT_EQ (platform.getNumBoxesShownOrWaiting(), 0);
    EXPECT_TRUE (alerts().empty());

    // Two operations one after the other: the second box waits for the first to close. A box
    // that repeats one on screen is not shown again.
    platform.showMessageBox (juce::MessageBoxIconType::InfoIcon, "Oops!", "first");
    platform.showMessageBox (juce::MessageBoxIconType::InfoIcon, "Oops!", "first");
    platform.showMessageBox (juce::MessageBoxIconType::InfoIcon, "Oops!", "second");
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! alerts().empty(); }));
    tolvane_test::runMessageLoopFor (100); // time for a second box, which must wait
    EXPECT_EQ (alerts().size(), 1u);
    EXPECT_EQ (platform.getNumBoxesShownOrWaiting(), 2);
    EXPECT_EQ (platform.getBoxOnScreen(), "Oops!: first");
    pressOk();
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return platform.getBoxOnScreen() == "Oops!: second"; }));
    EXPECT_EQ (alerts().size(), 1u);
    EXPECT_EQ (platform.getBoxOnScreen(), "Oops!: second");
    pressOk();
    EXPECT_TRUE (alerts().empty());
    EXPECT_EQ (platform.getNumBoxesShownOrWaiting(), 0);
}
