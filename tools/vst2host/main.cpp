// A minimal VST2 host: loads a plug-in .so the way a DAW does, reports what the plug-in
// declares, plays one note through it and checks that the output stays finite.
// Plain C++ on the fst headers, so the check does not depend on any framework's host code.

#include <pluginterfaces/fst/fst.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
    // fst leaves the output-pin flags at 0; these are the values hosts actually use.
    constexpr int pinIsActive = 1 << 0;
    constexpr int pinIsStereo = 1 << 1;
    constexpr int pinUseSpeaker = 1 << 2;

    // Filled once by parseArgs and only read afterwards. The defaults give 32 blocks of 512
    // samples at 44100 Hz, about 0.37 s of audio, with the note held for the first half.
    struct Settings
    {
        std::string pluginPath;
        float sampleRate = 44100.0f;
        int blockSize = 512;
        int note = 48;
        int velocity = 100;
        int blocksOn = 16; // blocks processed while the note is held
        int blocksOff = 16; // blocks processed after the note-off
        bool listParams = true;
        // Parameters set, in order, before the parameters are listed: index and normalised value.
        std::vector<std::pair<int, float>> sets;
    };

    // Global so that hostCallback, a plain function handed to the plug-in, can answer with the
    // parsed rate and block size. parseArgs runs before the entry point, so those answers already
    // hold the chosen values.
    Settings gSettings;

    // Answers only the version, sample-rate and block-size queries; every other opcode gets 0,
    // which VST2 reads as not supported. The sample rate is truncated to an integer here (44100.0f
    // gives 44100), while effSetSampleRate later passes the exact float.
    VstIntPtr VSTCALLBACK hostCallback (AEffect*, int opcode, int, VstIntPtr, void*, float)
    {
        switch (opcode)
        {
            case audioMasterVersion: return 2400;
            case audioMasterGetSampleRate: return (VstIntPtr) gSettings.sampleRate;
            case audioMasterGetBlockSize: return (VstIntPtr) gSettings.blockSize;
            default: return 0;
        }
    }

    VstIntPtr dispatch (AEffect* effect, int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                        float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    // Plug-ins write up to the SDK's lengths plus a terminator (some a little more), so every
    // string query gets a generous zeroed buffer and is terminated here.
    std::string queryString (AEffect* effect, int opcode, int index = 0)
    {
        // Zero-filled so a plug-in that writes nothing yields an empty string rather than leftover
        // stack bytes.
        char text[512] = {};
        dispatch (effect, opcode, index, 0, text);
        // Forces a terminator into the last byte even if the plug-in filled all 512 bytes, so the
        // std::string built next stops inside the array.
        text[sizeof (text) - 1] = 0;
        return text;
    }

    std::string fourCC (int32_t id)
    {
        std::string s;
        for (int shift = 24; shift >= 0; shift -= 8)
        {
            const char c = (char) ((id >> shift) & 0xff);
            s += (c >= 32 && c < 127) ? c : '?';
        }
        return s;
    }

    // Appends each known flag's name with a leading space, so flags holding HasEditor and IsSynth
    // give " HasEditor IsSynth", printed after the hex value. Bits not in the table appear only in
    // that hex value.
    std::string describeEffectFlags (VstIntPtr flags)
    {
        std::string s;
        const struct
        {
            VstIntPtr bit;
            const char* name;
        } known[] = {
            { effFlagsHasEditor, "HasEditor" },         { effFlagsCanReplacing, "CanReplacing" },
            { effFlagsProgramChunks, "ProgramChunks" }, { effFlagsIsSynth, "IsSynth" },
            { effFlagsNoSoundInStop, "NoSoundInStop" }, { effFlagsCanDoubleReplacing, "CanDoubleReplacing" },
        };
        for (const auto& k : known)
            if ((flags & k.bit) != 0)
                s += std::string (" ") + k.name;
        return s;
    }

    std::string describePinFlags (int flags)
    {
        std::string s;
        if ((flags & pinIsActive) != 0)
            s += " IsActive";
        if ((flags & pinIsStereo) != 0)
            s += " IsStereo";
        if ((flags & pinUseSpeaker) != 0)
            s += " UseSpeaker";
        return s;
    }

    // The SDK's pin record ends in 48 reserved bytes that fst does not declare; plug-ins may
    // write into them (a terminator past the short label), so the host provides them.
    struct PinRecord
    {
        VstPinProperties props;
        char reserved[48];
    };

    // Sends a single three-byte MIDI message through effProcessEvents ahead of the next
    // processReplacing call. A deltaFrames of 0 places it at the first sample of that block.
    void sendMidi (AEffect* effect, unsigned char status, unsigned char data1, unsigned char data2)
    {
        VstMidiEvent midi {};
        midi.type = kVstMidiType;
        midi.byteSize = (int) sizeof (VstMidiEvent);
        midi.deltaFrames = 0;
        midi.midiData[0] = status;
        midi.midiData[1] = data1;
        midi.midiData[2] = data2;

        // VstEvents ends in a flexible array: room for one event pointer follows the header.
        alignas (VstEvents) unsigned char storage[sizeof (VstEvents) + sizeof (VstEvent*)] = {};
        auto* events = reinterpret_cast<VstEvents*> (storage);
        events->numEvents = 1;
        events->events[0] = reinterpret_cast<VstEvent*> (&midi);
        dispatch (effect, effProcessEvents, 0, 0, events);
    }

    // Statistics accumulated over both processBlocks calls of a run. peak covers only finite
    // samples, so a block of NaNs leaves it unchanged and is counted in nonFinite instead.
    struct ProcessResult
    {
        float peak = 0.0f;
        long nonFinite = 0;
        // After a 10 Hz DC-blocking high-pass, as the VST3 host measures: a constant offset is
        // no sound, and a check that wants sound reads these.
        double acPeak = 0.0, acSumSquares = 0.0;
        long acCount = 0;
        // Filter memory for each output channel, kept here so the high-pass carries on across
        // blocks and across the note-on and note-off phases instead of restarting at zero.
        std::vector<double> previousIn, previousOut;
    };

    // Runs numBlocks calls of processReplacing on the same buffers and folds every output sample
    // of every channel into result. Zero blocks leaves result untouched.
    void processBlocks (AEffect* effect, int numBlocks, std::vector<std::vector<float>>& outs,
                        std::vector<float*>& outPtrs, std::vector<float*>& inPtrs, ProcessResult& result)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            // Clearing first means a channel the plug-in does not write reads as silence rather
            // than as the previous block's samples measured a second time.
            for (auto& ch : outs)
                std::fill (ch.begin(), ch.end(), 0.0f);

            effect->processReplacing (effect, inPtrs.data(), outPtrs.data(), gSettings.blockSize);

            // One-pole DC blocker y = x - x_prev + pole * y_prev, with pole = 1 - 2*pi*10/rate. At
            // 44100 Hz the pole is about 0.998575. A constant input of 1 gives 1 on its first
            // sample, then decays by that factor each sample and reaches about 1/e after roughly
            // 700 samples.
            const double pole = 1.0 - 2.0 * 3.14159265358979323846 * 10.0 / gSettings.sampleRate;
            // Resizing grows the vectors with zeros only on the first call; later calls leave the
            // filter state as it is.
            result.previousIn.resize (outs.size(), 0.0);
            result.previousOut.resize (outs.size(), 0.0);
            for (size_t c = 0; c < outs.size(); ++c)
                for (float v : outs[c])
                {
                    // A NaN or Inf is counted and then fed to the filter as 0, so one bad sample
                    // cannot make every later acPeak and acSumSquares value non-finite.
                    if (! std::isfinite (v))
                    {
                        ++result.nonFinite;
                        v = 0.0f;
                    }
                    else
                        result.peak = std::fmax (result.peak, std::fabs (v));
                    const double out = v - result.previousIn[c] + pole * result.previousOut[c];
                    result.previousIn[c] = v;
                    result.previousOut[c] = out;
                    result.acPeak = std::fmax (result.acPeak, std::fabs (out));
                    result.acSumSquares += out * out;
                    // acCount runs over all channels together, so the printed RMS covers every
                    // sample of every channel.
                    ++result.acCount;
                }
        }
    }

    void printUsage()
    {
        std::printf ("Usage: tolvane-vst2-host PLUGIN.so [options]\n"
                     "\n"
                     "Loads a VST2 plug-in through its VSTPluginMain entry point, prints what it\n"
                     "declares (counts, flags, unique ID, parameter names, output pins), then\n"
                     "switches it on, plays one note, switches it off and closes it.\n"
                     "\n"
                     "Options:\n"
                     "  --rate HZ          sample rate, 8000 to 1536000 (default 44100)\n"
                     "  --block N          block size in samples (default 512)\n"
                     "  --note N           MIDI note to play (default 48)\n"
                     "  --velocity N       note-on velocity 1..127 (default 100)\n"
                     "  --blocks-on N      blocks processed while the note is held (default 16)\n"
                     "  --blocks-off N     blocks processed after the note-off (default 16)\n"
                     "  --no-params        do not list the parameter names\n"
                     "  --set N=V          set parameter N to the normalised value V (0..1) and print\n"
                     "                     its value text and unit as 'text N: TEXT<tab>UNIT'\n"
                     "                     (repeatable)\n"
                     "  -h, --help         show this text\n"
                     "\n"
                     "Exit status: 0 on success; 1 on bad arguments or when the plug-in cannot be\n"
                     "loaded or opened; 2 when the output contains NaN or Inf.\n");
    }

    // Accepts only a whole decimal string within lo..hi. Empty text leaves end at text, and
    // trailing characters such as "12x" leave *end non-zero. Both fail without touching out.
    bool parseInt (const char* text, int lo, int hi, int& out)
    {
        char* end = nullptr;
        const long v = std::strtol (text, &end, 10);
        if (end == text || *end != 0 || v < lo || v > hi)
            return false;
        out = (int) v;
        return true;
    }

    // "N=V" with an index N and a normalised value V in 0..1.
    bool parseSet (const char* text, std::pair<int, float>& out)
    {
        const char* equals = std::strchr (text, '=');
        if (equals == nullptr)
            return false;
        const std::string index (text, equals);
        // The index is the text before the first '=': "3=0.5" gives 3, while "=0.5" gives an empty
        // index and fails.
        if (! parseInt (index.c_str(), 0, 1 << 20, out.first))
            return false;
        char* end = nullptr;
        const float v = std::strtof (equals + 1, &end);
        // The negated range test also rejects NaN, because every comparison with NaN is false;
        // "3=1.5" and "3=nan" both fail.
        if (end == equals + 1 || *end != 0 || ! (v >= 0.0f && v <= 1.0f))
            return false;
        out.second = v;
        return true;
    }

    // Walks argv once. Each valued option takes the following word only when that word parses and
    // lies in range; otherwise the option itself is reported as the bad argument. The first word
    // not starting with '-' is the plug-in path, and any second such word is an error.
    bool parseArgs (int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string arg = argv[i];
            const bool hasValue = i + 1 < argc;
            int v = 0;
            std::pair<int, float> set;

            // Help ends the program with status 0 as soon as it is reached, so the arguments after
            // it are not checked.
            if (arg == "-h" || arg == "--help")
            {
                printUsage();
                std::exit (0);
            }
            else if (arg == "--no-params")
                gSettings.listParams = false;
            else if (arg == "--set" && hasValue && parseSet (argv[i + 1], set))
                gSettings.sets.push_back (set), ++i;
            else if (arg == "--rate" && hasValue && parseInt (argv[i + 1], 8000, 1536000, v))
                gSettings.sampleRate = (float) v, ++i;
            else if (arg == "--block" && hasValue && parseInt (argv[i + 1], 1, 65536, v))
                gSettings.blockSize = v, ++i;
            else if (arg == "--note" && hasValue && parseInt (argv[i + 1], 0, 127, v))
                gSettings.note = v, ++i;
            else if (arg == "--velocity" && hasValue && parseInt (argv[i + 1], 1, 127, v))
                gSettings.velocity = v, ++i;
            else if (arg == "--blocks-on" && hasValue && parseInt (argv[i + 1], 0, 100000, v))
                gSettings.blocksOn = v, ++i;
            else if (arg == "--blocks-off" && hasValue && parseInt (argv[i + 1], 0, 100000, v))
                gSettings.blocksOff = v, ++i;
            else if (! arg.empty() && arg[0] != '-' && gSettings.pluginPath.empty())
                gSettings.pluginPath = arg;
            else
            {
                std::fprintf (stderr, "error: bad argument '%s' (see --help)\n", arg.c_str());
                return false;
            }
        }

        // Checked after the loop, so the path may come before or after the options.
        if (gSettings.pluginPath.empty())
        {
            std::fprintf (stderr, "error: no plug-in file given (see --help)\n");
            return false;
        }
        return true;
    }
} // namespace

