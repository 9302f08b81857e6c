// Samples are the user's own files: forgetting, deleting and relocating a sample never touches
// a file outside the Samples folder and never loses or overwrites another sample.
#include "test_ui_sampler_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

using sampler_test::SamplerRig;
using sampler_test::writeTone;

namespace
{
    // Position of the uuid in the library's records by linear search, or -1 when no record has it.
    int indexOf (SamplerRig& s, const juce::String& uuid)
    {
        for (int i = 0; i < s.library().getNumRecords(); ++i)
            if (s.library().getRecord (i).uuid == uuid)
                return i;
        return -1;
    }

    // Chooses the sample in the menu; its file being gone, the view offers relocate and forget.
    void chooseMissing (SamplerRig& s, const juce::String& uuid)
    {
        // Menu ids are library positions plus one, so the first record is id 1.
        s.choose (indexOf (s, uuid) + 1);
        ASSERT_TRUE (s.view().isSampleMissing());
        ASSERT_TRUE (s.view().getRelocateButton().isVisible());
        ASSERT_EQ (s.view().getMissingRecord().uuid, uuid);
    }

    // Reads the store directly rather than the library, brackets each uuid so an empty one shows
    // as [], and sorts so the row order in the store does not matter.
    juce::String uuidsInDatabase()
    {
        juce::StringArray uuids;
        for (const auto& r : SamplerRig::store().getAllSamples())
            uuids.add ("[" + r.uuid + "]");
        uuids.sort (false);
        return uuids.joinIntoString (" ");
    }
}

TEST (UiSamplerSafety, ForgetRemovesOnlyTheRowOfASampleOutsideTheLibrary)
{
    SamplerRig s;
    const auto away = writeTone (s.outside().getChildFile ("away.wav"), 0.2);
    s.addSample ("keep", "Keep", "Imported", "/Imported/keep.wav");
    // The record's path climbs out of the Samples folder with .. to reach away.wav, yet the view
    // must still treat the sample as missing.
    s.addSample ("out", "Outside", "Imported", "/../Elsewhere/away.wav", 0.2, false);
    // A factory row without a uuid, which a removal by an empty uuid would take with it.
    s.addSample ("", "No uuid", "Bass", "/Bass/nouuid.wav");
    // Every file before the forget, to prove afterwards that none was added or removed.
    const auto before = s.allFiles();

    chooseMissing (s, "out");
    s.view().buttonClicked (&s.view().getForgetButton());

    EXPECT_TRUE (away.existsAsFile());
    EXPECT_EQ (s.allFiles(), before);
    // Only the out row goes; the row with an empty uuid and the keep row remain.
    EXPECT_EQ (uuidsInDatabase(), "[] [keep]");
    EXPECT_FALSE (s.view().isSampleMissing());
    EXPECT_FALSE (s.view().getForgetButton().isVisible());

    // A preset's sample that the library never held: forgetting it removes no row at all.
    EXPECT_FALSE (s.engine().loadSampleByUuid ("never-seen", -1, false));
    s.sampleEditor().refresh();
    ASSERT_TRUE (s.view().isSampleMissing());
    s.view().forgetMissingSample();
    EXPECT_EQ (uuidsInDatabase(), "[] [keep]");
    EXPECT_EQ (s.allFiles(), before);
}

TEST (UiSamplerSafety, DeletingFollowsNoLinkOutOfTheLibrary)
{
    SamplerRig s;
    const auto linkedFolderTarget = writeTone (s.outside().getChildFile ("Linked/deep.wav"), 0.2);
    const auto linkedFileTarget = writeTone (s.outside().getChildFile ("mine.wav"), 0.2);
    // Imported must exist before a link can be made inside it; symlink returns 0 on success.
    s.samples().getChildFile ("Imported").createDirectory();
    ASSERT_EQ (symlink (s.outside().getChildFile ("Linked").getFullPathName().toRawUTF8(),
                        s.samples().getChildFile ("Linked").getFullPathName().toRawUTF8()),
               0);
    ASSERT_EQ (symlink (linkedFileTarget.getFullPathName().toRawUTF8(),
                        s.samples().getChildFile ("Imported/link.wav").getFullPathName().toRawUTF8()),
               0);

    struct Case
    {
        const char* uuid;
        const char* path;
        bool fileGoes;
    };
    // Only own is written as a real file; the others are records whose paths lead through a linked
    // folder, onto a link, onto a folder, or, when empty, to the Samples folder itself.
    const Case cases[] = {
        { "own", "/Imported/own.wav", true }, // a library file of its own
        { "dir", "/Linked/deep.wav", false }, // through a linked folder
        { "lnk", "/Imported/link.wav", false }, // a link to the user's file
        { "fld", "/Imported", false }, // a folder
        { "emp", "", false }, // the Samples folder itself
    };
    s.addSample ("own", "Own", "Imported", "/Imported/own.wav");
    for (const auto& c : cases)
    {
        if (juce::String (c.uuid) != "own")
            s.addSample (c.uuid, c.uuid, "Imported", c.path, 0.2, false);
    }

    for (const auto& c : cases)
    {
        const auto record = s.library().getSampleRecordByUuid (c.uuid);
        ASSERT_EQ (record.uuid, c.uuid);
        const auto file = s.library().getSampleFile (record);
        // Removes the row with true; the own case shows its file goes too, while the checks after
        // the loop show that no link target or folder is taken.
        s.library().removeSample (record, true);
        // The row goes in every case, whether or not a file was deleted.
        EXPECT_EQ (s.library().getSampleRecordByUuid (c.uuid).uuid, "") << c.uuid;
        if (c.fileGoes)
        {
            EXPECT_FALSE (file.exists()) << c.uuid;
        }
    }

    // The link targets outside survive, as do the Samples and Imported folders.
    EXPECT_TRUE (linkedFolderTarget.existsAsFile());
    EXPECT_TRUE (linkedFileTarget.existsAsFile());
    EXPECT_TRUE (s.samples().isDirectory());
    EXPECT_TRUE (s.samples().getChildFile ("Imported").isDirectory());
}

