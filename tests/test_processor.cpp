#include "AllocationCounter.h"
#include "SoundCheck.h"
#include "TestHelpers.h"
#include "content/KST_PresetManager.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ParameterNames.h"
#include "dsp/blocks/KST_SignalConventions.h"
#include "dsp/modules/KST_KeyboardFollow.h"
#include "plugin/KST_PluginEntry.h"
#include "test_content_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
    struct ProcessorTest : ::testing::Test
    {
        void SetUp() override { processor = std::make_unique<MirelAudioProcessor>(); }
        void TearDown() override { processor.reset(); }

        // As a host calls the processor: under its callback lock, and not while suspended.
        void process (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
        {
            const juce::ScopedLock sl (processor->getCallbackLock());
            if (processor->isSuspended())
                audio.clear();
            else
                processor->processBlock (audio, midi);
        }

        std::unique_ptr<MirelAudioProcessor> processor;
    };

    // A host play head that may or may not know the tempo.
    struct FixedPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            if (hasTempo)
                info.setBpm (bpm);
            return info;
        }
        bool hasTempo = true;
        double bpm = 120.0;
    };
}

TEST_F (ProcessorTest, AnswersTheFrameworkQuestions)
{
    auto& p = *processor;
    EXPECT_EQ (p.getName(), "Tolvane");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 100.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.setCurrentProgram (3);
    p.changeProgramName (0, "x");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_TRUE (p.hasEditor());

    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST_F (ProcessorTest, AcceptsMonoAndStereoOutputOnly)
{
    struct Case
    {
        juce::AudioChannelSet set;
        bool accepted;
    };
    const Case cases[] = {
        { juce::AudioChannelSet::mono(), true },          { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::quadraphonic(), false }, { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::disabled(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.set);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.accepted) << c.set.getDescription();
    }
}

TEST_F (ProcessorTest, ReportsTenMillisecondsOfLatencyOnlyOnChange)
{
    struct Case
    {
        double rate;
        int latency;
    };
    const Case cases[] = { { 44100.0, 441 }, { 48000.0, 480 }, { 96000.0, 960 }, { 22050.0, 220 } };

    struct LatencyCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
        {
            if (d.latencyChanged)
                ++changes;
        }
        int changes = 0;
    } counter;
    processor->addListener (&counter);

    for (const auto& c : cases)
    {
        const int before = counter.changes;
        processor->prepareToPlay (c.rate, 512);
        EXPECT_EQ (processor->getLatencySamples(), c.latency) << c.rate;
        processor->prepareToPlay (c.rate, 256);
        EXPECT_EQ (counter.changes, before + 1) << c.rate;
    }
    processor->removeListener (&counter);
}

TEST_F (ProcessorTest, GetParameterAtRejectsIndicesOutsideTheList)
{
    const int count = processor->getParameterList().size();
    EXPECT_EQ (processor->getParameterAt (-1), nullptr);
    EXPECT_EQ (processor->getParameterAt (count), nullptr);
    ASSERT_GT (count, 0);
    EXPECT_NE (processor->getParameterAt (count - 1), nullptr);
}

