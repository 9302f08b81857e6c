// A host may pass a block longer than the size it prepared the plug-in for. The block loop then
// renders it in pieces of the prepared size: the audio thread allocates nothing (under
// RealtimeSanitizer, which watches the nonblocking processBlock, and where the C library's
// allocator can be counted), and the host hears what the same notes give in blocks of the
// prepared size.
#include "AllocationCounter.h"
#include "SoundCheck.h"

#include "core/engine/MirelAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using allocation_test::AllocationCounter;

namespace
{
    constexpr double hostRate = 48000.0;
    constexpr int preparedBlock = 256;

    struct NoteEvent
    {
        int position; // from the start of the host block
        bool on;
        int note;
    };

    juce::MidiBuffer midiOf (const std::vector<NoteEvent>& events, int from, int length)
    {
        juce::MidiBuffer midi;
        for (const auto& e : events)
            if (e.position >= from && e.position < from + length)
                midi.addEvent (e.on ? juce::MidiMessage::noteOn (1, e.note, (juce::uint8) 100)
                                    : juce::MidiMessage::noteOff (1, e.note),
                               e.position - from);
        return midi;
    }

    std::unique_ptr<MirelAudioProcessor> preparedProcessor()
    {
        auto p = std::make_unique<MirelAudioProcessor>();
        p->setRateAndBufferSizeDetails (hostRate, preparedBlock);
        p->prepareToPlay (hostRate, preparedBlock);
        // The displays are fed: the analysers' taps are in use too.
        p->editorOpened();
        // The first block fades in; both processors play it alike.
        juce::AudioBuffer<float> audio (2, preparedBlock);
        juce::MidiBuffer midi;
        p->processBlock (audio, midi);
        return p;
    }
}

TEST (HostBlocksRealtime, LongerBlocksThanPreparedPlayInPreparedPiecesWithoutAllocating)
{
    auto longBlocks = preparedProcessor();
    auto preparedBlocks = preparedProcessor();

    struct HostBlock
    {
        int length;
        std::vector<NoteEvent> events;
    };
    // Lengths that are and are not whole sub-blocks and pieces, notes that start and end in
    // every piece.
    const HostBlock blocks[] = {
        { 1000, { { 10, true, 36 }, { 700, false, 36 }, { 701, true, 43 } } },
        { 4096, { { 1300, false, 43 }, { 2000, true, 31 }, { 4095, false, 31 } } },
        { 300, { { 299, true, 40 } } },
        { 257, { { 256, false, 40 } } },
        { 2049, { { 0, true, 48 } } },
    };

    std::vector<float> heard;
    for (const auto& block : blocks)
    {
        SCOPED_TRACE ("host block of " + juce::String (block.length));
        juce::AudioBuffer<float> whole (2, block.length);
        whole.clear();
        auto midi = midiOf (block.events, 0, block.length);
        {
            AllocationCounter counter;
            longBlocks->processBlock (whole, midi);
#if TOLVANE_COUNT_ALLOCATIONS
            EXPECT_EQ (counter.allocations(), 0);
            EXPECT_EQ (counter.releases(), 0);
#endif
        }

        juce::AudioBuffer<float> pieces (2, block.length);
        for (int from = 0; from < block.length; from += preparedBlock)
        {
            const int length = juce::jmin (preparedBlock, block.length - from);
            juce::AudioBuffer<float> piece (2, length);
            piece.clear();
            auto pieceMidi = midiOf (block.events, from, length);
            preparedBlocks->processBlock (piece, pieceMidi);
            for (int ch = 0; ch < 2; ++ch)
                pieces.copyFrom (ch, from, piece, ch, 0, length);
        }

        heard.insert (heard.end(), whole.getReadPointer (0), whole.getReadPointer (0) + block.length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.length; ++i)
                ASSERT_EQ (whole.getSample (ch, i), pieces.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }

    EXPECT_TRUE (tolvane_test::hasSound (heard, hostRate));

    longBlocks->editorClosed();
    preparedBlocks->editorClosed();
}
