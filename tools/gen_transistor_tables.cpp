// Writes the tables of the "Grunge" circuit (the transistor's current grids and the clipping
// curve) as a C++ source file that the build compiles into the program.
//
//   tolvane-gen-transistor-tables <output .cpp file>
#include "dsp/tables/KST_TransistorTables.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }

    if (! TransistorTableRules::writeSource (argv[1]))
    {
        std::fprintf (stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
