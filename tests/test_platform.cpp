// The platform seam: what leaves the plug-in's window goes through the processor's platform,
// and its recording form answers as scripted.
#include "KST_RecordingPlatform.h"
#include "TestHelpers.h"
#include "content/KST_BankExportManager.h"
#include "core/engine/MirelAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
    // Gives each test a fresh processor whose platform is a recording one, keeping a raw pointer
    // so the test can read what the processor asked of it.
    struct PlatformTest : testing::Test
    {
        PlatformTest()
        {
            auto owned = std::make_unique<KST_RecordingPlatform>();
            // The pointer is taken before ownership passes to the processor, so the test can still
            // inspect the platform the processor now holds.
            platform = owned.get();
            processor.setPlatform (std::move (owned));
        }

        MirelAudioProcessor processor;
        KST_RecordingPlatform* platform = nullptr;
    };
}

TEST_F (PlatformTest, PackChoosersAndTheirOutcomeGoThroughThePlatform)
{
    auto& packs = *processor.getBankExportManager();

    // A chosen file that is no pack is ignored: no box.
    platform->fileAnswers.push_back (
        { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("x.txt") });
    // This call uses up the only scripted file answer, so the image chooser below gets none and
    // counts as cancelled.
    packs.chooseAndImportPack();
    ASSERT_EQ (platform->fileChoices.size(), 1u);
    EXPECT_EQ (platform->fileChoices[0].title, "Choose the pack you want to import...");
    EXPECT_EQ (platform->fileChoices[0].patterns, "*.tolpack;*.tolvxpack");
    EXPECT_TRUE (platform->boxes.empty());

    // A cancelled image choice is an invalid image, told in an "Oops!" box.
    EXPECT_FALSE (packs.chooseBankImage ("My Subs"));
    ASSERT_EQ (platform->fileChoices.size(), 2u);
    EXPECT_EQ (platform->fileChoices[1].patterns, "*.png;*.bmp");
    // Only the image chooser is checked for a preview component; the pack chooser's preview is not
    // tested.
    EXPECT_NE (platform->fileChoices[1].preview, nullptr);
    ASSERT_EQ (platform->boxes.size(), 1u);
    EXPECT_EQ (platform->boxes[0].title, "Oops!");
    EXPECT_EQ (platform->boxes[0].message, "The image you selected seems to be invalid.");
}

// Scripted answers are used front to back; once a list runs out, menus answer 0 and confirmations
// answer false.
TEST (RecordingPlatform, AnswersInTheScriptedOrderThenWithTheDefaults)
{
    KST_RecordingPlatform platform;
    platform.menuAnswers = { 3, 7 };
    platform.confirmationAnswers = { true };

    juce::PopupMenu menu;
    menu.addItem (3, "three");
    std::vector<int> menuAnswers;
    // Three menus against two scripted answers, so the third falls back to 0, and every menu is
    // recorded whatever its answer.
    for (int i = 0; i < 3; ++i)
        platform.showMenuAsync (menu, {}, [&] (int r) { menuAnswers.push_back (r); });
    EXPECT_EQ (menuAnswers, (std::vector<int> { 3, 7, 0 }));
    EXPECT_EQ (platform.menus.size(), 3u);

    std::vector<bool> confirmations;
    for (int i = 0; i < 2; ++i)
        platform.askOkCancel (juce::MessageBoxIconType::QuestionIcon, "t", "m",
                              [&] (bool ok) { confirmations.push_back (ok); });
    EXPECT_EQ (confirmations, (std::vector<bool> { true, false }));

    // A folder that does not exist cannot be revealed, so the recording platform returns false.
    EXPECT_FALSE (platform.revealInFileBrowser (juce::File ("/no/such/folder/anywhere")));
    // A drag out succeeds and is stored as its list of paths, which is read back below.
    EXPECT_TRUE (platform.dragFilesOut ({ "/tmp/a.wav" }, nullptr));
    ASSERT_EQ (platform.drags.size(), 1u);
    EXPECT_EQ (platform.drags[0][0], "/tmp/a.wav");
}
