// The "Tube" model is made ready off the audio thread: loaded when its type is prepared,
// generated and written into the "Models" folder when its files are missing (never over a file
// that is there), and never waited for by a block.
#include <gtest/gtest.h>

#include "SoundCheck.h"
#include "TestHelpers.h"

#include "core/framework/KST_ImagePager.h"
#include "dsp/circuits/KST_TransistorStage.h"
#include "dsp/modules/KST_TubeDistortion.h"
#include "dsp/tables/KST_TriodeModelGenerator.h"
#include "test_dsp_rig.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{
    // The model files of type b at 192 kHz, written once per process.
    juce::File generatedModels()
    {
        static const juce::File folder = []
        {
            auto f = tolvane_test::newScratchFolder ("tolvane-loading-models-");
            f.createDirectory();
            writeModelFiles (f, 1, 192000);
            return f;
        }();
        return folder;
    }

    struct ModelsScratchFolder
    {
        ModelsScratchFolder() { folder.createDirectory(); }
        ~ModelsScratchFolder() { folder.deleteRecursively(); }
        juce::File folder = tolvane_test::newScratchFolder ("tolvane-loading-");
    };

    bool eventually (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 1000 * tolvane_test::waitFactor(); ++i)
        {
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }

    // What the generator makes for type b at 192 kHz, as the bytes of a model file.
    const juce::MemoryBlock& generatedBytes (int which)
    {
        static const auto blocks = []
        {
            std::vector<float> plate, cathode;
            TriodeModelFiles::makeTables (1, 192000, plate, cathode);
            std::array<juce::MemoryBlock, 2> result { juce::MemoryBlock (plate.data(), plate.size() * sizeof (float)),
                                                      juce::MemoryBlock (cathode.data(),
                                                                         cathode.size() * sizeof (float)) };
            return result;
        }();
        return blocks[(size_t) (which - 1)];
    }

    juce::MemoryBlock fileBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // The module fully wet on both paths, with a tone on the oscillator path.
    struct Distortion
    {
        explicit Distortion (TriodeModelStore& store) : module (store)
        {
            module.prepare (48000.0f, 64.0f);
            for (const auto& [index, real, normalised] :
                 { std::tuple { KST_TubeDistortion::driveParam, 5.0f, 0.5f },
                   std::tuple { KST_TubeDistortion::outputVolParam, 0.0f, 0.95f },
                   std::tuple { KST_TubeDistortion::lowcutParam, 6.0f, 0.0f },
                   std::tuple { KST_TubeDistortion::highcutParam, 20000.0f, 1.0f },
                   std::tuple { KST_TubeDistortion::drywetCh0Param, 1.0f, 1.0f },
                   std::tuple { KST_TubeDistortion::drywetCh1Param, 1.0f, 1.0f },
                   std::tuple { KST_TubeDistortion::bypassParam, 1.0f, 1.0f } })
                module.setParameter (index, real, normalised);
            module.reset();
        }

        void selectType (float type) { module.setParameter (KST_TubeDistortion::typeParam, type, type / 4.0f); }
        void selectTube() { selectType (3.0f); }

        // The peak of one block of a tone.
        float blockPeak()
        {
            for (int i = 0; i < 64; ++i)
                in1.setSample (0, i, 0.5f * (float) std::sin (0.05 * (phase++)));
            module.process (64);
            return module.getOutputBuffer (KST_TubeDistortion::oscillatorPathOutput)->getMagnitude (0, 0, 64);
        }

        // The peak of the last of enough blocks for the engine's fade-in (host rate / 20); the
        // output of the blocks after the fade-in is kept in afterFadeIn.
        float peakAfterFadeIn()
        {
            float peak = 0.0f;
            afterFadeIn.clear();
            for (int b = 0; b < 60; ++b)
            {
                peak = blockPeak();
                if (b >= 40)
                {
                    const auto* out =
                        module.getOutputBuffer (KST_TubeDistortion::oscillatorPathOutput)->getReadPointer (0);
                    afterFadeIn.insert (afterFadeIn.end(), out, out + 64);
                }
            }
            return peak;
        }

        KST_TubeDistortion module;
        tolvane_test::DspRig rig;
        KST_AudioBuffer& in0 = rig.wire (module, KST_TubeDistortion::samplerPathInput);
        KST_AudioBuffer& in1 = rig.wire (module, KST_TubeDistortion::oscillatorPathInput);
        int phase = 0;
        std::vector<float> afterFadeIn;
    };
}

