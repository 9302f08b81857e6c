// The sample pitch detector and the real FFT under it.
#include <gtest/gtest.h>

#include "content/KST_PitchDetector.h"
#include "content/KST_RealFft.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
    constexpr double twoPi = 6.283185307179586;

    enum class Wave
    {
        sine,
        saw,
        bass
    };

    const char* waveName (Wave w)
    {
        return w == Wave::sine ? "sine" : w == Wave::saw ? "saw" : "bass";
    }

    // One second (or `seconds`) of a tone. The saw is additive and band-limited, so it holds no
    // aliases that would blur its period. The bass tone has a strong second harmonic, a few
    // weaker ones at fixed odd phases and a plucked decay, as an imported bass note would.
    std::vector<float> tone (Wave wave, double frequency, double rate, double seconds = 1.0, float amplitude = 0.5f)
    {
        std::vector<float> out ((size_t) (seconds * rate), 0.0f);
        const int harmonics = wave == Wave::sine ? 1 : wave == Wave::bass ? 6 : (int) (0.5 * rate / frequency);
        static const double bassLevels[] = { 1.0, 0.7, 0.4, 0.25, 0.15, 0.1 };
        static const double bassPhases[] = { 0.0, 1.1, 2.3, 0.4, 4.0, 5.2 };

        for (int h = 1; h <= harmonics; ++h)
        {
            const double level = wave == Wave::saw ? 0.6 / h : wave == Wave::bass ? 0.45 * bassLevels[h - 1] : 1.0;
            const double phase = wave == Wave::bass ? bassPhases[h - 1] : 0.0;
            // A rotating phasor instead of a sine per sample keeps the many-harmonic saws quick.
            const double step = twoPi * frequency * h / rate;
            const double stepCos = std::cos (step), stepSin = std::sin (step);
            double re = std::cos (phase), im = std::sin (phase);
            for (size_t i = 0; i < out.size(); ++i)
            {
                out[i] += (float) (amplitude * level * im);
                const double next = re * stepCos - im * stepSin;
                im = re * stepSin + im * stepCos;
                re = next;
            }
        }

        if (wave == Wave::bass)
            for (size_t i = 0; i < out.size(); ++i)
                out[i] *= (float) std::exp (-(double) i / (0.6 * rate));

        return out;
    }

    std::vector<float> noise (size_t count, float amplitude, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        std::vector<float> out (count);
        for (auto& s : out)
            s = dist (rng);
        return out;
    }

    float detect (const std::vector<float>& samples, int rate)
    {
        PitchDetector detector (rate, samples.size());
        return detector.detectPitch (samples.data());
    }

    float centsBetween (float measured, double expected)
    {
        return (float) (1200.0 * std::log2 ((double) measured / expected));
    }
} // namespace

//==============================================================================
// The real FFT layer: bin layout, scaling and the round trip the detector relies on.

TEST (RealFft, ForwardThenInverseGivesTheInputBack)
{
    for (size_t size : { 2u, 8u, 1024u, 32768u })
    {
        SCOPED_TRACE (size);
        KST_RealFft fft;
        ASSERT_TRUE (fft.init (size));
        ASSERT_EQ (fft.getSize(), size);

        const auto input = noise (size, 1.0f, 7);
        std::vector<float> re (KST_RealFft::complexSize (size)), im (re.size()), back (size, 99.0f);
        fft.fft (input.data(), re.data(), im.data());
        fft.ifft (back.data(), re.data(), im.data());

        for (size_t i = 0; i < size; ++i)
            ASSERT_NEAR (back[i], input[i], 2.0e-5f) << "sample " << i;
    }
}

