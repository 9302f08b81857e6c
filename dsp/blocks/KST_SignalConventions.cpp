/*
 * Fills a 128-entry pitch table once at static initialisation; pitchOfNote clamps the note and
 * reads from it.
 */
#include "dsp/blocks/KST_SignalConventions.h"

#include <array>

namespace kst
{
    namespace
    {
        const std::array<double, 128> notePitches = []
        {
            std::array<double, 128> table {};
            for (int note = 0; note < 128; ++note)
                table[(size_t) note] = (note - 60) / 48.0;
            return table;
        }();
    }

    float pitchOfNote (int note) noexcept
    {
        return (float) notePitches[(size_t) juce::jlimit (0, 127, note)];
    }
}
