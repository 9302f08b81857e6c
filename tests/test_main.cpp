// Test entry point: every test runs with the plug-in's main folder pointed at a fresh
// temporary folder that holds the "Tube" model's files, and with JUCE's message manager
// available. In a Debug build an assertion fails the test that hit it (see
// FailOnAssertions.h), or the process when no test runs.
#include "ChildSteps.h"
#include "FailOnAssertions.h"
#include "OpenGLDrivers.h"
#include "ThreadNames.h"
#include "XvfbWindowAtoms.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include "dsp/circuits/KST_TriodeModels.h"
#include "dsp/tables/KST_TriodeModelGenerator.h"
#include "tools/host/XvfbServer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    // Fails the test in which a thread got a name that the system refused (ThreadNames.h), and
    // keeps those refused while no test ran.
    struct FailOnRefusedThreadNames final : testing::EmptyTestEventListener
    {
        void OnTestStart (const testing::TestInfo&) override { takeOutside(); }

        void OnTestEnd (const testing::TestInfo&) override
        {
            for (const auto& name : takeNew())
                ADD_FAILURE() << tolvane_test::describeRefusedThreadName (name);
        }

        // The names refused outside the tests, up to now.
        std::vector<std::string> takeOutside()
        {
            for (auto& name : takeNew())
                outside.push_back (std::move (name));
            return outside;
        }

    private:
        std::vector<std::string> takeNew()
        {
            auto names = tolvane_test::refusedThreadNames (seen);
            seen += names.size();
            return names;
        }

        size_t seen = 0;
        std::vector<std::string> outside;
    };

    // Every test starts from an installation that holds the "Tube" model's files, as run.sh
    // leaves one: on a fresh install the first prepare generates them in the background, which
    // would cost every test process that prepares a second or more of another core (many more
    // under the sanitizers). They are generated once per build of this program, beside it (one
    // process generates while the others wait for it), and copied in. Tests of a fresh install
    // point the main folder at an empty one (content_test::ScopedMainFolder).
    void installTubeModelFiles (const juce::File& models)
    {
        const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        const auto build = juce::String::toHexString (program.getLastModificationTime().toMilliseconds())
                           + juce::String::toHexString (program.getSize());
        const auto cache = program.getSiblingFile ("tube-models-" + build);
        auto isWhole = [] (const juce::File& folder)
        {
            for (const int which : { 1, 2 })
                if (folder.getChildFile (juce::String (TriodeModelFiles::fileName (1, 192000, which))).getSize()
                    != TriodeModelFiles::fileSize)
                    return false;
            return true;
        };

        if (! isWhole (cache))
        {
            const int lock = open (program.getSiblingFile ("tube-models.lock").getFullPathName().toRawUTF8(),
                                   O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (lock >= 0)
                flock (lock, LOCK_EX);
            if (! isWhole (cache))
            {
                for (const auto& old :
                     program.getParentDirectory().findChildFiles (juce::File::findDirectories, false, "tube-models-*"))
                    old.deleteRecursively();
                writeModelFiles (cache, 1, 192000);
            }
            if (lock >= 0)
                close (lock); // releases the lock
        }

        models.createDirectory();
        for (const int which : { 1, 2 })
        {
            const juce::String name (TriodeModelFiles::fileName (1, 192000, which));
            cache.getChildFile (name).copyFileTo (models.getChildFile (name));
        }
    }
}

int main (int argc, char** argv)
{
    // Started by a test to run one of its steps in a process of its own.
    if (const int childResult = tolvane_test::runChildStepIfAsked(); childResult != tolvane_test::notAChild)
        return childResult;

    testing::InitGoogleTest (&argc, argv);
    auto* threadNames = new FailOnRefusedThreadNames(); // owned by the listeners
    testing::UnitTest::GetInstance()->listeners().Append (threadNames);

    static std::atomic<int> assertionsOutsideTests { 0 };
    tolvane_test::FailOnAssertions::install (
        [] (const juce::String& message)
        {
        if (testing::UnitTest::GetInstance()->current_test_info() != nullptr)
            ADD_FAILURE() << message;
        else
            ++assertionsOutsideTests;
    });

    // mkdtemp: CTest starts many of these processes at once, and each needs a folder of its own.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("tolvane-test-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (mkdtemp (pattern.data()) == nullptr)
        return 1;
    const juce::File folder { juce::String (pattern) };
    setenv ("TOLVANE_INSTALLDIR", folder.getFullPathName().toRawUTF8(), 1);
    // Listing the tests (as CTest does after every link) runs none.
    if (! testing::GTEST_FLAG (list_tests))
        installTubeModelFiles (folder.getChildFile ("Models"));

    // A test that clicks, types or reads the screen back through the X server gets a server of
    // its own (CTest asks for it), so that it can run beside the other tests: on a shared one,
    // their windows would lie over its editor, take the keyboard from it, or move the pointer.
    // Started before anything connects, and ended after the framework has let its display go.
    tolvane_host::XvfbServer ownServer;
    if (const char* own = std::getenv ("TOLVANE_TEST_OWN_DISPLAY");
        own != nullptr && std::string (own) == "1" && ! testing::GTEST_FLAG (list_tests))
    {
        if (! ownServer.start (300))
        {
            std::fprintf (stderr, "no X server of its own for this test: Xvfb did not start\n");
            folder.deleteRecursively();
            return 1;
        }
        setenv ("DISPLAY", ownServer.display().c_str(), 1);
        tolvane_test::createWindowManagerAtoms();
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        tolvane_test::keepOpenGLDriversLoaded();
    }

    folder.deleteRecursively();
    for (const auto& name : threadNames->takeOutside())
    {
        std::fprintf (stderr, "%s\n", tolvane_test::describeRefusedThreadName (name).c_str());
        result = 1;
    }
    if (assertionsOutsideTests > 0)
    {
        std::fprintf (stderr, "%d assertion(s) failed outside the tests\n", assertionsOutsideTests.load());
        result = 1;
    }
    tolvane_test::FailOnAssertions::mainHasEnded();
    return result;
}
