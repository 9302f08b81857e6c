#pragma once

#include "dsp/modules/KST_ModulePorts.h"

namespace kst::sources
{
    // The samples of a pulled input, or silence when the input has no connection, so that a
    // module wired only in part still reads defined values.
    inline const float* inputSamples (KST_Module_DSP& module, int input) noexcept
    {
        static constexpr float silence[KST_AudioBuffer::defaultBlockSize] {};

        if (auto* buffer = module.getInputBuffer (input))
            return buffer->getReadPointer (0);

        return silence;
    }
}
