#pragma once

namespace tolvane_test
{
    // Creates the atoms that window managers create, on the server that DISPLAY names, in a
    // connection kept for the life of the process. Done as the program starts, and again by a
    // test program that moves to a server of its own.
    void createWindowManagerAtoms();
}
