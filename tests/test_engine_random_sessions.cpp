// Seeded random sessions: two plug-ins, one with the engine in its reference mode, each with
// sample objects of its own, get the same random starting values, automation jumps, notes,
// sample loads and editors opening and closing, in host blocks of 64 to 1024 samples at 44.1 to
// 96 kHz, fed whole or in calls of 64 samples. After every call the output and every module
// output the engine hears that block must match the reference mode's: bit for bit (a zero of
// either sign for a zero) until the first jump or load, within 1e-5 (of the value, above 1)
// after it.
//
// A few fixed seeds run in every test run. TOLVANE_RANDOM_SESSIONS=n adds n more, from seed
// TOLVANE_RANDOM_SESSIONS_FROM (default 1000) on, and TOLVANE_RANDOM_SESSION_SECONDS sets the
// length of each; a failing session names its seed and everything that led to the difference.
#include "test_engine_reference_fixture.h"

#include "core/framework/KST_ParameterDefinition.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <sstream>
#include <string>

using namespace reference_test;

namespace
{
    // splitmix64: the same seed gives the same session with any compiler and library.
    class SessionRandom
    {
    public:
        explicit SessionRandom (std::uint64_t seed) : state (seed) {}

        std::uint64_t next() noexcept
        {
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        }

        // In [0, 1).
        double unit() noexcept { return (double) (next() >> 11) * 0x1.0p-53; }
        // In [low, high].
        int between (int low, int high) noexcept { return low + (int) (next() % (std::uint64_t) (high - low + 1)); }
        bool chance (double p) noexcept { return unit() < p; }

    private:
        std::uint64_t state;
    };

    // Parameters kept where the oscillator path is heard, so that a session holds sound: the
    // lowest normalised value each may take (fixed where the range is one value).
    struct SoundFloor
    {
        const char* parameter;
        float lowest, highest;
    };

    const SoundFloor soundFloors[] = {
        { KST_ParameterIdentifier::output1Level, 0.6f, 1.0f },
        { KST_ParameterIdentifier::adsr2Level, 0.5f, 1.0f },
        { KST_ParameterIdentifier::mixer1LevelCh2, 0.6f, 1.0f },
        { KST_ParameterIdentifier::mixer1MuteCh2, 1.0f, 1.0f }, // a gain: 1 lets the channel through
        { KST_ParameterIdentifier::analogOscillator1Bypass, 1.0f, 1.0f },
        { KST_ParameterIdentifier::analogOscillator1Vol, 0.6f, 1.0f },
        { KST_ParameterIdentifier::vca1Level, 0.6f, 1.0f },
        { KST_ParameterIdentifier::analogFilter1Cutoff, 0.35f, 1.0f },
        { KST_ParameterIdentifier::tubeDistortion1OutputVol, 0.5f, 1.0f },
    };

    // Normalised values of a choice or switch name it exactly; anything else takes any value of
    // its range. The distortion type "Tube" only where the session has its model.
    float randomValue (const ParameterDefinition& definition, SessionRandom& random, bool withTube)
    {
        for (const auto& f : soundFloors)
            if (definition.identifier == f.parameter)
                return f.lowest + (f.highest - f.lowest) * (float) random.unit();

        switch (definition.type)
        {
            case 10: return random.chance (0.5) ? 1.0f : 0.0f; // switches
            case 17: return (float) random.between (0, 3) / 3.0f; // wave types
            case 18: return (float) random.between (0, 2) / 2.0f; // filter types
            case 19: // distortion types
            {
                const int type = random.between (0, withTube ? 4 : 3);
                return (float) (withTube || type < 3 ? type : type + 1) / 4.0f;
            }
            default: return (float) random.unit();
        }
    }