TEST (TubeLoadingThreads, PreparingTubeLoadsTheModelForTheFirstBlock)
{
    // A slow retry: the loader looks only when it is woken.
    TriodeModelStore store ([] { return generatedModels(); });
    Distortion d (store);

    // Other types ask for nothing.
    d.selectType (1.0f);
    EXPECT_TRUE (d.module.prepareTypeData (0));
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (store.isLoaded (1, 2));

    d.selectTube();
    EXPECT_TRUE (d.module.prepareTypeData (20000));
    EXPECT_TRUE (store.isLoaded (1, 2));
    // The engine fades in from its first call, which already carries the tube.
    EXPECT_GT (d.blockPeak(), 0.0f);
    EXPECT_GT (d.peakAfterFadeIn(), 0.01f);
    EXPECT_TRUE (tolvane_test::hasSound (d.afterFadeIn, 48000.0));
}

TEST (TubeLoadingThreads, MissingModelFilesAreGeneratedWrittenAndHeard)
{
    const ModelsScratchFolder scratch;
    const auto models = scratch.folder.getChildFile ("Models");
    TriodeModelStore store ([models] { return models; });
    Distortion d (store);
    d.selectTube();

    ASSERT_TRUE (d.module.prepareTypeData (60000));
    for (const int which : { 1, 2 })
    {
        const auto file = models.getChildFile (juce::String (TriodeModelFiles::fileName (1, 192000, which)));
        EXPECT_EQ (file.getSize(), TriodeModelFiles::fileSize) << which;
        EXPECT_TRUE (fileBytes (file) == generatedBytes (which)) << which;
    }
    // Only the two files, no temporary left behind.
    EXPECT_EQ (models.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    EXPECT_GT (d.peakAfterFadeIn(), 0.01f);
    EXPECT_TRUE (tolvane_test::hasSound (d.afterFadeIn, 48000.0));
}

// A present model file is read and kept when it is whole; one that is not a model file (the
// wrong size, a value that is not a number, random bytes, values the lookups cannot take) is
// moved aside under a name that says so, never deleted, and the model is generated again in its
// place: "Tube" sounds, and the store hands the repair out once, for the user to be told.
TEST (TubeLoadingThreads, ADamagedModelFileIsMovedAsideAndMadeAgain)
{
    auto fullSize = [] (const std::function<float (size_t)>& value)
    {
        juce::MemoryBlock block ((size_t) TriodeModelFiles::fileSize);
        auto* floats = static_cast<float*> (block.getData());
        for (size_t i = 0; i < block.getSize() / sizeof (float); ++i)
            floats[i] = value (i);
        return block;
    };
    juce::Random random (1234);
    juce::MemoryBlock randomBytes ((size_t) TriodeModelFiles::fileSize);
    random.fillBitsRandomly (randomBytes.getData(), randomBytes.getSize());
    juce::MemoryBlock shortFile (generatedBytes (2).getData(), generatedBytes (2).getSize() - 4);
    auto oneValue = [] (const juce::MemoryBlock& whole, size_t index, float value)
    {
        juce::MemoryBlock block (whole);
        static_cast<float*> (block.getData())[index] = value;
        return block;
    };

    struct Case
    {
        const char* name;
        int which; // the file of the pair that is damaged
        juce::MemoryBlock bytes;
    };
    // The reader's checks case by case: TubeTriodeModels.OnlyWholeModelFilesLoad.
    const Case cases[] {
        { "all not-a-number", 1, fullSize ([] (size_t) { return std::numeric_limits<float>::quiet_NaN(); }) },
        { "random bytes", 2, randomBytes },
        { "short", 2, shortFile },
        { "a cathode voltage off the grid", 2, oneValue (generatedBytes (2), 1001 * 400 + 7, -1.0f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ModelsScratchFolder scratch;
        const auto other = 3 - c.which;
        const auto damaged = scratch.folder.getChildFile (
            juce::String (TriodeModelFiles::fileName (1, 192000, c.which)));
        ASSERT_TRUE (damaged.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto whole = scratch.folder.getChildFile (juce::String (TriodeModelFiles::fileName (1, 192000, other)));
        ASSERT_TRUE (whole.replaceWithData (generatedBytes (other).getData(), generatedBytes (other).getSize()));

        TriodeModelStore store ([&scratch] { return scratch.folder; });
        Distortion d (store);
        d.selectTube();
        ASSERT_TRUE (d.module.prepareTypeData (tolvane_test::scaledWait (60000)));

        // Kept aside as it was, and the model made again under its name.
        const auto aside = damaged.getSiblingFile (damaged.getFileName() + ".damaged");
        EXPECT_TRUE (fileBytes (aside) == c.bytes);
        EXPECT_TRUE (fileBytes (damaged) == generatedBytes (c.which));
        EXPECT_TRUE (fileBytes (whole) == generatedBytes (other));
        EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);

        EXPECT_GT (d.peakAfterFadeIn(), 0.01f);
        EXPECT_TRUE (tolvane_test::hasSound (d.afterFadeIn, 48000.0));

        const auto repairs = store.takeRepairs();
        ASSERT_EQ (repairs.size(), 1u);
        EXPECT_EQ (repairs[0].fileName, damaged.getFileName());
        EXPECT_EQ (repairs[0].keptAs, aside.getFileName());
        EXPECT_TRUE (store.takeRepairs().empty());
    }
}

namespace
{
    mode_t fileTypeOf (const juce::File& file)
    {
        struct stat info = {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
    }

    // A reader that waits in the pipe's open goes on (and reads nothing).
    void releasePipeReader (const juce::File& pipe)
    {
        const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close (fd);
    }
}

// Under a model file's name lies something that is not a regular file: a named pipe (whose
// open would wait for a writer), or a link to one. It is never opened: the load goes on at once
// and "Tube" sounds. A pipe is kept aside as a damaged file is; a link is left as it is (what it
// leads to is not the plug-in's to move), the model then plays from memory, and either way the
// user is told. A link to a whole model file is read as the file.
TEST (TubeLoadingThreads, OnlyRegularFilesAreReadAsModelFiles)
{
    enum class Under
    {
        pipe,
        linkToPipe,
        linkToModel
    };
    struct Case
    {
        const char* name;
        Under under;
    };
    const Case cases[] {
        { "a named pipe", Under::pipe },
        { "a link to a named pipe", Under::linkToPipe },
        { "a link to a whole model file", Under::linkToModel },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ModelsScratchFolder scratch, elsewhere;
        const auto first = scratch.folder.getChildFile (juce::String (TriodeModelFiles::fileName (1, 192000, 1)));
        const auto second = scratch.folder.getChildFile (juce::String (TriodeModelFiles::fileName (1, 192000, 2)));
        ASSERT_TRUE (second.replaceWithData (generatedBytes (2).getData(), generatedBytes (2).getSize()));

        const auto pipe = c.under == Under::pipe ? first : elsewhere.folder.getChildFile ("pipe");
        const auto whole = elsewhere.folder.getChildFile ("whole");
        if (c.under == Under::linkToModel)
        {
            ASSERT_TRUE (whole.replaceWithData (generatedBytes (1).getData(), generatedBytes (1).getSize()));
        }
        else
        {
            ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
        }
        if (c.under != Under::pipe)
        {
            ASSERT_EQ (::symlink ((c.under == Under::linkToModel ? whole : pipe).getFullPathName().toRawUTF8(),
                                  first.getFullPathName().toRawUTF8()),
                       0);
        }

        TriodeModelStore store ([&scratch] { return scratch.folder; });
        Distortion d (store);
        d.selectTube();
        const bool ready = d.module.prepareTypeData (tolvane_test::scaledWait (20000));
        const auto aside = first.getSiblingFile (first.getFileName() + ".damaged");
        releasePipeReader (pipe);
        releasePipeReader (aside);
        ASSERT_TRUE (ready);
        EXPECT_GT (d.peakAfterFadeIn(), 0.01f);
        EXPECT_TRUE (tolvane_test::hasSound (d.afterFadeIn, 48000.0));
        EXPECT_TRUE (fileBytes (second) == generatedBytes (2));

        const auto repairs = store.takeRepairs();
        switch (c.under)
        {
            case Under::pipe:
                EXPECT_EQ (fileTypeOf (aside), (mode_t) S_IFIFO);
                EXPECT_EQ (fileTypeOf (first), (mode_t) S_IFREG);
                EXPECT_TRUE (fileBytes (first) == generatedBytes (1));
                ASSERT_EQ (repairs.size(), 1u);
                EXPECT_EQ (repairs[0].keptAs, aside.getFileName());
                break;
            case Under::linkToPipe:
                EXPECT_EQ (fileTypeOf (first), (mode_t) S_IFLNK);
                EXPECT_EQ (fileTypeOf (pipe), (mode_t) S_IFIFO);
                EXPECT_FALSE (aside.exists());
                ASSERT_EQ (repairs.size(), 1u);
                EXPECT_EQ (repairs[0].fileName, first.getFileName());
                EXPECT_TRUE (repairs[0].keptAs.isEmpty());
                break;
            case Under::linkToModel:
                EXPECT_EQ (fileTypeOf (first), (mode_t) S_IFLNK);
                EXPECT_TRUE (fileBytes (whole) == generatedBytes (1));
                EXPECT_TRUE (repairs.empty());
                break;
        }
    }
}

// A second damaged file of the same name later finds the first one's name taken: it is kept
// under a name of its own.
TEST (TubeLoadingThreads, AnEarlierDamagedFileIsNeverOverwritten)
{
    const ModelsScratchFolder scratch;
    const auto first = scratch.folder.getChildFile ("tube_data_b_1.blob");
    const auto second = scratch.folder.getChildFile ("tube_data_b_2.blob");
    ASSERT_TRUE (first.replaceWithText ("not a model"));
    ASSERT_TRUE (second.replaceWithData (generatedBytes (2).getData(), generatedBytes (2).getSize()));
    const auto earlier = scratch.folder.getChildFile ("tube_data_b_1.blob.damaged");
    ASSERT_TRUE (earlier.replaceWithText ("kept from before"));

    TriodeModelStore store ([&scratch] { return scratch.folder; });
    ASSERT_TRUE (store.waitUntilLoaded (1, 2, tolvane_test::scaledWait (60000)));

    EXPECT_EQ (earlier.loadFileAsString(), "kept from before");
    EXPECT_EQ (scratch.folder.getChildFile ("tube_data_b_1.blob.damaged-2").loadFileAsString(), "not a model");
    EXPECT_TRUE (fileBytes (first) == generatedBytes (1));
}

// A "Models" that cannot hold files (here a file of that name): the generated model sounds
// from memory.
TEST (TubeLoadingThreads, AFolderThatTakesNoFilesStillGetsTheModel)
{
    const ModelsScratchFolder scratch;
    const auto models = scratch.folder.getChildFile ("Models");
    ASSERT_TRUE (models.replaceWithText ("not a folder"));

    TriodeModelStore store ([models] { return models; });
    Distortion d (store);
    d.selectTube();
    ASSERT_TRUE (d.module.prepareTypeData (tolvane_test::scaledWait (60000)));
    EXPECT_EQ (models.loadFileAsString(), "not a folder");
    EXPECT_TRUE (store.takeRepairs().empty());
    EXPECT_GT (d.peakAfterFadeIn(), 0.01f);
    EXPECT_TRUE (tolvane_test::hasSound (d.afterFadeIn, 48000.0));
}

TEST (TubeLoadingThreads, WritingOnceLeavesAFileThatIsThere)
{
    const ModelsScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("model.blob");
    std::vector<float> values ((size_t) TriodeModelFiles::gridSize * TriodeModelFiles::gridSize);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (float) i;
    const juce::MemoryBlock ours (values.data(), values.size() * sizeof (float));
    const juce::MemoryBlock theirs (ours.getSize(), true);
    const juce::MemoryBlock shortOne (1000, true);

    struct Case
    {
        const char* name;
        const juce::MemoryBlock* present; // null: no file there
        bool complete;
        const juce::MemoryBlock* after;
    };
    for (const auto& c :
         { Case { "missing", nullptr, true, &ours }, Case { "another whole file", &theirs, true, &theirs },
           Case { "a short file", &shortOne, false, &shortOne } })
    {
        SCOPED_TRACE (c.name);
        target.deleteFile();
        if (c.present != nullptr)
        {
            ASSERT_TRUE (target.replaceWithData (c.present->getData(), c.present->getSize()));
        }

        EXPECT_EQ (writeModelFileOnce (target, values), c.complete);
        EXPECT_TRUE (fileBytes (target) == *c.after);
        EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles), 1);
    }
}

// Several instances (or processes) that find the file missing at once: one file of the full
// size comes out, never a half-written one, and no temporary stays behind.
TEST (TubeLoadingThreads, WritersAtOnceLeaveOneWholeFile)
{
    const ModelsScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("model.blob");
    std::vector<float> values ((size_t) TriodeModelFiles::gridSize * TriodeModelFiles::gridSize, 0.25f);

    for (int round = 0; round < 3; ++round)
    {
        target.deleteFile();
        std::atomic<bool> go { false };
        std::atomic<int> complete { 0 }, partialSeen { 0 };
        std::vector<std::thread> writers;
        for (int w = 0; w < 6; ++w)
            writers.emplace_back (
                [&]
                {
                while (! go.load())
                    std::this_thread::yield();
                if (writeModelFileOnce (target, values))
                    ++complete;
            });
        // A reader that must never see the name with less than the whole file.
        std::thread reader (
            [&]
            {
            while (! go.load())
                std::this_thread::yield();
            for (int i = 0; i < 2000 && complete.load() < 6; ++i)
                if (target.exists() && target.getSize() != TriodeModelFiles::fileSize)
                    ++partialSeen;
        });
        go.store (true);
        for (auto& w : writers)
            w.join();
        reader.join();

        EXPECT_EQ (complete.load(), 6);
        EXPECT_EQ (partialSeen.load(), 0);
        EXPECT_EQ (target.getSize(), TriodeModelFiles::fileSize);
        EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles), 1);
    }
}

