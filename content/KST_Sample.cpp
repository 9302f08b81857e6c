#include "content/KST_Sample.h"

#include <algorithm>
#include <limits>

KST_Sample::KST_Sample (const juce::String& name, juce::AudioFormatReader& reader, double maxSeconds,
                        const juce::String& path)
    : fileName (name)
{
    sampleRate = reader.sampleRate;
    record.name = name;
    record.local_path = path;

    if (! (sampleRate > 0.0) || reader.lengthInSamples <= 0 || reader.numChannels == 0)
        return;

    // Both limits are taken in 64 bits first so that a malformed header cannot overflow the
    // frame count; four frames of headroom stay below the int range.
    constexpr double largest = (double) (std::numeric_limits<int>::max() - 4);
    const double byTime = std::trunc (juce::jlimit (0.0, largest, sampleRate * maxSeconds));
    const double byFile = (double) std::min<juce::int64> (reader.lengthInSamples, (juce::int64) largest);
    length = (int) juce::jmin (byTime, byFile);

    const int channels = (int) juce::jmin (2u, reader.numChannels);
    audio = std::make_unique<juce::AudioBuffer<float>> (channels, length + 4);
    // Frames past the end of the file come out as zeros.
    reader.read (audio.get(), 0, length + 4, 0, true, true);
}

KST_Sample::~KST_Sample() = default;

void KST_AudioAnalyzer::findZeroCrossings (KST_Sample& sample)
{
    if (sample.audio == nullptr)
        return;

    const int frames = sample.audio->getNumSamples();
    const float* x = sample.audio->getReadPointer (0);

    for (int i = 0; i < frames - 2; ++i)
    {
        int rising = -1;
        if (x[i] < 0.0f && x[i + 1] >= 0.0f)
            rising = 1;
        else if (x[i] >= 0.0f && x[i + 1] < 0.0f)
            rising = 0;

        if (rising < 0)
            continue;

        auto* crossing = new ZeroCrossing { (float) i, (float) i / (float) frames, rising };
        sample.zeroCrossings.add (crossing);
        sample.zeroCrossingPositions.push_back (crossing->relativePosition);
    }
}
