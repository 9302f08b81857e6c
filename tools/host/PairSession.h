#pragma once

#include "HostOptions.h"

// The pair command: the VST3 and the VST2 file in one process, as a host that has both loads them.
namespace tolvane_host
{
    // Runs the whole session (see the usage text) on this thread, which it makes the message
    // thread: the framework is started here and shut down when the VST3 file is unloaded.
    // Returns the exit status: 0 when every step was done and every check held.
    int runPair (const HostOptions& options);
} // namespace tolvane_host