TEST (TubeLoadingThreads, RealTimeBlocksNeverWaitForALoadThatHangs)
{
    // The loader is stuck in its folder lookup until released.
    std::atomic<bool> released { false };
    TriodeModelStore store (
        [&released]
        {
        while (! released.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return generatedModels();
    });
    Distortion d (store);
    d.selectTube();
    EXPECT_FALSE (d.module.prepareTypeData (0));

    for (int b = 0; b < 20; ++b)
        EXPECT_EQ (d.blockPeak(), 0.0f) << b;
    EXPECT_FALSE (store.isLoaded (1, 2));

    released.store (true);
    EXPECT_TRUE (eventually ([&] { return store.isLoaded (1, 2); }));
    EXPECT_GT (d.peakAfterFadeIn(), 0.01f);
    EXPECT_TRUE (tolvane_test::hasSound (d.afterFadeIn, 48000.0));
}

namespace
{
    // How much of the transistor tables is in memory, 0 to 1.
    double transistorTablesResident()
    {
        const auto& tables = TransistorTables::get();
        const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);
        const auto start = (std::uintptr_t) tables.currents & ~(page - 1);
        const auto end = ((std::uintptr_t) tables.currents + tables.size * sizeof (double) + page - 1) & ~(page - 1);
        std::vector<unsigned char> pages ((end - start) / page);
        if (mincore ((void*) start, end - start, pages.data()) != 0)
            return -1.0;
        return (double) std::count_if (pages.begin(), pages.end(), [] (unsigned char c) { return (c & 1) != 0; })
               / (double) pages.size();
    }

    // Drops the program's file from the page cache, as after a reboot: this process lets go of
    // its pages of the tables first; pages that another process holds stay in memory. A test
    // process that does this beside another of its kind drops pages the other one has just
    // found in memory, so these tests (ProgramFilePagesThreads) never run beside each other.
    void evictProgramFile()
    {
        const auto& tables = TransistorTables::get();
        const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);
        const auto start = (std::uintptr_t) tables.currents & ~(page - 1);
        const auto end = ((std::uintptr_t) tables.currents + tables.size * sizeof (double)) & ~(page - 1);
        madvise ((void*) start, end - start, MADV_DONTNEED);

        const int fd = open ("/proc/self/exe", O_RDONLY);
        ASSERT_GE (fd, 0);
        // A program linked a moment ago is still dirty in the cache, which keeps its pages there.
        fdatasync (fd);
        posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
        close (fd);
    }
}

