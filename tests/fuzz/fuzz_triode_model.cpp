// libFuzzer harness for the "Tube" model reader, in memory: the input changes a pair of whole
// model files (their sizes and any of their values), and the reader checks the pair as it
// checks the files it reads from "Models". A pair it takes must be whole (both files of a
// grid's size, every value finite and in its range), and the model made of it must give finite
// values for any input, not-a-number and infinities included.
//
// Input: byte 0 chooses a size change of each file (bits 0-1 the plate file's, bits 2-3 the
// cathode file's: none, shorter or longer by byte 1 + 1 bytes); then records of nine bytes:
// the file (odd: cathode), the index of a value (four bytes, little-endian, taken modulo the
// grid) and the value (a little-endian float). What is left over after the last whole record
// gives the inputs of the lookups, eight bytes each.
#include "FuzzSupport.h"
#include "dsp/circuits/KST_TriodeModels.h"
#include "dsp/tables/KST_TriodeModelGenerator.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    constexpr std::size_t gridValues = (std::size_t) TriodeModelFiles::gridSize * TriodeModelFiles::gridSize;
    constexpr std::size_t wholeSize = gridValues * sizeof (float);

    // A pair that the reader takes, as the bytes of its two files (little-endian floats, with
    // room for a longer file): a smooth plate-voltage surface and a cathode voltage that
    // follows its column, both inside their ranges. Each input patches them and puts back what
    // it changed.
    std::array<std::vector<uint8_t>, 2> files;

    void makeWholeFiles()
    {
        for (int which : { 1, 2 })
        {
            auto& bytes = files[(std::size_t) (which - 1)];
            bytes.assign (wholeSize + 256, 0);
            for (int row = 0; row < TriodeModelFiles::gridSize; ++row)
                for (int column = 0; column < TriodeModelFiles::gridSize; ++column)
                {
                    const auto value = juce::ByteOrder::swapIfBigEndian (
                        which == 1 ? (float) (400.0 - 0.35 * row - 0.02 * column)
                                   : (float) (0.0069 * column + 0.0000009 * row));
                    std::memcpy (bytes.data() + (std::size_t) (row * TriodeModelFiles::gridSize + column) * 4, &value,
                                 4);
                }
        }
    }

    std::uint32_t readUint32 (const uint8_t* p)
    {
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
               | ((std::uint32_t) p[3] << 24);
    }

    float valueAt (int which, std::size_t index)
    {
        float value = 0.0f;
        std::memcpy (&value, files[(std::size_t) (which - 1)].data() + index * 4, 4);
        return juce::ByteOrder::swapIfBigEndian (value);
    }

    bool inRange (float value, int which)
    {
        return which == 1 ? value >= TriodeModel::minPlate && value <= TriodeModel::maxPlate
                          : value >= TriodeModel::minCathode && value <= TriodeModel::maxCathode;
    }

    struct Patch
    {
        int which;
        std::size_t index;
        uint8_t before[4];
    };
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    makeWholeFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;

    const auto amount = (std::size_t) data[1] + 1;
    const int sizeChanges[2] { (data[0] & 3) % 3, ((data[0] >> 2) & 3) % 3 };
    std::size_t sizes[2] {};
    for (int f = 0; f < 2; ++f)
        sizes[f] = sizeChanges[f] == 1 ? wholeSize - amount : (sizeChanges[f] == 2 ? wholeSize + amount : wholeSize);

    std::vector<Patch> patches;
    std::size_t at = 2;
    for (; at + 9 <= size; at += 9)
    {
        Patch patch { (data[at] & 1) != 0 ? 2 : 1, (std::size_t) readUint32 (data + at + 1) % gridValues, {} };
        auto* target = files[(std::size_t) (patch.which - 1)].data() + patch.index * 4;
        std::memcpy (patch.before, target, 4);
        std::memcpy (target, data + at + 5, 4); // as a little-endian file holds it
        patches.push_back (patch);
    }

    // Whole: both files of a grid's size, and every value in range (the untouched ones are).
    bool whole = sizeChanges[0] == 0 && sizeChanges[1] == 0;
    for (const auto& patch : patches)
        whole = whole && inRange (valueAt (patch.which, patch.index), patch.which);

    TriodeModel::FileCheck check {};
    const auto model = TriodeModel::fromFileBytes (files[0].data(), sizes[0], files[1].data(), sizes[1], 1, &check,
                                                   4096);

    // Put the whole pair back for the next input, last patch first.
    for (auto patch = patches.rbegin(); patch != patches.rend(); ++patch)
        std::memcpy (files[(std::size_t) (patch->which - 1)].data() + patch->index * 4, patch->before, 4);

    if ((model != nullptr) != whole)
        tolvane_fuzz::fail (whole ? "a whole pair of model files was refused" : "a damaged model file was taken");
    if ((check == TriodeModel::FileCheck::good) != whole)
        tolvane_fuzz::fail ("the reader's answer does not match the model it made");
    if (model == nullptr)
        return 0;

    if (! std::isfinite (model->restingPlate) || ! std::isfinite (model->restingCathode))
        tolvane_fuzz::fail ("the resting point is not finite");

    constexpr double specials[] { 0.0,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  1e300,
                                  -49.95 };
    double k = model->restingCathode;
    auto look = [&] (double g)
    {
        const auto plateVoltage = model->lookup (g, k);
        if (! std::isfinite (plateVoltage) || ! std::isfinite (k))
            tolvane_fuzz::fail ("a lookup gave a value that is not finite");
    };
    for (const auto g : specials)
        look (g);
    for (; at + 8 <= size; at += 8)
    {
        double g = 0.0;
        std::memcpy (&g, data + at, sizeof (g));
        look (g);
        // The state itself may be anything a host's memory holds.
        std::memcpy (&k, data + at, sizeof (k));
        look (g * 0.5);
    }
    return 0;
}
