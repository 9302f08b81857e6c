// A sample in memory: how much of an audio file it keeps, and its zero crossings.
#include "test_dsp_sampler_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using sampler_test::MemoryReader;

namespace
{
    // A value per frame and channel that survives 24-bit storage exactly.
    float frameValue (int channel, juce::int64 frame)
    {
        // Values step by 7 per frame and 3 per channel, wrap modulo 2001 and lie between -1000 and
        // 1000 over 2048, so each is a multiple of 1/2048 below 0.49 in magnitude; frame 0 of
        // channel 0 gives -1000/2048.
        return (float) ((frame * 7 + channel * 3) % 2001 - 1000) / 2048.0f;
    }

    juce::File testFolder()
    {
        // Files go under the folder named by the TOLVANE_INSTALLDIR environment variable and are
        // reused by name from case to case.
        auto folder = juce::File (std::getenv ("TOLVANE_INSTALLDIR")).getChildFile ("loaded-sample-tests");
        folder.createDirectory();
        return folder;
    }

    // Writes frames x channels of frameValue with the given format and opens a reader on it.
    std::unique_ptr<juce::AudioFormatReader> writeAndOpen (juce::AudioFormat& format, const juce::String& name,
                                                           double rate, int channels, juce::int64 frames, int bits)
    {
        const auto file = testFolder().getChildFile (name);
        // A JUCE FileOutputStream on an existing file writes after its end, so the old file is
        // removed first.
        file.deleteFile();
        {
            // The inner block destroys the writer, which finishes the file before the reader opens
            // it; a format that can't write these settings gives a null reader.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, bits, {}, 0));
            if (writer == nullptr)
                return {};

            juce::AudioBuffer<float> block (channels, 4096);
            // Frames go out in blocks of 4096, with the last block cut to what remains; for
            // example, 22050 frames give five full blocks and one of 1570.
            for (juce::int64 done = 0; done < frames; done += 4096)
            {
                const int n = (int) std::min<juce::int64> (4096, frames - done);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        block.setSample (c, i, frameValue (c, done + i));
                writer->writeFromAudioSampleBuffer (block, 0, n);
            }
        }
        return std::unique_ptr<juce::AudioFormatReader> (
            format.createReaderFor (new juce::FileInputStream (file), true));
    }

    std::unique_ptr<KST_Sample> fromFrames (std::vector<float> frames)
    {
        // Four frames in use at 8 Hz and half a second: the audio holds all eight.
        MemoryReader reader ({ std::move (frames) }, 8.0);
        return std::make_unique<KST_Sample> ("x.wav", reader, 0.5, "/Imported/x.wav");
    }
}

// A 30-second file at 48000 Hz is cut to 20 seconds, or 960000 frames, and its four extra frames
// are read from the file past that point; a 1-second file keeps all 44100 frames, and its four
// extra frames are zero.
TEST (SampleLoaded, KeepsAtMostTwentySecondsPlusFourFramesOfTheFile)
{
    juce::WavAudioFormat wav;
    struct Case
    {
        double rate;
        double seconds;
        int expectedLength;
        bool tailFromFile;
    };
    const Case cases[] = { { 48000.0, 30.0, 960000, true }, { 44100.0, 1.0, 44100, false } };

    for (const auto& c : cases)
    {
        auto reader = writeAndOpen (wav, "long.wav", c.rate, 1, (juce::int64) (c.rate * c.seconds), 24);
        ASSERT_NE (reader, nullptr);
        // 20.0 is the limit in seconds given to the sample.
        KST_Sample sample ("long.wav", *reader, 20.0, "/Imported/long.wav");

        EXPECT_EQ (sample.length, c.expectedLength);
        ASSERT_NE (sample.audio, nullptr);
        // The audio buffer holds four frames more than length: 960004 and 44104 here.
        ASSERT_EQ (sample.audio->getNumSamples(), c.expectedLength + 4);
        EXPECT_EQ (sample.sampleRate, c.rate);

        // The values are compared exactly, which the 24-bit writes allow.
        for (int k : { 0, 1, c.expectedLength - 1 })
            EXPECT_EQ (sample.audio->getSample (0, k), frameValue (0, k)) << k;
        for (int k = c.expectedLength; k < c.expectedLength + 4; ++k)
            EXPECT_EQ (sample.audio->getSample (0, k), c.tailFromFile ? frameValue (0, k) : 0.0f) << k;
    }
}

TEST (SampleLoaded, KeepsAtMostTwoChannels)
{
    juce::WavAudioFormat wav;
    struct Case
    {
        int fileChannels;
        int kept;
    };
    // Mono and stereo are kept whole; six channels are cut to two.
    const Case cases[] = { { 1, 1 }, { 2, 2 }, { 6, 2 } };

    for (const auto& c : cases)
    {
        auto reader = writeAndOpen (wav, "channels.wav", 44100.0, c.fileChannels, 1000, 24);
        ASSERT_NE (reader, nullptr);
        KST_Sample sample ("channels.wav", *reader, 20.0, "/Imported/channels.wav");
        ASSERT_NE (sample.audio, nullptr);
        EXPECT_EQ (sample.audio->getNumChannels(), c.kept) << c.fileChannels;
        for (int ch = 0; ch < c.kept; ++ch)
            EXPECT_EQ (sample.audio->getSample (ch, 500), frameValue (ch, 500)) << c.fileChannels;
    }
}