TEST (RealFft, CosineAndSineAtBinKLandInBinKOnly)
{
    struct Case
    {
        size_t size;
        size_t bin;
    };
    const Case cases[] = {
        { 16, 0 }, { 16, 1 }, { 16, 8 }, { 1024, 5 }, { 1024, 511 }, { 32768, 100 }, { 32768, 16384 }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "size " << c.size << ", bin " << c.bin);
        KST_RealFft fft;
        ASSERT_TRUE (fft.init (c.size));

        const size_t bins = KST_RealFft::complexSize (c.size);
        ASSERT_EQ (bins, c.size / 2 + 1);

        std::vector<float> cosine (c.size), sine (c.size);
        for (size_t i = 0; i < c.size; ++i)
        {
            const double phase = twoPi * (double) c.bin * (double) i / (double) c.size;
            cosine[i] = (float) std::cos (phase);
            sine[i] = (float) std::sin (phase);
        }

        // Unscaled forward transform: a unit cosine at an inner bin gives n/2 there, at the
        // edge bins (DC, Nyquist) n; a unit sine gives -n/2 in the imaginary part.
        const bool edge = c.bin == 0 || c.bin == c.size / 2;
        const float expected = edge ? (float) c.size : (float) c.size / 2.0f;
        const float tolerance = 1.0e-4f * (float) c.size;

        std::vector<float> re (bins, 99.0f), im (bins, 99.0f);
        fft.fft (cosine.data(), re.data(), im.data());
        for (size_t k = 0; k < bins; ++k)
        {
            EXPECT_NEAR (re[k], k == c.bin ? expected : 0.0f, tolerance) << "bin " << k;
            EXPECT_NEAR (im[k], 0.0f, tolerance) << "bin " << k;
        }

        if (! edge)
        {
            fft.fft (sine.data(), re.data(), im.data());
            for (size_t k = 0; k < bins; ++k)
            {
                EXPECT_NEAR (re[k], 0.0f, tolerance) << "bin " << k;
                EXPECT_NEAR (im[k], k == c.bin ? -expected : 0.0f, tolerance) << "bin " << k;
            }
        }
    }
}

TEST (RealFft, InverseOfOneBinIsACosineScaledByOneOverN)
{
    const size_t size = 64, bin = 3;
    KST_RealFft fft;
    ASSERT_TRUE (fft.init (size));

    std::vector<float> re (KST_RealFft::complexSize (size), 0.0f), im (re.size(), 0.0f), out (size);
    re[bin] = 1.0f;
    // Imaginary parts at DC and Nyquist do not exist for a real signal and must not leak in.
    im[0] = 5.0f;
    im[size / 2] = 5.0f;
    fft.ifft (out.data(), re.data(), im.data());

    for (size_t i = 0; i < size; ++i)
        ASSERT_NEAR (out[i], 2.0 / (double) size * std::cos (twoPi * (double) bin * (double) i / (double) size), 1.0e-6)
            << "sample " << i;
}

TEST (RealFft, RejectsSizesThatAreNotPowersOfTwo)
{
    for (size_t size : { 0u, 1u, 3u, 1000u, 32769u })
    {
        SCOPED_TRACE (size);
        KST_RealFft fft;
        EXPECT_FALSE (fft.init (size));
        EXPECT_EQ (fft.getSize(), 0u);

        // An unprepared transform leaves its outputs alone instead of reading past them.
        std::vector<float> data (4, 1.0f), re (3, 7.0f), im (3, 7.0f);
        fft.fft (data.data(), re.data(), im.data());
        fft.ifft (data.data(), re.data(), im.data());
        EXPECT_EQ (re, std::vector<float> (3, 7.0f));
        EXPECT_EQ (data, std::vector<float> (4, 1.0f));
    }

    // A failed re-preparation drops the previous size rather than keeping stale tables.
    KST_RealFft fft;
    ASSERT_TRUE (fft.init (16));
    EXPECT_FALSE (fft.init (12));
    EXPECT_EQ (fft.getSize(), 0u);
}

//==============================================================================
// The detector.

