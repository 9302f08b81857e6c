#pragma once

// What the libFuzzer harnesses share: a scratch main folder for the process, the framework
// started once, a way to fail loudly, and the binary XML container around a text.
#include "content/KST_BinaryXml.h"
#include "content/KST_FileManager.h"
#include "tests/FailOnAssertions.h"
#include "tests/TestHelpers.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace tolvane_fuzz
{
    [[noreturn]] inline void fail (const char* what)
    {
        std::fprintf (stderr, "\ntolvane fuzz: %s\n", what);
        std::fflush (stderr);
        std::abort();
    }

    // Assertions that the framework makes about the malformed data it is handed and then reads
    // on regardless (a release build does the same without a word). The harnesses feed such data
    // on purpose; the readers of this program must cope with what the framework makes of it, and
    // the harnesses check that they do. Each is the framework's (JUCE 7.0.5) own:
    constexpr const char* frameworkAssertionsOnMalformedData[] = {
        "juce_String.cpp:2134", // String::fromUTF8 of bytes that are not UTF-8 (a zip entry's name)
        "juce_XmlElement.cpp:72", // an attribute name that is not a valid XML name (XmlDocument)
        "juce_XmlElement.cpp:103", // a tag name that is not a valid XML name (XmlDocument)
        "juce_XmlElement.cpp:476", // a tag that matches the one looked for only when case is ignored
    };

    inline bool isFrameworkReadingMalformedData (const juce::String& message)
    {
        for (const char* place : frameworkAssertionsOnMalformedData)
            if (message == juce::String ("JUCE Assertion failure in ") + place)
                return true;
        return false;
    }

    // Every other assertion of the framework or ours (a Debug tree logs them, and the leak
    // detector's at exit) is a finding like a crash: it aborts, and libFuzzer keeps the input that
    // hit it. Every harness that includes this file installs it before its first input.
    inline const bool assertionsAbort = []
    {
        tolvane_test::FailOnAssertions::install ([] (const juce::String&) { std::abort(); },
                                                 isFrameworkReadingMalformedData);
        return true;
    }();

    // Posted messages pile up without a dispatch loop.
    inline void drainMessages()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    // A main folder of the process's own below the system's temporary folder, removed at exit,
    // and the framework with its message thread.
    struct Scratch
    {
        Scratch()
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("tolvane-fuzz-", "", false);
            folder.createDirectory();
            setenv ("TOLVANE_INSTALLDIR", folder.getFullPathName().toRawUTF8(), 1);
            juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            KST_FileManager::getInstance()->reloadLocations();
        }

        ~Scratch()
        {
            drainMessages();
            juce.reset();
            folder.deleteRecursively();
        }

        juce::File folder;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    };

    // The container as a file or a state holds text: "VC2!", the length, the text, a zero.
    inline juce::MemoryBlock wrapText (const void* text, size_t size)
    {
        juce::MemoryBlock block;
        const juce::uint8 magic[4] = { 0x56, 0x43, 0x32, 0x21 };
        block.append (magic, sizeof (magic));
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) size);
        block.append (&length, sizeof (length));
        block.append (text, size);
        const char zero = 0;
        block.append (&zero, 1);
        return block;
    }

    // An input that starts with the container's magic is taken as a whole container, so its
    // header is fuzzed too; any other input is the text inside one, so that most inputs reach
    // the XML reader instead of failing the length check.
    inline juce::MemoryBlock containerOf (const uint8_t* data, size_t size)
    {
        if (size >= 4 && std::memcmp (data, "VC2!", 4) == 0)
            return { data, size };
        return wrapText (data, size);
    }
}
