// Hostile sizes in archives and files, and recordings that must not replace each other.
#include "test_recorder_fixture.h"

#include "content/KST_BinaryXml.h"
#include "content/KST_PackArchive.h"

#include <gtest/gtest.h>

namespace
{
    // A zip of `count` entries of `entrySize` zero bytes each: tiny on disk, large unpacked.
    void writeZeroZip (const juce::File& file, int count, size_t entrySize)
    {
        juce::ZipFile::Builder builder;
        juce::MemoryBlock zeros (entrySize, true);
        for (int i = 0; i < count; ++i)
            builder.addEntry (new juce::MemoryInputStream (zeros, true), 9, "z" + juce::String (i) + ".bin", {});
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }
}

TEST (ReviewPackArchive, AnArchiveThatUnpacksBeyondTheBoundIsRefusedBeforeAnythingIsWritten)
{
    const auto scratch = tolvane_test::newScratchFolder ("tolvane-review-zip-");
    ASSERT_TRUE (scratch.createDirectory());
    const auto archive = scratch.getChildFile ("bomb.tolpack");
    writeZeroZip (archive, 4, 1 << 20);
    ASSERT_LT (archive.getSize(), 64 * 1024);

    const auto folder = scratch.getChildFile ("out");
    ASSERT_TRUE (folder.createDirectory());

    const auto refused = KST_PackArchive::extractAll (archive, folder, (4 << 20) - 1);
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty());

    // Exactly at the bound it unpacks.
    EXPECT_TRUE (KST_PackArchive::extractAll (archive, folder, 4 << 20).wasOk());
    EXPECT_EQ (folder.getChildFile ("z3.bin").getSize(), 1 << 20);

    scratch.deleteRecursively();
}

TEST (ReviewBinaryXml, AFileLargerThanTheBoundIsNotRead)
{
    const auto scratch = tolvane_test::newScratchFolder ("tolvane-review-xml-");
    ASSERT_TRUE (scratch.createDirectory());

    // A well-formed preset made huge by one long attribute.
    juce::XmlElement big ("mirel_preset");
    big.createNewChildElement ("info")->setAttribute ("name",
                                                      juce::String::repeatedString ("a",
                                                                                    (int) KST_BinaryXml::maxFileBytes));
    const auto block = KST_BinaryXml::encode (big);
    const auto file = scratch.getChildFile ("Huge.mirl");
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
    ASSERT_NE (KST_BinaryXml::decode (block), nullptr);

    EXPECT_EQ (KST_BinaryXml::readFile (file), nullptr);

    scratch.deleteRecursively();
}

namespace
{
    using recorder_test::RecorderFixture;
}

TEST_F (RecorderFixture, TwoRecordingsOfTheSameNoteInOneSecondKeepBothFiles)
{
    // Both finish within the same second on any machine that runs the suite in time; the
    // second must not replace the first.
    recordOneBlockNote ("Deep Bass", 36);
    recordOneBlockNote ("Deep Bass", 36);

    ASSERT_EQ (log.finishedPaths.size(), 2);
    EXPECT_NE (log.finishedPaths[0], log.finishedPaths[1]);
    for (const auto& path : log.finishedPaths)
        EXPECT_TRUE (juce::File (path).existsAsFile()) << path;
    EXPECT_EQ (recordedFiles().size(), 2);
}

TEST_F (RecorderFixture, ASecondRecorderArmingWithTheSamePresetLeavesTheFirstOnesFile)
{
    // Two plug-in instances share the Recordings folder.
    KST_AudioFileRender other (nullptr, nullptr);

    recorder->toggleArmed ("Deep Bass");
    other.toggleArmed ("Deep Bass");

    const auto first = recorder->getRecordingFile();
    const auto second = other.getRecordingFile();
    EXPECT_NE (first, second);
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());

    other.toggleArmed ("Deep Bass");
    EXPECT_TRUE (first.existsAsFile());
    recorder->toggleArmed ("Deep Bass");
}