// The block loop cuts a host block into sub-blocks of at most 64 samples and hands each
// sub-block the MIDI events that fall in it, with their offset inside the sub-block.
// Observed in the keyboard follower: its held notes keep each note's offset in press order,
// and its gate output holds the last sub-block: no gate before the note's offset, the gate
// start on it, the held gate up to the sub-block's length, and beyond that the untouched
// samples of the sub-block before, where no note was held yet. The note thus arrived in the
// last sub-block, whose length, with every earlier one 64 long, fixes the slicing.
TEST_F (ProcessorTest, SlicesBlocksAndDeliversMidiPerSubBlock)
{
    struct Event
    {
        int position;
        int note;
    };
    struct Expected
    {
        int note;
        int offset;
    };
    struct Case
    {
        const char* name;
        int blockSize;
        std::vector<Event> events;
        int lastSubBlockLength;
        std::vector<Expected> expected; // all arrive in the last sub-block
    };
    const Case cases[] = {
        { "100 samples: 64 + 36, note at 70", 100, { { 70, 40 } }, 36, { { 40, 6 } } },
        { "note at 64 of 128 opens the second sub-block", 128, { { 64, 41 } }, 64, { { 41, 0 } } },
        { "two notes in one sub-block keep their order",
          64,
          { { 5, 42 }, { 5, 43 }, { 63, 44 } },
          64,
          { { 42, 5 }, { 43, 5 }, { 44, 63 } } },
        { "an event past the end lands in the last sub-block", 70, { { 90, 45 } }, 6, { { 45, 5 } } },
        { "exact multiple of 64", 192, { { 191, 46 } }, 64, { { 46, 63 } } },
    };

    struct VoiceStarts : KST_MessageListener
    {
        void messageReceived (KST_Message* m) override
        {
            if (m->type == KST_MessageTypes::voiceStarted)
                notes.push_back ((int) m->payload[0]);
        }
        std::vector<int> notes;
    };

    for (const auto& c : cases)
    {
        SetUp();
        processor->prepareToPlay (44100.0, c.blockSize);
        auto& engine = processor->getEngine();
        auto* keyboardFollow = dynamic_cast<KST_KeyboardFollow*> (engine.getModule (KST_ModuleIndex::keyboardFollow));
        ASSERT_NE (keyboardFollow, nullptr);
        VoiceStarts starts;
        engine.addListener (&starts, false);

        juce::AudioBuffer<float> audio (2, c.blockSize);
        juce::MidiBuffer midi;
        for (const auto& e : c.events)
            midi.addEvent (juce::MidiMessage::noteOn (1, e.note, (juce::uint8) 100), e.position);

        process (audio, midi);
        engine.removeListener (&starts);

        ASSERT_EQ (keyboardFollow->heldNotes.size(), (int) c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ (keyboardFollow->heldNotes[(int) i].note, c.expected[i].note) << c.name;
            EXPECT_EQ (keyboardFollow->heldNotes[(int) i].sampleOffset, c.expected[i].offset) << c.name;
        }

        // The voice started once, in that sub-block, with the last note pressed.
        EXPECT_EQ (starts.notes, std::vector<int> { c.expected.back().note }) << c.name;

        const auto* gate = keyboardFollow->getOutputBuffer (KST_KeyboardFollow::gateOutput)->getReadPointer (0);
        const int start = c.expected.back().offset;
        for (int i = 0; i < KST_AudioBuffer::defaultBlockSize; ++i)
        {
            const int expectedCode = i < start                  ? kst::gateOff
                                     : i == start               ? kst::gateStart
                                     : i < c.lastSubBlockLength ? kst::gateHeld
                                                                : kst::gateOff;
            EXPECT_EQ (kst::gateCodeOf (gate[i]), expectedCode) << c.name << " sample " << i;
        }
    }
}

TEST_F (ProcessorTest, PushesTheHostTempoOnlyWhenItChanges)
{
    FixedPlayHead playHead;
    processor->setPlayHead (&playHead);
    processor->prepareToPlay (48000.0, 64);
    auto* keyboardFollow = processor->getEngine().getModule (KST_ModuleIndex::keyboardFollow);
    ASSERT_NE (keyboardFollow, nullptr);

    juce::AudioBuffer<float> audio (2, 64);
    juce::MidiBuffer midi;

    process (audio, midi);
    EXPECT_FLOAT_EQ (keyboardFollow->getBpm(), 120.0f);

    keyboardFollow->setBpm (1.0f); // not pushed again while the tempo stays
    process (audio, midi);
    EXPECT_FLOAT_EQ (keyboardFollow->getBpm(), 1.0f);

    playHead.bpm = 90.0;
    process (audio, midi);
    EXPECT_FLOAT_EQ (keyboardFollow->getBpm(), 90.0f);

    // A host that gives no tempo plays at 120 bpm.
    playHead.hasTempo = false;
    process (audio, midi);
    EXPECT_FLOAT_EQ (keyboardFollow->getBpm(), 120.0f);

    processor->setPlayHead (nullptr);
}