int main (int argc, char** argv)
{
    if (! parseArgs (argc, argv))
        return 1;

    // RTLD_NOW resolves all of the library's undefined symbols here, so a missing dependency fails
    // at load with dlerror's message. RTLD_LOCAL keeps the library's symbols out of the global
    // namespace.
    void* library = dlopen (gSettings.pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf (stderr, "error: cannot load %s: %s\n", gSettings.pluginPath.c_str(), dlerror());
        return 1;
    }

    using EntryPoint = AEffect* (*) (audioMasterCallback);
    auto entry = reinterpret_cast<EntryPoint> (dlsym (library, "VSTPluginMain"));
    if (entry == nullptr)
    {
        std::fprintf (stderr, "error: %s exports no VSTPluginMain\n", gSettings.pluginPath.c_str());
        dlclose (library);
        return 1;
    }

    AEffect* effect = entry (hostCallback);
    // The magic field rejects an entry point that returns something other than an AEffect. The
    // library is closed without effClose because the effect was never opened.
    if (effect == nullptr || effect->magic != kEffectMagic)
    {
        std::fprintf (stderr, "error: VSTPluginMain returned no valid effect\n");
        dlclose (library);
        return 1;
    }

    // Opened before any query. Every later exit path sends effClose before dlclose.
    dispatch (effect, effOpen);

    std::printf ("name: %s\n", queryString (effect, effGetEffectName).c_str());
    std::printf ("vendor: %s\n", queryString (effect, effGetVendorString).c_str());
    std::printf ("product: %s\n", queryString (effect, effGetProductString).c_str());
    std::printf ("vendorVersion: %ld\n", (long) dispatch (effect, effGetVendorVersion));
    std::printf ("vstVersion: %ld\n", (long) dispatch (effect, effGetVstVersion));
    std::printf ("category: %ld\n", (long) dispatch (effect, effGetPlugCategory));
    std::printf ("numPrograms: %d\n", effect->numPrograms);
    std::printf ("numParams: %d\n", effect->numParams);
    std::printf ("numInputs: %d\n", effect->numInputs);
    std::printf ("numOutputs: %d\n", effect->numOutputs);
    std::printf ("flags: 0x%lx%s\n", (unsigned long) effect->flags, describeEffectFlags (effect->flags).c_str());
    // The ID is printed both as four characters and as eight hex digits, e.g. 'ABCD' (0x41424344).
    std::printf ("uniqueID: '%s' (0x%08x)\n", fourCC (effect->uniqueID).c_str(), (unsigned) effect->uniqueID);
    std::printf ("version: %d\n", effect->version);

    // The texts a host shows for each value set, as it would show them beside a control.
    for (const auto& [index, value] : gSettings.sets)
    {
        // Only the upper bound needs checking here, because parseSet already rejected negative
        // indices.
        if (index >= effect->numParams)
        {
            std::fprintf (stderr, "error: no parameter %d (the plug-in has %d)\n", index, effect->numParams);
            dispatch (effect, effClose);
            dlclose (library);
            return 1;
        }
        // The display text and the label are read right after the value is set, so they reflect
        // that value. Sets run in command-line order.
        effect->setParameter (effect, index, value);
        std::printf ("text %d: %s\t%s\n", index, queryString (effect, effGetParamDisplay, index).c_str(),
                     queryString (effect, effGetParamLabel, index).c_str());
    }

    if (gSettings.listParams)
        for (int i = 0; i < effect->numParams; ++i)
            std::printf ("param %d: %s\n", i, queryString (effect, effGetParamName, i).c_str());

    // PinRecord is zeroed first, so fields the plug-in does not write print as 0. A zero return is
    // printed as unknown, but the record is still printed.
    for (int i = 0; i < effect->numOutputs; ++i)
    {
        PinRecord pin {};
        const auto known = dispatch (effect, effGetOutputProperties, i, 0, &pin.props);
        // Forces a terminator at the end of the label array in case the plug-in filled it
        // completely.
        pin.props.label[sizeof (pin.props.label) - 1] = 0;
        std::printf ("output %d: %s label \"%s\" flags 0x%x%s arrangement %d\n", i, known != 0 ? "known" : "unknown",
                     pin.props.label, (unsigned) pin.props.flags, describePinFlags (pin.props.flags).c_str(),
                     pin.props.arrangementType);
    }

    // The rate travels in the float argument and the block size in the integer value. Both are
    // sent before effMainsChanged with 1 switches the plug-in on, and processReplacing runs only
    // after that.
    dispatch (effect, effSetSampleRate, 0, 0, nullptr, gSettings.sampleRate);
    dispatch (effect, effSetBlockSize, 0, gSettings.blockSize);
    dispatch (effect, effMainsChanged, 0, 1);

    // Even with no inputs the plug-in gets a valid (unused) input array.
    const auto block = (size_t) gSettings.blockSize;
    // Sized from the plug-in's declared counts, with at least one channel each. A plug-in
    // declaring zero outputs still gets one buffer, and that buffer is measured too.
    std::vector<std::vector<float>> ins ((size_t) std::max (effect->numInputs, 1), std::vector<float> (block, 0.0f));
    std::vector<std::vector<float>> outs ((size_t) std::max (effect->numOutputs, 1), std::vector<float> (block, 0.0f));
    std::vector<float*> inPtrs, outPtrs;
    // The pointer arrays are taken after ins and outs are fully built, and the channel vectors are
    // never resized afterwards, so the pointers stay valid.
    for (auto& ch : ins)
        inPtrs.push_back (ch.data());
    for (auto& ch : outs)
        outPtrs.push_back (ch.data());

    ProcessResult result;
    // Note-on (status 0x90, MIDI channel 1) goes in before the held blocks and note-off (0x80)
    // before the release blocks, so the release tail is measured as well.
    sendMidi (effect, 0x90, (unsigned char) gSettings.note, (unsigned char) gSettings.velocity);
    processBlocks (effect, gSettings.blocksOn, outs, outPtrs, inPtrs, result);
    sendMidi (effect, 0x80, (unsigned char) gSettings.note, 0);
    processBlocks (effect, gSettings.blocksOff, outs, outPtrs, inPtrs, result);

    dispatch (effect, effMainsChanged, 0, 0);

    std::printf ("processed: %d blocks of %d at %g Hz, note %d\n", gSettings.blocksOn + gSettings.blocksOff,
                 gSettings.blockSize, (double) gSettings.sampleRate, gSettings.note);
    std::printf ("peak: %.6f\n", (double) result.peak);
    std::printf ("ac peak: %.6f\n", result.acPeak);
    // RMS over all filtered samples. With no blocks processed, acCount is 0 and 0 is printed
    // instead of dividing by zero.
    std::printf ("ac rms: %.6f\n",
                 result.acCount > 0 ? std::sqrt (result.acSumSquares / (double) result.acCount) : 0.0);
    std::printf ("non-finite samples: %ld\n", result.nonFinite);

    // effClose must come before dlclose, because the dispatcher's code lives in the library being
    // unloaded.
    dispatch (effect, effClose);
    std::printf ("closed\n");
    dlclose (library);

    // Returns status 2 when any sample was NaN or Inf. A silent plug-in still returns 0, since
    // peak and the AC figures are only printed, not checked.
    return result.nonFinite == 0 ? 0 : 2;
}
