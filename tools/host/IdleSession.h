#pragma once

#include "HostOptions.h"

// The idle command: what idle instances of a plug-in cost the process that hosts them.
namespace tolvane_host
{
    // Measures the process for a while without the plug-in, then with the given number of
    // instances loaded and prepared (no editor, no notes; with blocks of silence processed in
    // real time unless the audio is stopped), and prints threads, wake-ups and CPU per instance.
    int runIdle (const HostOptions& options);
} // namespace tolvane_host
