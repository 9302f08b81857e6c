#pragma once

#include "TestHelpers.h"
#include "test_content_fixtures.h"

#include "content/KST_AudioFileRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace recorder_test
{
    // The recorder's announcements as the editor receives them, on the message thread.
    struct AnnouncementLog final : KST_MessageListener
    {
        void messageReceived (KST_Message* m) override
        {
            types.push_back (m->type);
            if (m->type == KST_MessageTypes::recordingFinished)
                finishedPaths.add (m->payload[0].toString());
        }

        bool contains (int type) const { return std::find (types.begin(), types.end(), type) != types.end(); }

        std::vector<int> types;
        juce::StringArray finishedPaths;
    };

    // A stereo test signal that differs per sample and per channel; sample i of the whole
    // stream, so consecutive blocks continue it.
    inline float signalAt (int channel, int i)
    {
        return (float) (((i * 37 + channel * 91) % 255) - 127) / 128.0f;
    }

    // A recorder without engine or preset manager in a fresh main folder; the voice messages
    // are delivered by the test the way the level manager delivers them.
    struct RecorderFixture : ::testing::Test
    {
        void SetUp() override
        {
            recorder = std::make_unique<KST_AudioFileRender> (nullptr, nullptr);
            recorder->addListener (&log, true);
        }

        void TearDown() override
        {
            recorder->removeListener (&log);
            recorder.reset();
        }

        juce::File recordings() const { return main.folder.getChildFile ("Recordings"); }

        juce::Array<juce::File> recordedFiles() const
        {
            return recordings().findChildFiles (juce::File::findFiles, false, "*");
        }

        void voiceStarted (int note)
        {
            KST_Message m (KST_MessageTypes::voiceStarted);
            m.payload[0] = note;
            recorder->messageReceived (&m);
        }

        void voiceStopped()
        {
            KST_Message m (KST_MessageTypes::voiceStopped);
            recorder->messageReceived (&m);
        }

        // Feeds numSamples of the test signal through writeBlock; while the recorder takes
        // them they are appended to expected.
        void feed (int numSamples, int numChannels = 2)
        {
            block.setSize (2, numSamples, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    block.setSample (ch, i, signalAt (ch, streamPosition + i));
            streamPosition += numSamples;

            recorder->writeBlock (block.getArrayOfReadPointers(), numChannels, numSamples);
        }

        bool waitFor (int type, int timeoutMs = 5000)
        {
            return tolvane_test::runMessageLoopUntil ([&] { return log.contains (type); }, timeoutMs);
        }

        // Arms, plays one block of the note and waits until the finished file is announced.
        void recordOneBlockNote (const juce::String& preset, int note, int numChannels = 2)
        {
            const auto finishedBefore = log.finishedPaths.size();
            recorder->toggleArmed (preset);
            voiceStarted (note);
            feed (64, numChannels);
            voiceStopped();
            ASSERT_TRUE (
                tolvane_test::runMessageLoopUntil ([&] { return log.finishedPaths.size() > finishedBefore; }, 5000));
        }

        content_test::ScopedMainFolder main;
        AnnouncementLog log;
        std::unique_ptr<KST_AudioFileRender> recorder;
        juce::AudioBuffer<float> block;
        int streamPosition = 0;
    };

    struct WavContents
    {
        bool valid = false;
        int numChannels = 0;
        unsigned int bitsPerSample = 0;
        bool usesFloatingPointData = true;
        double sampleRate = 0.0;
        juce::AudioBuffer<float> samples;
    };

    inline WavContents readWav (const juce::File& file)
    {
        WavContents result;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return result;

        result.valid = true;
        result.numChannels = (int) reader->numChannels;
        result.bitsPerSample = reader->bitsPerSample;
        result.usesFloatingPointData = reader->usesFloatingPointData;
        result.sampleRate = reader->sampleRate;
        result.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&result.samples, 0, (int) reader->lengthInSamples, 0, true, true);
        return result;
    }

    // One step of 24-bit quantisation, with room for rounding.
    constexpr float quantisationTolerance = 1.5f / 8388607.0f;

    // Writes an open mark beside a take, naming what the mark names.
    inline bool writeOpenMark (const juce::File& take, const KST_AudioFileRender::OpenMark& mark)
    {
        const auto text = KST_AudioFileRender::makeOpenMarkText (mark);
        return KST_AudioFileRender::getOpenMark (take).replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // Puts the recorder's open mark beside a file, as a recorder of an earlier version that was
    // killed while it had the file open leaves it: a mark of the first form, which names the
    // file by its numbers alone (one of the second form names its take by a token, which the
    // files these tests make do not hold).
    inline bool markAsOpen (const juce::File& take)
    {
        struct stat info;
        if (::stat (take.getFullPathName().toRawUTF8(), &info) != 0)
            return false;
        KST_AudioFileRender::OpenMark mark;
        mark.device = (juce::uint64) info.st_dev;
        mark.inode = (juce::uint64) info.st_ino;
        return writeOpenMark (take, mark);
    }
}