    // A bass-like sample of its own length, pitch and rate: decaying harmonics and a little
    // noise, the same for the same seed.
    std::unique_ptr<KST_Sample> randomSample (std::uint64_t seed)
    {
        SessionRandom random (seed);
        const double rate = random.chance (0.5) ? 44100.0 : 48000.0;
        const double frequency = 30.0 + 90.0 * random.unit();
        const double decay = 0.5 + 6.0 * random.unit();
        std::vector<float> frames ((size_t) (rate * (0.15 + 1.2 * random.unit())));
        std::uint32_t noise = (std::uint32_t) random.next();
        for (size_t i = 0; i < frames.size(); ++i)
        {
            const double t = (double) i / rate;
            noise = noise * 1664525u + 1013904223u;
            const double n = ((double) (noise >> 8) / (double) (1u << 24) - 0.5) * 0.02;
            frames[i] = (float) (std::exp (-decay * t)
                                     * (0.6 * std::sin (2.0 * M_PI * frequency * t)
                                        + 0.3 * std::sin (2.0 * M_PI * 2.0 * frequency * t + 0.3)
                                        + 0.1 * std::sin (2.0 * M_PI * 5.0 * frequency * t))
                                 + n);
        }
        return sampler_test::makeSample ({ std::move (frames) }, rate, frequency, "33");
    }

    double environmentNumber (const char* name, double otherwise)
    {
        const char* text = std::getenv (name);
        return text != nullptr && *text != 0 ? std::atof (text) : otherwise;
    }

    // The fixed seeds, then as many more as the environment asks for.
    std::vector<std::uint64_t> sessionSeeds()
    {
        // 48 kHz in host blocks of 183 with sample loads and an editor; 88.2 kHz in blocks of
        // 287 with sample loads; 44.1 kHz in blocks of 941 with "Tube" and editors; 96 kHz in
        // blocks of 852 with both.
        std::vector<std::uint64_t> seeds { 3, 4, 6, 13 };
        const auto more = (int) environmentNumber ("TOLVANE_RANDOM_SESSIONS", 0.0);
        const auto from = (std::uint64_t) environmentNumber ("TOLVANE_RANDOM_SESSIONS_FROM", 1000.0);
        for (int i = 0; i < more; ++i)
            seeds.push_back (from + (std::uint64_t) i);
        return seeds;
    }

