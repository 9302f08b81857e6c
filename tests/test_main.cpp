// Test entry point: every test runs with the plug-in's main folder pointed at a fresh
// temporary folder and with JUCE's message manager available.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // mkdtemp: CTest starts many of these processes at once, and each needs a folder of its own.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("tolvane-test-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (mkdtemp (pattern.data()) == nullptr)
        return 1;
    const juce::File folder { juce::String (pattern) };
    setenv ("TOLVANE_INSTALLDIR", folder.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    folder.deleteRecursively();
    return result;
}
