#pragma once

// Names that the system refused for a thread of ours: Linux takes at most 15 bytes and applies
// no part of a longer name, so such a thread shows the program's name in a debugger or in top.
// ThreadNames.cpp puts a forward that notes them in place of pthread_setname_np, which names the
// framework's threads and ours; the test program fails the test that ran when a name was
// refused (or the run, when none ran), and a child step fails as it does on an assertion. The
// sanitizers bring their own pthread_setname_np: there nothing is replaced and nothing noted.
#include <cstddef>
#include <string>
#include <vector>

namespace tolvane_test
{
    // The names refused so far, from the first'th on, in order.
    std::vector<std::string> refusedThreadNames (size_t first);

    // What a failure says of a refused name.
    std::string describeRefusedThreadName (const std::string& name);
}
