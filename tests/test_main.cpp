// Test entry point: every test runs with the plug-in's main folder pointed at a fresh
// temporary folder and with JUCE's message manager available.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tolvane-test-", "", false);
    folder.createDirectory();
    setenv ("TOLVANE_INSTALLDIR", folder.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    folder.deleteRecursively();
    return result;
}
