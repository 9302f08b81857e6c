#pragma once

#include <cstddef>

// The built-in default preset, a constant block in the binary XML container format.
namespace KST_DefaultPreset
{
    const void* getData() noexcept;
    size_t getSize() noexcept;
}