TEST (UiSamplerSafety, RelocationCopiesWithoutOverwritingAndRewritesOnlyOnSuccess)
{
    struct Case
    {
        const char* what;
        const char* tag;
        const char* chosen; // below the main folder
        bool succeeds;
        const char* newPath; // the record's path afterwards
    };
    const Case cases[] = {
        { "a file of the user's comes in under its own name", "Bass", "Elsewhere/gone.wav", true, "/Bass/gone.wav" },
        { "another sample's name gets a free one", "Imported", "Elsewhere/kick.wav", true, "/Imported/kick(2).wav" },
        { "another sample's own file is copied, not shared", "Imported", "Samples/Imported/kick.wav", true,
          "/Imported/kick(2).wav" },
        { "a tag folder that cannot be made fails the copy", "Keys", "Elsewhere/gone.wav", false, "/Keys/gone.wav" },
        { "a file that is no audio is refused", "Imported", "Elsewhere/notes.txt", false, "/Keys/gone.wav" },
    };

    for (const auto& c : cases)
    {
        SamplerRig s;
        const auto kick = writeTone (s.samples().getChildFile ("Imported/kick.wav"), 0.3, 1, 220.0);
        s.addSample ("kick", "Kick", "Imported", "/Imported/kick.wav", 0.3, false);
        writeTone (s.outside().getChildFile ("gone.wav"), 0.4);
        writeTone (s.outside().getChildFile ("kick.wav"), 0.5, 1, 55.0);
        s.outside().getChildFile ("notes.txt").replaceWithText ("not a sample");
        // "Keys" is taken by a file of the user's, so no tag folder can be made there.
        s.samples().getChildFile ("Keys").replaceWithText ("mine");
        juce::MemoryBlock kickBefore;
        // Bytes of the other sample's file, compared after the relocation to prove it was not
        // overwritten.
        kick.loadFileAsData (kickBefore);

        const auto gone = s.addSample ("gone", "Gone", c.tag, "/Keys/gone.wav", 0.4, false);
        // The stored row's tag is set explicitly and the library is reloaded from the store, so
        // the relocation sees c.tag.
        auto stored = s.store().getSampleByUuid ("gone");
        stored.primaryTag = c.tag;
        s.store().updateSampleByUuid (stored);
        s.library().reloadSampleList();

        chooseMissing (s, "gone");
        const auto chosen = s.main.folder.getChildFile (c.chosen);
        // Queued answer for the file chooser that the relocate button opens.
        s.platform->fileAnswers.push_back ({ chosen });
        s.view().buttonClicked (&s.view().getRelocateButton());

        ASSERT_FALSE (s.platform->fileChoices.empty()) << c.what;
        // The chooser offers flac, ogg and aif, and none of mp3, aac or mp4.
        const auto patterns = s.platform->fileChoices.back().patterns;
        EXPECT_TRUE (patterns.contains ("*.flac") && patterns.contains ("*.ogg") && patterns.contains ("*.aif"))
            << c.what;
        EXPECT_FALSE (patterns.contains ("mp3") || patterns.contains ("aac") || patterns.contains ("mp4")) << c.what;

        // The row's path changes only when the copy succeeds.
        EXPECT_EQ (s.store().getSampleByUuid ("gone").local_path, c.newPath) << c.what;
        // Nothing of the user's or of another sample was changed.
        juce::MemoryBlock kickAfter;
        kick.loadFileAsData (kickAfter);
        EXPECT_EQ (kickAfter, kickBefore) << c.what;
        // The chosen file is copied, never moved.
        EXPECT_TRUE (chosen.existsAsFile()) << c.what;
        EXPECT_EQ (s.samples().getChildFile ("Keys").loadFileAsString(), "mine") << c.what;

        if (c.succeeds)
        {
            // The row's new file holds the chosen file's bytes, the sample is loaded into slot 0,
            // the box shows its name and no message box appears.
            EXPECT_TRUE (
                s.library().getSampleFile (s.library().getSampleRecordByUuid ("gone")).hasIdenticalContentTo (chosen))
                << c.what;
            EXPECT_TRUE (s.engine().isSampleLoaded (0)) << c.what;
            EXPECT_EQ (s.combo().getText(), "Gone") << c.what;
            EXPECT_FALSE (s.view().isSampleMissing()) << c.what;
            EXPECT_TRUE (s.platform->boxes.empty()) << c.what;
        }
        else
        {
            EXPECT_TRUE (s.view().isSampleMissing()) << c.what;
            // A failure leaves the sample missing and shows exactly one message box, titled Oops!.
            ASSERT_EQ (s.platform->boxes.size(), 1u) << c.what;
            EXPECT_EQ (s.platform->boxes.front().title, "Oops!") << c.what;
        }
    }
}