TEST_F (ProcessorTest, MonoAndChannelLessBlocksAreSafe)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor->setBusesLayout (mono));
    processor->prepareToPlay (44100.0, 100);
    auto* keyboardFollow = dynamic_cast<KST_KeyboardFollow*> (
        processor->getEngine().getModule (KST_ModuleIndex::keyboardFollow));
    ASSERT_NE (keyboardFollow, nullptr);

    juce::MidiBuffer noMidi;
    juce::AudioBuffer<float> monoBlock (1, 100);
    monoBlock.clear();
    monoBlock.setSample (0, 99, 0.5f);
    process (monoBlock, noMidi);
    EXPECT_EQ (monoBlock.getSample (0, 99), 0.0f); // the idle voice overwrote it

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 10);
    monoBlock.setSample (0, 99, 0.5f);
    process (monoBlock, midi);
    EXPECT_NE (monoBlock.getSample (0, 99), 0.5f);
    EXPECT_TRUE (std::isfinite (monoBlock.getSample (0, 99)));
    EXPECT_EQ (keyboardFollow->heldNotes.getLast().note, 40);

    juce::AudioBuffer<float> noChannels (0, 100);
    process (noChannels, midi);

    // A block without samples still hands its note on: not lost.
    juce::MidiBuffer laterNote;
    laterNote.addEvent (juce::MidiMessage::noteOn (1, 47, (juce::uint8) 100), 10);
    juce::AudioBuffer<float> empty (1, 0);
    const int heldBefore = keyboardFollow->heldNotes.size();
    process (empty, laterNote);
    EXPECT_EQ (keyboardFollow->heldNotes.size(), heldBefore + 1);
    EXPECT_EQ (keyboardFollow->heldNotes.getLast().note, 47);
    EXPECT_EQ (processor->getEngine().getVoice().note, 47);

    // A host that exceeds the block size it announced.
    juce::AudioBuffer<float> large (1, 1000);
    process (large, midi);
    for (int i = 0; i < large.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (large.getSample (0, i))) << i;

    // The note plays on the mono channel.
    juce::MidiBuffer none;
    process (large, none);
    EXPECT_TRUE (tolvane_test::hasSound (large, 44100.0));
}

TEST_F (ProcessorTest, FadesInFirstBlockAndAroundAPresetSwitch)
{
    content_test::ScopedMainFolder folder;
    processor = std::make_unique<MirelAudioProcessor>();
    auto* presets = processor->getPresetManager();
    ASSERT_TRUE (presets->saveNewPreset ("First", "My Subs"));
    ASSERT_TRUE (presets->saveNewPreset ("Second", "My Subs"));
    presets->rebuildPresetList();
    presets->updateFilteredList();
    ASSERT_EQ (presets->getFilteredList().size(), 2);
    const int other = presets->getCurrentFilteredIndex() == 0 ? 1 : 0;

    processor->prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> audio (2, 64);
    juce::MidiBuffer midi;

    EXPECT_TRUE (processor->isFadeInPending());
    process (audio, midi);
    EXPECT_FALSE (processor->isFadeInPending());

    presets->requestPresetAtIndex (other);
    ASSERT_TRUE (presets->isPresetRequested());
    process (audio, midi);
    EXPECT_FALSE (presets->isPresetRequested()); // the load was started
    EXPECT_TRUE (processor->isFadeInPending()); // the next block fades in

    // The request thread suspends processing and the load runs in the background.
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil (
        [&]
        {
        return presets->getCurrentPresetName() == presets->getFilteredList()[other]->getName()
               && ! processor->isProcessingSuspended();
    }));
    process (audio, midi);
    EXPECT_FALSE (processor->isFadeInPending());
    processor.reset();
}

