// Writes the triode model files that the "Tube" distortion type reads from "Models" in the
// main folder.
//
//   tolvane-gen-models <Models folder> [rate ...]
//
// Writes tube types a to d for each rate (48000, 96000, 192000 or 384000; default 192000).
#include "dsp/tables/KST_TriodeModelGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <Models folder> [rate ...]\n", argv[0]);
        return 2;
    }

    std::vector<int> rates;
    for (int i = 2; i < argc; ++i)
        rates.push_back (std::atoi (argv[i]));
    if (rates.empty())
        rates.push_back (192000);

    for (const auto rate : rates)
        for (int type = 0; type < 4; ++type)
            if (! TriodeModelFiles::writeFiles (argv[1], type, rate))
            {
                std::fprintf (stderr, "could not write the type %c files for %d Hz into %s\n", 'a' + type, rate,
                              argv[1]);
                return 1;
            }

    return 0;
}