// The "Grunge" tables are compiled in and read from the program's file page by page. A prepare
// brings all of them in before it returns, whatever the type, for automation that switches to
// "Grunge" at any block after it; selecting the type brings them in in the background.
TEST (ProgramFilePagesThreads, PreparingBringsTheGrungeTablesIntoMemory)
{
    TriodeModelStore store ([] { return generatedModels(); });
    Distortion d (store);

    struct Case
    {
        const char* name;
        float type;
        int waitMilliseconds;
        bool everyType, residentOnReturn;
    };
    const Case cases[] {
        { "prepare with \"Grunge\"", 2.0f, 20000, true, true },
        { "prepare with \"Dark\"", 0.0f, 20000, true, true },
        { "\"Grunge\" selected", 2.0f, 0, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        evictProgramFile();
        d.selectType (c.type);
        d.module.prepareTypeData (c.waitMilliseconds, c.everyType);
        if (c.residentOnReturn)
        {
            EXPECT_EQ (transistorTablesResident(), 1.0);
        }
        EXPECT_TRUE (eventually ([] { return transistorTablesResident() == 1.0; }));
    }
}

// A prepare skips the page-in (and its thread) when the tables are already in memory, so the
// answer to "already in memory?" must follow what the system holds, after an eviction too.
TEST (ProgramFilePagesThreads, TheTablesAreInMemoryExactlyWhenEveryPageIs)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        evictProgramFile();
        EXPECT_EQ (TransistorTables::isInMemory(), transistorTablesResident() == 1.0) << transistorTablesResident();
        ASSERT_TRUE (TransistorTables::pageIn (
            KST_WaitLimit::within (std::chrono::milliseconds (tolvane_test::scaledWait (20000)))));
        EXPECT_TRUE (TransistorTables::isInMemory());
        EXPECT_EQ (transistorTablesResident(), 1.0);
    }
}

// A prepare brings the plug-in's whole file in (KST_ImagePager): its code and its compiled-in
// tables, the "Grunge" ones among them, found from the address of its own code.
TEST (ProgramFilePagesThreads, ThePageInOfTheOwnFileBringsItsTablesIn)
{
    const auto tableBytes = TransistorTables::get().size * sizeof (double);
    EXPECT_GT (KST_ImagePager::getImageBytes(), tableBytes);
    EXPECT_LE (KST_ImagePager::getImageBytes(), KST_ImagePager::maxBytes);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        evictProgramFile();
        ASSERT_TRUE (KST_ImagePager::pageIn (
            KST_WaitLimit::within (std::chrono::milliseconds (tolvane_test::scaledWait (20000)))));
        EXPECT_TRUE (KST_ImagePager::isInMemory());
        EXPECT_EQ (transistorTablesResident(), 1.0);
    }
}