namespace
{
    // Plays a held note in blocks of blockSize (every fourth block three times as long, longer
    // than any block size announced), as a host does: under the callback lock. Both channels,
    // block after block.
    std::vector<float> playHeldNote (MirelAudioProcessor& p, int blockSize, int numBlocks)
    {
        std::vector<float> heard;
        for (int b = 0; b < numBlocks; ++b)
        {
            juce::AudioBuffer<float> audio (2, b % 4 == 3 ? 3 * blockSize : blockSize);
            audio.clear();
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
            {
                const juce::ScopedLock sl (p.getCallbackLock());
                if (! p.isSuspended())
                    p.processBlock (audio, midi);
            }
            for (int ch = 0; ch < 2; ++ch)
                heard.insert (heard.end(), audio.getReadPointer (ch),
                              audio.getReadPointer (ch) + audio.getNumSamples());
        }
        return heard;
    }

    long countNonFinite (const std::vector<float>& samples)
    {
        return (long) std::count_if (samples.begin(), samples.end(), [] (float v) { return ! std::isfinite (v); });
    }
}

TEST_F (ProcessorTest, RefusesNonsenseRatesAndBlockSizesKeepingTheLastPreparation)
{
    constexpr double goodRate = 48000.0;
    constexpr int goodBlock = 256;
    constexpr int blocks = 24;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    // What the processor plays at its last usable preparation.
    processor->prepareToPlay (goodRate, goodBlock);
    const auto expected = playHeldNote (*processor, goodBlock, blocks);
    ASSERT_TRUE (tolvane_test::hasSound (expected, goodRate));

    struct Case
    {
        double rate;
        int blockSize;
    };
    // Nonsense, and rates outside the range the engine runs at (well below it, some modules
    // turn the note into NaN).
    const Case cases[] = { { 0.0, goodBlock },
                           { -44100.0, goodBlock },
                           { nan, goodBlock },
                           { inf, goodBlock },
                           { -inf, goodBlock },
                           { -0.0, goodBlock },
                           { 0.5, goodBlock },
                           { 1.0e12, goodBlock },
                           { goodRate, 0 },
                           { goodRate, -512 },
                           { nan, 0 },
                           { -1.0, -1 },
                           { 1.0, goodBlock },
                           { 300.0, goodBlock },
                           { 7999.0, goodBlock },
                           { 1536001.0, goodBlock } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + juce::String (c.rate) + ", block size " + juce::String (c.blockSize));

        // Never prepared at a usable rate: silence, and nothing sized from the host's values.
        {
            MirelAudioProcessor fresh;
            fresh.editorOpened(); // the analysers' FIFOs are made from the preparation
            {
                allocation_test::AllocationCounter counter;
                EXPECT_NO_THROW (fresh.prepareToPlay (c.rate, c.blockSize));
#if TOLVANE_COUNT_ALLOCATIONS
                EXPECT_EQ (counter.allocations(), 0);
#endif
            }
            EXPECT_EQ (fresh.getLatencySamples(), 0);
            const auto heard = playHeldNote (fresh, goodBlock, 8);
            EXPECT_TRUE (std::all_of (heard.begin(), heard.end(), [] (float v) { return v == 0.0f; }));
            fresh.editorClosed();
        }

        // Prepared before: the refused preparation changes nothing of what it plays.
        MirelAudioProcessor prepared;
        prepared.prepareToPlay (goodRate, goodBlock);
        EXPECT_NO_THROW (prepared.prepareToPlay (c.rate, c.blockSize));
        EXPECT_EQ (prepared.getLatencySamples(), 480);
        const auto heard = playHeldNote (prepared, goodBlock, blocks);
        EXPECT_EQ (countNonFinite (heard), 0);
        EXPECT_TRUE (heard == expected);
    }
}

