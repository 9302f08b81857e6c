// The sample rates the plug-in takes: at the lowest and the highest, the default sound and every
// distortion type play finite sound, the blocks allocating nothing (under RealtimeSanitizer,
// which watches the nonblocking processBlock, and where the C library's allocator can be
// counted); just outside them the preparation is refused with a line in the host's log, and a
// processor never prepared at a usable rate plays finite silence.
#include "AllocationCounter.h"
#include "SoundCheck.h"

#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/framework/KST_ParameterNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

using allocation_test::AllocationCounter;

namespace
{
    constexpr double lowestRate = 8000.0, highestRate = 1536000.0;
    constexpr int rateTestBlock = 512;

    // What the process writes to standard error while it lives.
    class StandardErrorCapture
    {
    public:
        StandardErrorCapture()
        {
            std::fflush (stderr);
            file = std::tmpfile();
            saved = dup (STDERR_FILENO);
            capturing = file != nullptr && saved >= 0 && dup2 (fileno (file), STDERR_FILENO) >= 0;
        }
        ~StandardErrorCapture() { take(); }

        // Ends the capture and gives what it caught.
        std::string take()
        {
            std::string text;
            std::fflush (stderr);
            if (saved >= 0)
            {
                dup2 (saved, STDERR_FILENO);
                close (saved);
                saved = -1;
            }
            if (file != nullptr)
            {
                std::rewind (file);
                char chunk[512];
                for (size_t n; (n = std::fread (chunk, 1, sizeof (chunk), file)) > 0;)
                    text.append (chunk, n);
                std::fclose (file);
                file = nullptr;
            }
            return text;
        }

        bool capturing = false;

    private:
        std::FILE* file = nullptr;
        int saved = -1;
    };

    // -1: the default sound as a fresh instance has it; 0 "Dark" to 4 "None": the type switched
    // on and fully wet on both paths.
    void selectRateTestSound (MirelAudioProcessor& p, int type)
    {
        if (type < 0)
            return;
        auto* parameters = p.getParameterManager();
        parameters->setParameterValue (KST_ParameterIdentifier::tubeDistortion1Type, (float) type / 4.0f, false);
        parameters->setParameterValue (KST_ParameterIdentifier::tubeDistortion1Bypass, 1.0f, false);
        parameters->setParameterValue (KST_ParameterIdentifier::tubeDistortion1DrywetCh0, 1.0f, false);
        parameters->setParameterValue (KST_ParameterIdentifier::tubeDistortion1DrywetCh1, 1.0f, false);
    }

    // A held bass note from the first block, both channels block after block; the blocks'
    // allocations are added to `allocations`.
    std::vector<float> playNoteAtRate (MirelAudioProcessor& p, int blocks, long& allocations)
    {
        std::vector<float> heard;
        juce::AudioBuffer<float> audio (2, rateTestBlock);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
            audio.clear();
            {
                AllocationCounter counter;
                p.processBlock (audio, midi);
                allocations += (long) counter.allocations() + (long) counter.releases();
            }
            for (int ch = 0; ch < 2; ++ch)
                heard.insert (heard.end(), audio.getReadPointer (ch), audio.getReadPointer (ch) + rateTestBlock);
        }
        return heard;
    }
}

TEST (ProcessorRatesRealtime, PlaysAtTheLowestAndHighestRatesAndRefusesJustOutside)
{
    const char* const soundNames[] { "default sound", "Dark", "Over", "Grunge", "Tube", "None" };
    struct Case
    {
        const char* name;
        double rate;
        bool accepted;
    };
    const Case cases[] = {
        { "8 kHz", lowestRate, true },
        { "1.536 MHz", highestRate, true },
        { "just below 8 kHz", std::nextafter (lowestRate, 0.0), false },
        { "just above 1.536 MHz", std::nextafter (highestRate, std::numeric_limits<double>::infinity()), false },
    };

    for (const auto& c : cases)
        for (int type = -1; type < 5; ++type)
        {
            SCOPED_TRACE (std::string (c.name) + ", " + soundNames[type + 1]);
            MirelAudioProcessor p;
            selectRateTestSound (p, type);
            p.setRateAndBufferSizeDetails (c.rate, rateTestBlock);

            StandardErrorCapture log;
            ASSERT_TRUE (log.capturing) << "standard error cannot be captured";
            p.prepareToPlay (c.rate, rateTestBlock);
            const auto logged = log.take();

            // A tenth of a second: several periods of the note at either rate.
            long allocations = 0;
            const auto heard = playNoteAtRate (p, (int) std::ceil (0.1 * c.rate / rateTestBlock), allocations);
            const auto nonFinite = std::count_if (heard.begin(), heard.end(),
                                                  [] (float v) { return ! std::isfinite (v); });
            EXPECT_EQ (nonFinite, 0);
            if (c.accepted)
            {
                EXPECT_TRUE (tolvane_test::hasSound (heard, c.rate));
                EXPECT_EQ (logged.find ("refused"), std::string::npos) << logged;
#if TOLVANE_COUNT_ALLOCATIONS
                EXPECT_EQ (allocations, 0);
#endif
            }
            else
            {
                EXPECT_TRUE (std::all_of (heard.begin(), heard.end(), [] (float v) { return v == 0.0f; }));
                EXPECT_EQ (p.getLatencySamples(), 0);
                EXPECT_NE (logged.find ("Tolvane: prepare refused: sample rate"), std::string::npos) << logged;
            }
        }
}