    struct RandomSession : PluginPair,
                           ::testing::WithParamInterface<std::uint64_t>
    {
        void TearDown() override
        {
            for (auto* p : { fast.get(), reference.get() })
                if (p != nullptr && p->isEditorShowing())
                    p->editorClosed();
            PluginPair::TearDown();
        }

        // What the session has done, the latest last, for the report of a difference.
        void note (const std::string& what)
        {
            std::ostringstream line;
            line << "  " << (double) samplePosition / rate << " s (host block " << hostBlockNumber << "): " << what;
            if (startingUp)
            {
                startingValues += line.str() + "\n";
                return;
            }
            history.push_back (line.str());
            if (history.size() > 40)
                history.pop_front();
        }

        // The starting values and the latest events.
        std::string historyText() const
        {
            std::string text = startingValues;
            for (const auto& line : history)
                text += line + "\n";
            return text;
        }

        void setBoth (int index, float value)
        {
            const auto definition = getParameterDefinition (index);
            set ({ { definition.identifier.toRawUTF8(), value } });
            std::ostringstream line;
            line << definition.identifier << " = " << value;
            note (line.str());
        }

        void loadRandomSample (SessionRandom& random)
        {
            const auto sampleSeed = random.next();
            for (auto* p : { fast.get(), reference.get() })
                loadSampleInto (*p, randomSample (sampleSeed));
            note ("sample " + std::to_string (sampleSeed) + " loaded");
        }

        // In the exact part of the session the same value (bit for bit, but for the sign of a
        // zero, which a shortcut that writes zeros need not keep and no later sum can tell),
        // else within 1e-5 of the reference's value (relative above 1); NaN only where the
        // reference has one.
        bool matches (float value, float expected) const noexcept
        {
            if (std::isnan (expected) || std::isnan (value))
                return std::isnan (expected) && std::isnan (value);
            if (exactPart)
                return value == expected;
            return std::abs (value - expected) <= 1.0e-5f * std::max (1.0f, std::abs (expected));
        }

        // The first sample of n that differs, or -1.
        int firstDifference (const float* values, const float* expected, int n) const noexcept
        {
            for (int i = 0; i < n; ++i)
                if (! matches (values[i], expected[i]))
                    return i;
            return -1;
        }

        // The output of the last call and, of the last sub-block, every output of a module of
        // the voice that the fast engine's plan hears; an empty string where all match.
        std::string compareCall (const juce::AudioBuffer<float>& fastOut, const juce::AudioBuffer<float>& referenceOut,
                                 int n, int lastSubBlock)
        {
            for (int ch = 0; ch < 2; ++ch)
                if (const int i = firstDifference (fastOut.getReadPointer (ch), referenceOut.getReadPointer (ch), n);
                    i >= 0)
                    return "output channel " + std::to_string (ch) + " sample " + std::to_string (i) + ": "
                           + describe (fastOut.getSample (ch, i), referenceOut.getSample (ch, i));

            auto& fastEngine = fast->getEngine();
            auto& referenceEngine = reference->getEngine();
            for (int m = 0; m < KST_ModuleIndex::output; ++m)
            {
                auto* module = fastEngine.getModuleByIndex (m);
                for (int o = 0; o < module->numOutputs; ++o)
                {
                    if (((module->heardOutputs & module->readOutputs) >> o & 1u) == 0)
                        continue;
                    auto* a = module->getOutputBuffer (o);
                    auto* b = referenceEngine.getModuleByIndex (m)->getOutputBuffer (o);
                    if (a == nullptr || b == nullptr)
                        continue;
                    if (const int i = firstDifference (a->getReadPointer (0), b->getReadPointer (0), lastSubBlock);
                        i >= 0)
                        return "module " + std::to_string (m) + " (" + module->name.toStdString() + ") output "
                               + std::to_string (o) + " sample " + std::to_string (i)
                               + " of the last sub-block: " + describe (a->getSample (0, i), b->getSample (0, i));
                }
            }
            return {};
        }

        static std::string describe (float value, float expected)
        {
            char text[160];
            std::snprintf (text, sizeof (text), "%.9g, reference %.9g (difference %.3g)", (double) value,
                           (double) expected, (double) std::abs (value - expected));
            return text;
        }

        void run (std::uint64_t seed)
        {
            SessionRandom random (seed);
            const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };
            const double newRate = rates[random.between (0, 3)];
            const int newHostBlock = random.between (64, 1024);
            create (newRate, newHostBlock);
            // "Tube" plays in some sessions, with its model from the first block (making it
            // costs the most of a short session).
            withTube = random.chance (0.3);
            if (withTube)
            {
                ASSERT_TRUE (triodeModelReady());
            }

            const double seconds = environmentNumber ("TOLVANE_RANDOM_SESSION_SECONDS", 5.0);
            const int hostBlocks = (int) (seconds * rate / hostBlock) + 1;
            // The jumps and loads start after this many host blocks.
            const int firstChange = (int) ((0.3 + 0.3 * random.unit()) * hostBlocks);
            std::ostringstream start;
            start << "seed " << seed << ": " << rate << " Hz, host blocks of " << hostBlock << ", jumps from "
                  << (double) firstChange * hostBlock / rate << " s" << (withTube ? ", with \"Tube\"" : "");
            note (start.str());

            // The starting values: each parameter from its default or anywhere, a sample or none.
            for (int p = 0; p < KST_NumParameters; ++p)
            {
                const auto definition = getParameterDefinition (p);
                bool floored = false;
                for (const auto& f : soundFloors)
                    floored = floored || definition.identifier == f.parameter;
                if (floored || random.chance (0.5))
                    setBoth (p, randomValue (definition, random, withTube));
            }
            if (random.chance (0.5))
                loadRandomSample (random);
            startingUp = false;

            // Notes, jumps and loads at these mean rates per second.
            const double blockSeconds = hostBlock / rate;
            const double noteRate = 3.0, jumpRate = 4.0, loadRate = 0.4, editorRate = 0.3;

            std::vector<int> held;
            std::vector<float> heard;
            heard.reserve ((size_t) (hostBlocks * hostBlock));
            juce::AudioBuffer<float> fastOut (2, hostBlock), referenceOut (2, hostBlock);

            for (hostBlockNumber = 0; hostBlockNumber < hostBlocks; ++hostBlockNumber)
            {
                if (hostBlockNumber >= firstChange)
                {
                    while (random.chance (jumpRate * blockSeconds / (1.0 + jumpRate * blockSeconds)))
                    {
                        const int p = random.between (0, KST_NumParameters - 1);
                        setBoth (p, randomValue (getParameterDefinition (p), random, withTube));
                        exactPart = false;
                    }
                    if (random.chance (loadRate * blockSeconds))
                    {
                        if (random.chance (0.8))
                            loadRandomSample (random);
                        else
                        {
                            for (auto* p : { fast.get(), reference.get() })
                                p->getEngine().unloadSample (false);
                            note ("sample unloaded");
                        }
                        exactPart = false;
                    }
                }

                if (random.chance (editorRate * blockSeconds))
                {
                    const bool open = ! fast->isEditorShowing();
                    for (auto* p : { fast.get(), reference.get() })
                        open ? p->editorOpened() : p->editorClosed();
                    note (open ? "editor opened" : "editor closed");
                }

                // The block's note events, in time order.
                juce::MidiBuffer midi;
                std::vector<int> positions;
                while (random.chance (noteRate * blockSeconds / (1.0 + noteRate * blockSeconds)))
                    positions.push_back (random.between (0, hostBlock - 1));
                std::sort (positions.begin(), positions.end());
                for (const int position : positions)
                {
                    std::ostringstream line;
                    if (held.empty() || (held.size() < 3 && random.chance (0.55)))
                    {
                        const int key = random.between (24, 60);
                        if (std::find (held.begin(), held.end(), key) != held.end())
                            continue;
                        held.push_back (key);
                        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) random.between (1, 127)),
                                       position);
                        line << "note on " << key;
                    }
                    else
                    {
                        const auto k = (size_t) random.between (0, (int) held.size() - 1);
                        midi.addEvent (juce::MidiMessage::noteOff (1, held[k]), position);
                        line << "note off " << held[k];
                        held.erase (held.begin() + (std::ptrdiff_t) k);
                    }
                    line << " at sample " << position;
                    note (line.str());
                }

                // Whole, or in calls of at most 64 samples with their events.
                const bool whole = random.chance (0.5);
                for (int callStart = 0; callStart < hostBlock;)
                {
                    const int n = whole ? hostBlock
                                        : std::min (KST_AudioBuffer::defaultBlockSize, hostBlock - callStart);
                    juce::MidiBuffer callMidi;
                    for (const auto event : midi)
                        if (event.samplePosition >= callStart && event.samplePosition < callStart + n)
                            callMidi.addEvent (event.getMessage(), event.samplePosition - callStart);

                    fastOut.setSize (2, n, false, false, true);
                    referenceOut.setSize (2, n, false, false, true);
                    auto fastMidi = callMidi;
                    fast->processBlock (fastOut, fastMidi);
                    reference->processBlock (referenceOut, callMidi);
                    heard.insert (heard.end(), referenceOut.getReadPointer (0), referenceOut.getReadPointer (0) + n);

                    const int rest = n % KST_AudioBuffer::defaultBlockSize;
                    const auto difference = compareCall (fastOut, referenceOut, n,
                                                         rest == 0 ? KST_AudioBuffer::defaultBlockSize : rest);
                    if (! difference.empty())
                    {
                        samplePosition += callStart;
                        FAIL() << "seed " << seed << ", " << (exactPart ? "exact part" : "after the first change")
                               << ", host block " << hostBlockNumber << (whole ? " (whole)" : " (in calls of 64)")
                               << ", call at sample " << callStart << ": " << difference << "\nthe session so far:\n"
                               << historyText();
                    }
                    callStart += n;
                }
                samplePosition += hostBlock;
            }

            EXPECT_TRUE (tolvane_test::hasSound (heard, rate)) << "seed " << seed << "\n" << historyText();
        }

        std::string startingValues;
        bool startingUp = true;
        std::deque<std::string> history;
        bool exactPart = true;
        bool withTube = false;
        int hostBlockNumber = 0;
        juce::int64 samplePosition = 0;
    };
}

TEST_P (RandomSession, MatchesTheReferenceModeAfterEveryCall)
{
    run (GetParam());
}

INSTANTIATE_TEST_SUITE_P (Engine, RandomSession, ::testing::ValuesIn (sessionSeeds()),
                          [] (const ::testing::TestParamInfo<std::uint64_t>& seed)
                          { return "seed" + std::to_string (seed.param); });
