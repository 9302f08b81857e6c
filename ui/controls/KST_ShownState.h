#pragma once

#include <array>
#include <cstddef>
#include <cstring>

// What a polling display last asked to have drawn: the few values its picture depends on
// (pixel rows, readings, colours as numbers). A tick repaints only when they change, so a
// display that shows the same thing (a meter at silence, a held note's keyboard dot) costs no
// drawing. Values are compared bit for bit: a reading that is not a number stays unchanged.
// Message thread only.
template <std::size_t count>
class KST_ShownState
{
public:
    // Remembers the values; true when they differ from the last ones (or there were none).
    bool changeTo (const std::array<float, count>& values) noexcept
    {
        if (known && std::memcmp (values.data(), shown.data(), sizeof (float) * count) == 0)
            return false;
        shown = values;
        known = true;
        return true;
    }

    // The next change is reported whatever it is (the picture was redrawn or rescaled).
    void forget() noexcept { known = false; }

private:
    std::array<float, count> shown {};
    bool known = false;
};