TEST_F (ProcessorTest, ExtremeButUsableRatesAndBlockSizesPlayFinite)
{
    struct Case
    {
        double rate;
        int blockSize;
        int latency;
    };
    // The slowest and fastest rates the engine takes, with the smallest block, a sub-block, and
    // a huge one (the taps do not grow with it).
    const Case cases[] = { { 8000.0, 1, 80 },        { 8000.0, 512, 80 },       { 768000.0, 64, 7680 },
                           { 768000.0, 4096, 7680 }, { 1536000.0, 512, 15360 }, { 44100.0, 1 << 30, 441 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + juce::String (c.rate) + ", block size " + juce::String (c.blockSize));
        MirelAudioProcessor p;
        p.editorOpened();
        EXPECT_NO_THROW (p.prepareToPlay (c.rate, c.blockSize));
        EXPECT_EQ (p.getLatencySamples(), c.latency);
        const int hostBlock = juce::jmin (c.blockSize, 512);
        const auto heard = playHeldNote (p, hostBlock, juce::jmax (16, 4096 / hostBlock));
        EXPECT_EQ (countNonFinite (heard), 0);
        p.editorClosed();
    }
}

TEST_F (ProcessorTest, StateRoundTripCarriesTheCurrentPreset)
{
    juce::MemoryBlock state;
    processor->getStateInformation (state);

    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "stateinformation");
    ASSERT_EQ (xml->getNumChildElements(), 1);
    auto* preset = xml->getChildElement (0);
    EXPECT_EQ (preset->getTagName(), "mirel_preset");

    // A state from another instance replaces the current preset.
    auto* info = preset->getChildByName ("info");
    ASSERT_NE (info, nullptr);
    info->setAttribute ("name", "Deep Sub");
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    processor->setStateInformation (edited.getData(), (int) edited.getSize());
    EXPECT_EQ (processor->getPresetManager()->getCurrentPresetName(), "Deep Sub");

    juce::MemoryBlock again;
    processor->getStateInformation (again);
    auto reread = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
    ASSERT_NE (reread, nullptr);
    EXPECT_TRUE (reread->isEquivalentTo (xml.get(), false));

    // Null data and garbage leave it alone.
    processor->setStateInformation (nullptr, 100);
    const char garbage[] = "not a state";
    processor->setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_EQ (processor->getPresetManager()->getCurrentPresetName(), "Deep Sub");
}

TEST_F (ProcessorTest, AnswersTheNksVendorCalls)
{
    auto call = [&] (const char* vendor, int code, juce::pointer_sized_int value, void* ptr)
    {
        const auto index = (juce::int32) (((juce::uint32) (juce::uint8) vendor[0] << 24)
                                          | ((juce::uint32) (juce::uint8) vendor[1] << 16) | (juce::uint32) code);
        return processor->handleVstManufacturerSpecific (index, value, ptr, 0.0f);
    };

    struct IntCase
    {
        const char* vendor;
        int code;
        bool withData;
        juce::pointer_sized_int result;
        juce::int64 written;
    };
    const IntCase intCases[] = {
        { "NI", 12, true, 1, 3 },   { "NI", 12, false, 0, -7 }, { "NI", 13, true, 1, 0 },
        { "NI", 13, false, 0, -7 }, { "NI", 32, true, 1, 1 },   { "NI", 32, false, 0, -7 },
        { "NI", 28, true, 0, -7 },  { "NI", 99, true, 0, -7 },  { "NJ", 12, true, 0, -7 },
    };
    for (const auto& c : intCases)
    {
        juce::int64 data = -7;
        if (c.code == 12 || c.code == 13)
            data = (juce::int64) 0xffffffff00000000LL | (juce::uint32) -7; // only 32 bits get written
        const auto result = call (c.vendor, c.code, 0, c.withData ? &data : nullptr);
        EXPECT_EQ (result, c.result) << c.vendor << " " << c.code;
        if (c.code == 12 || c.code == 13)
            EXPECT_EQ ((juce::int32) data, (juce::int32) c.written) << c.vendor << " " << c.code;
        else
            EXPECT_EQ (data, c.written) << c.vendor << " " << c.code;
    }

    struct RecordCase
    {
        int code;
        bool withData;
        juce::pointer_sized_int result;
        juce::int64 size;
        char flag;
    };
    const RecordCase recordCases[] = {
        { 12, true, 1, 4, 0 },   { 13, true, 1, 4, 1 },  { 32, true, 1, 8, 1 },
        { 13, false, 1, -1, 9 }, { 28, true, 0, -1, 9 }, { 77, true, 0, -1, 9 },
    };
    for (const auto& c : recordCases)
    {
        char record[9];
        const juce::int64 initialSize = -1;
        std::memcpy (record, &initialSize, 8);
        record[8] = 9;
        EXPECT_EQ (call ("Ni", c.code, 0, c.withData ? record : nullptr), c.result) << c.code;
        juce::int64 size;
        std::memcpy (&size, record, 8);
        EXPECT_EQ (size, c.size) << c.code;
        EXPECT_EQ (record[8], c.flag) << c.code;
    }

    // Messages from the host are taken, and nothing reaches the host's standard output.
    struct MessageCase
    {
        int code;
        juce::pointer_sized_int value;
        juce::int64 data;
        bool withData;
        juce::pointer_sized_int result;
    };
    const MessageCase messageCases[] = {
        { 13, 4, 2, true, 1 }, { 13, 4, 1, true, 1 },  { 13, 4, 5, true, 1 },
        { 13, 8, 2, true, 0 }, { 13, 4, 2, false, 0 }, { 32, 8, 1234567890123LL, true, 1 },
        { 32, 4, 1, true, 0 }, { 12, 4, 1, true, 0 },
    };
    for (const auto& c : messageCases)
    {
        juce::int64 data = c.data;
        testing::internal::CaptureStdout();
        EXPECT_EQ (call ("ni", c.code, c.value, c.withData ? &data : nullptr), c.result) << c.code;
        EXPECT_EQ (testing::internal::GetCapturedStdout(), "") << c.code;
        EXPECT_EQ (data, c.data) << c.code;
    }
}

