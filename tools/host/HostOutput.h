#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

// What the host prints: results line by line on stdout, flushed so that they show as they
// happen while the editor runs, and errors on stderr.
namespace tolvane_host
{
    inline void out (const juce::String& line)
    {
        std::printf ("%s\n", line.toRawUTF8());
        std::fflush (stdout);
    }

    // A sample rate in Hz as people write it: 1536000, never 1.536e+06.
    inline juce::String rateText (double rate)
    {
        return juce::String::formatted ("%.10g", rate);
    }

    // Returns the exit status of a failure.
    inline int fail (const juce::String& message)
    {
        std::fprintf (stderr, "error: %s\n", message.toRawUTF8());
        return 1;
    }
} // namespace tolvane_host
