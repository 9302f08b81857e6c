// How long a note takes to be heard: the delay from a note-on to the first sample of the
// processor's output above a small threshold, through each sound source on its own.
#include "SoundCheck.h"
#include "content/KST_PersistentStore.h"
#include "test_content_fixtures.h"
#include "test_voice_fixture.h"

#include <cmath>
#include <iostream>

using voice_test::VoiceFixture;

namespace
{
    // Parameter rows of the mixer's three channel levels: sampler, oscillator, sub oscillator.
    constexpr int samplerLevelRow = KST_ParameterIndex::mixer1LevelCh1,
                  oscillatorLevelRow = KST_ParameterIndex::mixer1LevelCh2,
                  subLevelRow = KST_ParameterIndex::mixer1LevelCh3;
    constexpr int subPhaseResetRow = KST_ParameterIndex::umbraOscillator1PhaseResetOn,
                  oscillatorPhaseResetRow = KST_ParameterIndex::analogOscillator1PhaseResetOn;

    enum class Path
    {
        none,
        oscillator,
        sub,
        sampler
    };

    const char* nameOf (Path path)
    {
        switch (path)
        {
            case Path::oscillator: return "oscillator";
            case Path::sub: return "sub oscillator";
            case Path::sampler: return "sampler";
            case Path::none: return "none";
        }
        return "";
    }
}

struct NoteOnsetTest : VoiceFixture
{
    // Each render makes its own processor, inside this test's main folder.
    void SetUp() override {}

    // A second of a 110 Hz sine at half scale, stored with the note 45, in the library.
    void addLibrarySample()
    {
        const auto folder = main.folder.getChildFile ("Samples/Imported");
        folder.createDirectory();
        const auto file = folder.getChildFile ("Onset.wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            juce::AudioBuffer<float> audio (1, 44100);
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (0, i,
                                 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 110.0 * i / 44100.0));
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
        }
        SampleRecord r;
        r.uuid = "onset";
        r.name = file.getFileName();
        r.local_path = "/Imported/" + file.getFileName();
        r.midiNote = "45";
        r.detectedPitch = 110.0;
        ASSERT_TRUE (KST_PersistentStore::getInstance()->addSampleRecord (r));
    }

    // The mixer levels of the other sources all the way down (0 dB for the one measured); both
    // oscillators restart their phase on a note, so that where the wave crosses the threshold
    // does not depend on where a free-running phase happened to be.
    void isolate (Path path)
    {
        const auto set = [this] (int row, float value) { processor->getParameterAt (row)->setValue (value); };
        set (samplerLevelRow, path == Path::sampler ? 0.78f : 0.0f);
        set (oscillatorLevelRow, path == Path::oscillator ? 0.78f : 0.0f);
        set (subLevelRow, path == Path::sub ? 0.78f : 0.0f);
        set (subPhaseResetRow, 1.0f);
        set (oscillatorPhaseResetRow, 1.0f);
    }

    // Renders the note from a silent start; the note-on lies inside a host block, after a
    // first block that takes the processor's fade-in. Returns the output of channel 0.
    std::vector<float> renderNote (double rate, Path path, int noteOnAt, bool withSample)
    {
        create (rate, hostBlock);
        if (withSample)
        {
            EXPECT_TRUE (engine().loadSampleByUuid ("onset", -1, false));
        }
        isolate (path);
        // Prepared again, so that the mixer starts at the new levels instead of gliding there.
        processor->prepareToPlay (rate, hostBlock);

        const int total = noteOnAt + (int) (0.5 * rate);
        std::vector<float> out;
        juce::AudioBuffer<float> audio (2, hostBlock);
        for (int start = 0; start < total; start += hostBlock)
        {
            juce::MidiBuffer midi;
            if (noteOnAt >= start && noteOnAt < start + hostBlock)
                midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), noteOnAt - start);
            audio.clear();
            processHostBlock (audio, midi);
            out.insert (out.end(), audio.getReadPointer (0), audio.getReadPointer (0) + hostBlock);
        }
        return out;
    }

    // Samples from the note-on to the first output sample above the threshold (-60 dBFS);
    // -2 when a sample before the note-on is above it already, noOnset when none is.
    static int onsetDelay (const std::vector<float>& out, int noteOnAt)
    {
        for (int i = 0; i < (int) out.size(); ++i)
            if (std::abs (out[(size_t) i]) > threshold)
                return i < noteOnAt ? -2 : i - noteOnAt;
        return noOnset;
    }

    static constexpr float threshold = 1.0e-3f;
    static constexpr int noOnset = -1;
    static constexpr int hostBlock = 256;
    content_test::ScopedMainFolder main;
};

// Each source alone (the mixer levels of the other two all the way down), a note at two
// positions inside a host block, at two rates. The onset lies after the note-on and, give or
// take the millisecond it may take to rise to the threshold, within the latency that the
// processor reports; it does not depend on where in the block the note falls, and lasts as
// long at either rate. The measured delays are printed beside the reported latency.
TEST_F (NoteOnsetTest, EachSourceSoundsWithinTheReportedLatency)
{
    addLibrarySample();
    for (auto path : { Path::oscillator, Path::sub, Path::sampler })
    {
        // The sub oscillator takes its pitch once per 64-sample sub-block, so where the note
        // falls in a sub-block moves its rise by a few samples.
        const int placeTolerance = path == Path::sub ? 16 : 1;
        double firstRateMs = -1.0;
        for (double rate : { 44100.0, 48000.0 })
        {
            const auto name = juce::String (nameOf (path)) + " at " + juce::String (rate, 0) + " Hz";
            int firstDelay = -1;
            for (int noteOnAt : { 3 * hostBlock + 37, 4 * hostBlock + 200 })
            {
                const auto rendered = renderNote (rate, path, noteOnAt, path == Path::sampler);
                // A source that only rounds above the threshold is not heard.
                EXPECT_TRUE (tolvane_test::hasSound (rendered, rate)) << name;
                const int delay = onsetDelay (rendered, noteOnAt);
                const int latency = processor->getLatencySamples();
                ASSERT_GE (delay, 0) << name << ": no onset, or sound before the note";
                EXPECT_LE (delay, latency + (int) (0.001 * rate)) << name;
                if (firstDelay < 0)
                {
                    firstDelay = delay;
                    const double ms = 1000.0 * delay / rate;
                    const auto text = juce::String (delay) + " samples (" + juce::String (ms, 2)
                                      + " ms), reported latency " + juce::String (latency) + " samples";
                    std::cout << "note onset, " << name << ": " << text << "\n";
                    RecordProperty (("onset " + name).toStdString(), text.toStdString());

                    if (firstRateMs < 0.0)
                        firstRateMs = ms;
                    else
                        EXPECT_NEAR (ms, firstRateMs, 0.1) << name << ": the delay in time depends on the rate";
                }
                else
                {
                    EXPECT_NEAR (delay, firstDelay, placeTolerance)
                        << name << ": the delay depends on the note's place in the block";
                }
            }
        }
    }
}

// The isolation holds: with every source off, or on the sampler path with no sample loaded,
// a note is not heard at all, so each onset above comes from its own source.
TEST_F (NoteOnsetTest, WithoutItsSourceANoteIsNotHeard)
{
    const int noteOnAt = 3 * hostBlock + 37;
    EXPECT_EQ (onsetDelay (renderNote (44100.0, Path::none, noteOnAt, false), noteOnAt), noOnset) << "every source off";
    EXPECT_EQ (onsetDelay (renderNote (44100.0, Path::sampler, noteOnAt, false), noteOnAt), noOnset)
        << "no sample loaded";
}