TEST (PitchDetector, FindsTheFundamentalOfTonesAcrossPitchesAndRates)
{
    // Bass fundamentals (E1, A1, E2, A2, A3) at the usual sample rates. The autocorrelation
    // is circular over 32768 frames: where the frames do not hold whole periods the wrapped
    // part pulls a lone sine's peak by up to some 20 cents at low pitches and high rates (less
    // for richer tones). The root note is what the library keeps. The saw, whose peaks are
    // sharp, shows the sub-sample precision of the parabolic refinement.
    struct Case
    {
        double frequency;
        int note;
    };
    const Case cases[] = { { 41.2, 28 }, { 55.0, 33 }, { 82.41, 40 }, { 110.0, 45 }, { 220.0, 57 } };

    for (auto wave : { Wave::sine, Wave::saw, Wave::bass })
        for (const auto& c : cases)
            for (int rate : { 22050, 44100, 48000, 96000 })
            {
                SCOPED_TRACE (testing::Message() << waveName (wave) << " " << c.frequency << " Hz at " << rate);
                // Only the first 32768 frames are analysed, so no more are made (at 22050 Hz
                // one second is shorter and is padded with zeros instead).
                const float found = detect (tone (wave, c.frequency, rate, std::min (1.0, 32768.0 / rate)), rate);
                ASSERT_GT (found, 0.0f);
                const float tolerance = wave == Wave::saw ? 2.0f : wave == Wave::bass ? 10.0f : 25.0f;
                EXPECT_LT (std::abs (centsBetween (found, c.frequency)), tolerance) << found;
                EXPECT_EQ ((int) std::lround (frequencyToMidiNote (found)), c.note) << found;
            }
}

TEST (PitchDetector, SignalsWithoutAUsablePitchGiveMinusOne)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
    };
    const Case cases[] = {
        { "silence", std::vector<float> (44100, 0.0f) },
        // The peaks of a quiet tone stay below the absolute threshold of the correlation.
        { "110 Hz sine at 0.002", tone (Wave::sine, 110.0, 44100, 1.0, 0.002f) },
        { "quiet noise", noise (44100, 0.002f, 3) },
        // A period longer than 1/25 s is not taken as a pitch.
        { "20 Hz sine", tone (Wave::sine, 20.0, 44100) },
        { "no samples", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const float dummy = 0.0f;
        PitchDetector detector (44100, c.samples.size());
        EXPECT_EQ (detector.detectPitch (c.samples.empty() ? &dummy : c.samples.data()), -1.0f);
    }
}

TEST (PitchDetector, NullSamplesGiveZero)
{
    PitchDetector detector (44100, 1000);
    EXPECT_EQ (detector.detectPitch (nullptr), 0.0f);
}

TEST (PitchDetector, TheReferenceSineIsFoundAtItsPitch)
{
    const float found = detect (tone (Wave::sine, 110.0, 44100, 1.0, 0.5f), 44100);
    EXPECT_NEAR (found, 110.0f, 0.5f);
}

TEST (PitchDetector, LoudNoiseGivesMinusOneOrAFrequencyAbove25Hz)
{
    // Noise has no pitch, but its correlation peaks pass the absolute threshold: the detector
    // may name an arbitrary frequency. It must still be a usable answer.
    for (unsigned seed = 1; seed <= 6; ++seed)
        for (size_t length : { 4410u, 44100u })
        {
            const float found = detect (noise (length, 0.5f, seed), 44100);
            EXPECT_TRUE (found == -1.0f || (std::isfinite (found) && found > 25.0f && found < 22050.0f))
                << "seed " << seed << ", length " << length << ": " << found;
        }
}

