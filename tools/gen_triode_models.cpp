// Writes the triode model files that the "Tube" distortion type reads from "Models" in the
// main folder, through the plug-in's own writer: each file goes through a temporary file that
// is flushed to disk and then linked to its name, a whole model file that is there is kept, and
// one that is not a model file is moved aside (never deleted) before it is written again.
//
//   tolvane-gen-models <Models folder> [rate ...]
//
// Writes tube types a to d for each rate (48000, 96000, 192000 or 384000; default 192000).
#include "dsp/circuits/KST_TriodeModels.h"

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

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    for (const auto rate : rates)
        for (int type = 0; type < 4; ++type)
        {
            std::vector<TriodeModel::Repair> repairs;
            const bool written = writeModelFiles (folder, type, rate, &repairs);
            for (const auto& repair : repairs)
                std::fprintf (stderr, "%s was not a model file: %s\n", repair.fileName.toRawUTF8(),
                              repair.keptAs.isNotEmpty() ? ("kept as " + repair.keptAs).toRawUTF8()
                                                         : "it could not be moved aside");
            if (! written)
            {
                std::fprintf (stderr, "could not write the type %c files for %d Hz into %s\n", 'a' + type, rate,
                              argv[1]);
                return 1;
            }
        }

    return 0;
}