// The analysers hear the taps only while an editor is open.
TEST_F (ProcessorTest, FeedsTheSpectrumOnlyWhileAnEditorIsOpen)
{
    ASSERT_TRUE (processor->isSpectrumEnabled());
    processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;

    // A held note: silence would give the spectrum nothing new to show.
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
    // Blocks until the display worker has published a spectrum, or until the (scaled) time is up.
    auto playUntilUpdatedOr = [&] (int milliseconds)
    {
        const auto end = tolvane_test::deadlineIn (milliseconds);
        while (juce::Time::getMillisecondCounter() < end)
        {
            process (audio, midi);
            midi.clear();
            juce::Thread::sleep (5);
            if (processor->checkAndClearSpectrumUpdate())
                return true;
        }
        return false;
    };

    EXPECT_FALSE (playUntilUpdatedOr (200));

    attachTolvaneEditor (*processor);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (playUntilUpdatedOr (10000));

    juce::Path path;
    processor->createSpectrumPath (path, { 0, 0, 300, 100 }, 20.0f, 7);
    EXPECT_FALSE (path.isEmpty());

    processor->editorBeingDeleted (editor.get());
    editor.reset();
    processor->releaseResources();
}

// A host that makes and destroys its instances on a thread of its own holds the message
// manager's lock meanwhile, while the message thread runs what the instances post: a new
// instance posts its settings' and parameters' updates, and automation from the host's thread
// leaves updates on their way as it goes. Nothing meets (ThreadSanitizer runs this suite).
TEST (ProcessorThreads, MadeAndDestroyedOnAHostThreadUnderTheMessageManagerLock)
{
    std::atomic<bool> done { false };
    std::thread host (
        [&done]
        {
        for (int round = 0; round < 4; ++round)
        {
            std::unique_ptr<MirelAudioProcessor> instance;
            {
                const juce::MessageManagerLock lock;
                instance = std::make_unique<MirelAudioProcessor>();
            }
            instance->getParameters()[KST_ParameterIndex::output1Level]->setValueNotifyingHost (0.25f * (float) round);
            {
                const juce::MessageManagerLock lock;
                instance.reset();
            }
        }
        done = true;
    });
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&done] { return done.load(); }, 20000));
    // The host's thread takes the lock from this one, which runs the messages until it ends.
    while (! done.load())
        tolvane_test::runMessageLoopFor (10);
    host.join();
}