TEST (PitchDetector, ShortBuffersReadOnlyTheirOwnSamples)
{
    // Each buffer is exactly as long as bufferLength, so a read past its end is a fault that
    // the sanitiser builds catch. Less than half a period holds no repetition; a couple of
    // periods are enough.
    struct Case
    {
        size_t length;
        float expected;
    };
    const Case cases[] = {
        { 1, -1.0f }, { 2, -1.0f }, { 16, -1.0f }, { 100, -1.0f }, { 500, 220.0f }, { 2048, 220.0f }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        auto samples = tone (Wave::sine, 220.0, 44100);
        samples.resize (c.length);
        samples.shrink_to_fit();
        const float found = detect (samples, 44100);
        if (c.expected < 0.0f)
            EXPECT_EQ (found, -1.0f);
        else
            EXPECT_NEAR (found, c.expected, 1.0f);
    }
}

TEST (PitchDetector, RipplesOfAHighPartialNearLagZeroAreNotTakenForThePeriod)
{
    // A bright bass: a partial 20 times the fundamental at half its level ripples the
    // correlation's lobe around lag 0 with maxima almost as high as the period's peak.
    for (double fundamental : { 55.0, 110.0 })
    {
        std::vector<float> samples (44100);
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const double phase = twoPi * fundamental * (double) i / 44100.0;
            samples[i] = (float) (0.4 * std::sin (phase) + 0.2 * std::sin (20.0 * phase));
        }
        EXPECT_NEAR (detect (samples, 44100), fundamental, fundamental * 0.01) << fundamental;
    }
}

TEST (PitchDetector, TheFirstPeakCloseToTheHighestGivesThePeriod)
{
    // A 110 Hz tone with a 55 Hz undertone of relative level b: the correlation peaks at the
    // 110 Hz period with (1 - b^2) and at the 55 Hz period with (1 + b^2). A faint undertone
    // leaves the first peak within 87 % of the highest; a strong one does not.
    struct Case
    {
        double undertone;
        float expected;
    };
    const Case cases[] = { { 0.0, 110.0f }, { 0.15, 110.0f }, { 0.4, 55.0f } };

    for (const auto& c : cases)
    {
        std::vector<float> samples (44100);
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const double phase = twoPi * 55.0 * (double) i / 44100.0;
            samples[i] = (float) (0.4 * std::sin (2.0 * phase) + 0.4 * c.undertone * std::sin (phase));
        }
        EXPECT_NEAR (detect (samples, 44100), c.expected, c.expected * 0.01f) << c.undertone;
    }
}

TEST (PitchDetector, OnlyTheFirst32768FramesAreAnalysed)
{
    // 110 Hz for the first 32768 frames, then D3: the second part must not count.
    auto samples = tone (Wave::saw, 110.0, 44100);
    samples.resize (32768);
    const auto tail = tone (Wave::saw, 146.83, 44100);
    samples.insert (samples.end(), tail.begin(), tail.end());

    EXPECT_NEAR (detect (samples, 44100), 110.0f, 0.5f);
}

TEST (PitchDetector, TheSampleRateIsTakenAsGiven)
{
    // The same samples read at twice the rate are an octave higher.
    const auto samples = tone (Wave::saw, 110.0, 44100);
    EXPECT_NEAR (detect (samples, 88200), 220.0f, 1.0f);
    // A rate of 0 gives no frequency above 25 Hz.
    EXPECT_EQ (detect (samples, 0), -1.0f);
}

TEST (FrequencyToMidiNote, MapsHertzToFractionalNotesWithAFloorOfOne)
{
    struct Case
    {
        float frequency;
        float note;
        float tolerance;
    };
    const Case cases[] = {
        { 440.0f, 69.0f, 0.0f },       { 110.0f, 45.0f, 1.0e-5f },   { 261.6256f, 60.0f, 1.0e-4f },
        { 466.1638f, 70.0f, 1.0e-4f }, { 41.2034f, 28.0f, 1.0e-4f }, { 16.35f, 12.0f, 0.01f },
        { 8.3f, 0.26f, 0.01f }, // just above note 0
        { 8.0f, 1.0f, 0.0f }, // below note 0: the floor
        { 0.0f, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (frequencyToMidiNote (c.frequency), c.note, c.tolerance) << c.frequency;
}
