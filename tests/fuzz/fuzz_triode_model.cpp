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

    // A pair that the reader takes: a smooth plate-voltage surface and a cathode voltage that
    // follows its column, both inside their ranges.
    const std::vector<float>& wholeGrid (int which)
    {
        static const auto grids = []
        {
            std::array<std::vector<float>, 2> g { std::vector<float> (gridValues), std::vector<float> (gridValues) };
            for (int row = 0; row < TriodeModelFiles::gridSize; ++row)
                for (int column = 0; column < TriodeModelFiles::gridSize; ++column)
                {
                    const auto i = (std::size_t) (row * TriodeModelFiles::gridSize + column);
                    g[0][i] = (float) (400.0 - 0.35 * row - 0.02 * column);
                    g[1][i] = (float) (0.0069 * column + 0.0000009 * row);
                }
            return g;
        }();
        return grids[(std::size_t) (which - 1)];
    }

    std::uint32_t readUint32 (const uint8_t* p)
    {
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
               | ((std::uint32_t) p[3] << 24);
    }

    float readFloat (const uint8_t* p)
    {
        const auto bits = readUint32 (p);
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    // The file's bytes as they lie on disk (little-endian floats), resized as the input says.
    std::vector<uint8_t> fileBytes (const std::vector<float>& grid, int sizeChange, int amount)
    {
        std::vector<uint8_t> bytes (grid.size() * sizeof (float));
        for (std::size_t i = 0; i < grid.size(); ++i)
        {
            const auto value = juce::ByteOrder::swapIfBigEndian (grid[i]);
            std::memcpy (bytes.data() + i * sizeof (float), &value, sizeof (float));
        }
        if (sizeChange == 1)
            bytes.resize (bytes.size() - (std::size_t) amount);
        else if (sizeChange == 2)
            bytes.resize (bytes.size() + (std::size_t) amount, 0);
        return bytes;
    }

    bool inRange (float value, int which)
    {
        return which == 1 ? value >= TriodeModel::minPlate && value <= TriodeModel::maxPlate
                          : value >= TriodeModel::minCathode && value <= TriodeModel::maxCathode;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    wholeGrid (1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;

    const int amount = data[1] + 1;
    const int sizeChanges[2] { data[0] & 3, (data[0] >> 2) & 3 };
    std::vector<float> grids[2] { wholeGrid (1), wholeGrid (2) };
    bool whole = sizeChanges[0] % 3 == 0 && sizeChanges[1] % 3 == 0;

    std::size_t at = 2;
    for (; at + 9 <= size; at += 9)
    {
        const int which = (data[at] & 1) != 0 ? 2 : 1;
        const auto index = (std::size_t) readUint32 (data + at + 1) % gridValues;
        const auto value = readFloat (data + at + 5);
        grids[which - 1][index] = value;
        whole = whole && inRange (value, which);
    }
    // Values that a later record put back in range leave the pair whole again.
    if (! whole && sizeChanges[0] % 3 == 0 && sizeChanges[1] % 3 == 0)
    {
        whole = true;
        for (int which : { 1, 2 })
            for (const auto value : grids[which - 1])
                whole = whole && inRange (value, which);
    }

    const auto plate = fileBytes (grids[0], sizeChanges[0] % 3, amount);
    const auto cathode = fileBytes (grids[1], sizeChanges[1] % 3, amount);
    TriodeModel::FileCheck check {};
    const auto model = TriodeModel::fromFileBytes (plate.data(), plate.size(), cathode.data(), cathode.size(), 1,
                                                   &check, 4096);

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