TEST (SampleLoaded, ReadsEveryFormatTheLibraryImports)
{
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    struct Case
    {
        juce::AudioFormat* format;
        const char* name;
        int bits;
        bool exact;
    };
    // AIFF and FLAC at 24 bits return exact values; Ogg Vorbis is lossy, so only its length and
    // channel count are checked.
    const Case cases[] = { { &aiff, "s.aiff", 24, true }, { &flac, "s.flac", 24, true }, { &ogg, "s.ogg", 16, false } };

    for (const auto& c : cases)
    {
        auto reader = writeAndOpen (*c.format, c.name, 44100.0, 2, 22050, c.bits);
        ASSERT_NE (reader, nullptr) << c.name;
        KST_Sample sample (c.name, *reader, 20.0, juce::String ("/Imported/") + c.name);
        // 22050 frames at 44100 Hz is half a second, well under the 20-second limit, so the length
        // equals the file's.
        EXPECT_EQ (sample.length, 22050) << c.name;
        ASSERT_NE (sample.audio, nullptr);
        EXPECT_EQ (sample.audio->getNumChannels(), 2) << c.name;
        if (c.exact)
        {
            EXPECT_EQ (sample.audio->getSample (1, 1234), frameValue (1, 1234)) << c.name;
        }
    }
}

TEST (SampleLoaded, StartsWithARecordNamingTheFile)
{
    // Eight zero frames at 8 Hz with a half-second limit give a length of four, and the audio
    // holds all eight; the record is named after the file and has no uuid yet.
    auto sample = fromFrames (std::vector<float> (8, 0.0f));
    EXPECT_EQ (sample->fileName, "x.wav");
    EXPECT_EQ (sample->record.name, "x.wav");
    EXPECT_EQ (sample->record.local_path, "/Imported/x.wav");
    EXPECT_EQ (sample->record.primaryTag, "Imported");
    EXPECT_TRUE (sample->record.uuid.isEmpty());
    EXPECT_FALSE (sample->pitchNotFound);
    EXPECT_EQ (sample->length, 4);
    EXPECT_EQ (sample->audio->getNumSamples(), 8);
}

TEST (SampleLoaded, AFileWithoutFramesOrRateGivesASampleWithoutAudio)
{
    struct Case
    {
        std::vector<float> frames;
        double rate;
    };
    // One case has no frames and the other a zero sample rate; both leave the audio null and the
    // length zero, and a scan on them adds no crossings.
    const Case cases[] = { { {}, 44100.0 }, { { 0.5f, 0.5f }, 0.0 } };

    for (const auto& c : cases)
    {
        MemoryReader reader ({ c.frames }, c.rate);
        KST_Sample sample ("empty.wav", reader, 20.0, "/Imported/empty.wav");
        EXPECT_EQ (sample.audio, nullptr);
        EXPECT_EQ (sample.length, 0);

        KST_AudioAnalyzer().findZeroCrossings (sample);
        EXPECT_EQ (sample.zeroCrossings.size(), 0);
    }
}

TEST (SampleLoaded, ZeroCrossingsOfTheFirstChannel)
{
    const float nan = std::nanf ("");
    struct Crossing
    {
        float position, relative;
        int rising;
    };
    struct Case
    {
        const char* name;
        std::vector<float> frames;
        std::vector<Crossing> expected;
    };
    // A crossing is counted at frame i when one of frames i and i+1 is below zero and the other is
    // zero or above, and it is rising when frame i is the negative one. Zero then positive is no
    // crossing, and NaN is neither, so it makes none. relative is the position over the eight
    // frames the audio holds, e.g. 5 / 8 = 0.625, and the pairs examined run from frames 0 and 1
    // to frames 5 and 6.
    const Case cases[] = {
        { "rising and falling",
          { -0.5f, 0.0f, 0.5f, -0.2f, -0.1f, -0.1f, -0.1f, -0.1f },
          { { 0, 0.0f, 1 }, { 2, 0.25f, 0 } } },
        { "zero then negative, negative then zero",
          { 0.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f },
          { { 0, 0.0f, 0 }, { 1, 0.125f, 1 } } },
        { "NaN makes no crossing", { nan, -1.0f, nan, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }, {} },
        { "last pair examined is frames 5 and 6", { 1, 1, 1, 1, 1, 1, -1, -1 }, { { 5, 0.625f, 0 } } },
        { "frames 6 and 7 are not examined", { 1, 1, 1, 1, 1, 1, 1, -1 }, {} },
    };

    for (const auto& c : cases)
    {
        auto sample = fromFrames (c.frames);
        KST_AudioAnalyzer().findZeroCrossings (*sample);

        // The crossing list and the position list must be the same length, with one relative
        // position per crossing in the same order.
        ASSERT_EQ (sample->zeroCrossings.size(), (int) c.expected.size()) << c.name;
        ASSERT_EQ (sample->zeroCrossingPositions.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            const auto* found = sample->zeroCrossings[(int) i];
            EXPECT_EQ (found->position, c.expected[i].position) << c.name;
            EXPECT_EQ (found->relativePosition, c.expected[i].relative) << c.name;
            EXPECT_EQ (found->rising, c.expected[i].rising) << c.name;
            EXPECT_EQ (sample->zeroCrossingPositions[i], c.expected[i].relative) << c.name;
        }
    }
}

TEST (SampleLoaded, EachScanAppendsToTheLists)
{
    // Scanning twice without clearing puts the same two crossings in both lists twice, in scan
    // order.
    auto sample = fromFrames ({ -0.5f, 0.0f, 0.5f, -0.2f, -0.1f, -0.1f, -0.1f, -0.1f });
    KST_AudioAnalyzer analyzer;
    analyzer.findZeroCrossings (*sample);
    analyzer.findZeroCrossings (*sample);

    EXPECT_EQ (sample->zeroCrossings.size(), 4);
    EXPECT_EQ (sample->zeroCrossingPositions, (std::vector<float> { 0.0f, 0.25f, 0.0f, 0.25f }));
}
