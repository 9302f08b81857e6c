// tolvane-host: a console host that loads the built VST3 plug-in file the way a DAW does
// (through the framework's VST3 hosting) and inspects it or renders audio with it offline.

#include "EditorSession.h"
#include "HostOptions.h"
#include "HostOutput.h"
#include "IdleSession.h"
#include "PairSession.h"
#include "RenderStats.h"
#include "X11Capture.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace tolvane_host
{
    namespace
    {
        // The process exit status: exitNonFinite marks a render that finished and wrote its file
        // but found NaN or Inf samples.
        enum ExitCode
        {
            exitOk = 0,
            exitFailure = 1,
            exitNonFinite = 2
        };

        juce::String yesNo (bool b)
        {
            return b ? "yes" : "no";
        }

        juce::String decibels (double gain)
        {
            // Uses 20 log10 of the gain: 1.0 gives 0.00 dBFS and 0.5 gives -6.02 dBFS. Zero and
            // anything below it print as -inf.
            return gain > 0.0 ? juce::String (20.0 * std::log10 (gain), 2) + " dBFS" : juce::String ("-inf dBFS");
        }

        // A transport that plays from 0 at a fixed 120 bpm in 4/4.
        class FixedTempoPlayHead final : public juce::AudioPlayHead
        {
        public:
            static constexpr double bpm = 120.0;

            double sampleRate = 48000.0;
            // The first sample of the block about to be processed; runRender sets it before each
            // processBlock.
            juce::int64 position = 0;

            juce::Optional<PositionInfo> getPosition() const override
            {
                // Converts the position to beats. At 120 bpm a beat lasts half a second, so 72000
                // samples at 48000 Hz is 1.5 s and ppq 3.0.
                const double seconds = (double) position / sampleRate;
                const double ppq = seconds * bpm / 60.0;
                PositionInfo info;
                info.setIsPlaying (true);
                info.setBpm (bpm);
                info.setTimeSignature (TimeSignature { 4, 4 });
                info.setTimeInSamples (position);
                info.setTimeInSeconds (seconds);
                info.setPpqPosition (ppq);
                // Four beats to a bar, with bars counted from 0: ppq 6.0 gives a bar start of 4.0
                // and a bar count of 1.
                info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
                info.setBarCount ((juce::int64) std::floor (ppq / 4.0));
                return info;
            }
        };

        // Keeps the description the instance was made from, for its name, vendor and other fields,
        // beside the instance that owns the plug-in.
        struct LoadedPlugin
        {
            juce::PluginDescription description;
            std::unique_ptr<juce::AudioPluginInstance> instance;
        };

        // Takes the first plug-in type in the file, resolved from the working directory. On each
        // failure it fills error and returns false, leaving no usable instance.
        bool loadPlugin (juce::VST3PluginFormat& format, const HostOptions& options, LoadedPlugin& loaded,
                         juce::String& error)
        {
            const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.pluginPath));
            if (! file.exists())
            {
                error = "no such plug-in: " + file.getFullPathName();
                return false;
            }

            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, file.getFullPathName());
            if (types.isEmpty())
            {
                error = "no VST3 plug-in found in " + file.getFullPathName();
                return false;
            }

            // The format fills error itself when creation fails; the plug-in's name is put in
            // front of it below.
            loaded.description = *types.getFirst();
            loaded.instance = format.createInstanceFromDescription (loaded.description, options.sampleRate,
                                                                    options.blockSize, error);
            if (loaded.instance == nullptr)
            {
                error = "cannot create " + loaded.description.name + ": " + error;
                return false;
            }
            return true;
        }

        // A directory gives the same message as a missing or unreadable file.
        bool readFile (const juce::String& path, juce::MemoryBlock& data, juce::String& error)
        {
            const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
            if (! file.existsAsFile() || ! file.loadFileAsData (data))
            {
                error = "cannot read " + file.getFullPathName();
                return false;
            }
            return true;
        }

        bool writeFile (const juce::String& path, const juce::MemoryBlock& data, juce::String& error)
        {
            const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
            // replaceWithData overwrites an existing file of that name.
            if (! file.replaceWithData (data.getData(), data.getSize()))
            {
                error = "cannot write " + file.getFullPathName();
                return false;
            }
            return true;
        }

        // Bus layout, rate and block size as a DAW sets them before playback.
        bool configure (juce::AudioPluginInstance& plugin, const HostOptions& options, juce::String& error)
        {
            if (plugin.getBusCount (false) < 1)
            {
                error = "the plug-in has no output bus";
                return false;
            }

            auto layout = plugin.getBusesLayout();
            // Only the first output bus is set: a count of 1 gives mono and any other count gives
            // stereo, so --channels 4 still asks for stereo, and the error then names 4.
            layout.getChannelSet (false, 0) = options.channels == 1 ? juce::AudioChannelSet::mono()
                                                                    : juce::AudioChannelSet::stereo();
            if (! plugin.setBusesLayout (layout))
            {
                error = "the plug-in refuses " + juce::String (options.channels) + " output channel(s)";
                return false;
            }

            // Rate and block size are recorded now; prepareToPlay is left to each command.
            plugin.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
            return true;
        }

        // The VST3 wrapper adds a bypass parameter and, to carry MIDI controllers and pitch bend,
        // 16 x 130 "MIDI CC channel|number" parameters; they are told apart from the plug-in's own.
        struct ParameterGroups
        {
            // own keeps the plug-in's parameters in the order getParameters returns them.
            juce::Array<juce::AudioProcessorParameter*> own;
            juce::AudioProcessorParameter* bypass = nullptr;
            int midiControllers = 0;
        };

        bool isMidiControllerParameter (const juce::AudioProcessorParameter& param)
        {
            // A controller parameter must be non-automatable and named "MIDI CC " followed by
            // digits, a bar and more digits, as in "MIDI CC 0|7". "MIDI CC 0" without the bar
            // fails the last check.
            const auto name = param.getName (1024);
            if (param.isAutomatable() || ! name.startsWith ("MIDI CC "))
                return false;
            const auto rest = name.fromFirstOccurrenceOf ("MIDI CC ", false, false);
            return rest.upToFirstOccurrenceOf ("|", false, false).containsOnly ("0123456789")
                   && rest.fromFirstOccurrenceOf ("|", false, false).containsOnly ("0123456789")
                   && rest.containsChar ('|');
        }

        ParameterGroups groupParameters (juce::AudioPluginInstance& plugin)
        {
            ParameterGroups groups;
            groups.bypass = plugin.getBypassParameter();
            for (auto* param : plugin.getParameters())
            {
                // Compared by pointer, so the bypass parameter stays out of both own and the
                // controller count.
                if (param == groups.bypass)
                    continue;
                if (isMidiControllerParameter (*param))
                    ++groups.midiControllers;
                else
                    groups.own.add (param);
            }
            return groups;
        }

        // Notes that the plug-in has told the host of a new latency.
        struct LatencyListener final : juce::AudioProcessorListener
        {
            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
            {
                // Stays true once set: a later change without a new latency does not clear it.
                told = told || details.latencyChanged;
            }

            bool told = false;
        };

        // A VST3 plug-in sets its latency in its prepare and tells the host through
        // restartComponent, from its own message thread, which may sleep a while first; the
        // host learns it on its message thread, as a DAW does. A plug-in whose latency does not
        // change tells nothing: this waits at most latencyWaitMs for it.
        constexpr int latencyWaitMs = 2000;

        int prepareAndWaitForLatency (juce::AudioPluginInstance& p, const HostOptions& options)
        {
            LatencyListener listener;
            p.addListener (&listener);
            // The listener is added before prepareToPlay, so a notice sent during it is not
            // missed.
            p.prepareToPlay (options.sampleRate, options.blockSize);
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) latencyWaitMs;
            // Each pass runs the message loop for 5 ms, so a notice posted to the message thread
            // is delivered. The wait ends on the notice or after 2000 ms, whichever comes first.
            while (! listener.told && juce::Time::getMillisecondCounter() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            // Removed before returning, since the listener lives on this stack frame.
            p.removeListener (&listener);
            // Read after the wait; with no notice, it is whatever the plug-in reported after
            // prepareToPlay.
            return p.getLatencySamples();
        }

        //==============================================================================
        int runInfo (const LoadedPlugin& loaded, const HostOptions& options)
        {
            const auto& d = loaded.description;
            auto& p = *loaded.instance;
            const auto* outBus = p.getBus (false, 0);

            // Latency and tail are settled once the plug-in knows the rate and block size.
            const int latency = prepareAndWaitForLatency (p, options);
            const double tail = p.getTailLengthSeconds();
            // Released at once: info needs only the values read while the plug-in was prepared.
            p.releaseResources();

            out ("name: " + d.name);
            out ("vendor: " + d.manufacturerName);
            out ("version: " + d.version);
            out ("format: " + d.pluginFormatName);
            out ("category: " + d.category);
            out ("instrument: " + yesNo (d.isInstrument));
            out ("accepts MIDI: " + yesNo (p.acceptsMidi()));
            out ("produces MIDI: " + yesNo (p.producesMidi()));
            out ("input channels: " + juce::String (p.getTotalNumInputChannels()));
            out ("output channels: " + juce::String (p.getTotalNumOutputChannels()));
            out ("output bus: " + (outBus != nullptr ? outBus->getName() : juce::String ("none")));
            out ("latency: " + juce::String (latency) + " samples at " + rateText (options.sampleRate) + " Hz");
            out ("tail: " + juce::String (tail, 3) + " s");
            // Counts neither the bypass parameter nor the wrapper's MIDI CC parameters.
            out ("plug-in parameters: " + juce::String (groupParameters (p).own.size()));
            return exitOk;
        }

        // Columns are tab-separated, so a tab inside a text (the plug-in writes one before "∞") is
        // shown as the two characters \t.
        juce::String column (const juce::String& text)
        {
            return text.replace ("\t", "\\t");
        }

        juce::String describeParameter (const juce::AudioProcessorParameter& param)
        {
            // One tab-separated row, matching the header runParams prints: index, name, the text
            // of the default value, the text of the current value, label, and whether the
            // parameter is automatable.
            return juce::String (param.getParameterIndex()) + "\t" + column (param.getName (1024)) + "\t"
                   + column (param.getText (param.getDefaultValue(), 1024)) + "\t"
                   + column (param.getCurrentValueAsText()) + "\t" + column (param.getLabel()) + "\t"
                   + yesNo (param.isAutomatable());
        }

        int runParams (const LoadedPlugin& loaded)
        {
            const auto groups = groupParameters (*loaded.instance);
            out ("plugin: " + loaded.description.name);
            // The total includes bypass and the MIDI CC parameters, so it is at least the plug-in
            // count printed next.
            out ("parameters: " + juce::String (loaded.instance->getParameters().size()));
            out ("plug-in parameters: " + juce::String (groups.own.size()));
            out ("bypass parameter: "
                 + (groups.bypass != nullptr ? juce::String (groups.bypass->getParameterIndex())
                                             : juce::String ("none")));
            out ("MIDI CC parameters: " + juce::String (groups.midiControllers) + " (not listed)");
            out ("# index\tname\tdefault\tvalue\tlabel\tautomatable");
            for (auto* param : groups.own)
                out (describeParameter (*param));
            // Bypass is listed last, after the plug-in's own parameters.
            if (groups.bypass != nullptr)
                out (describeParameter (*groups.bypass));
            return exitOk;
        }

        // The framework's VST3 hosting wraps the plug-in's own state (the IComponent stream) in a
        // binary XML "VST3PluginState"; the plug-in state inside is shown when it is binary XML too.
        int runState (const LoadedPlugin& loaded)
        {
            juce::MemoryBlock state;
            loaded.instance->getStateInformation (state);
            out ("state: " + juce::String ((juce::int64) state.getSize()) + " bytes");

            // getXmlFromBinary gives null when the block is not the framework's binary XML, which
            // leads to the not-found message.
            const auto hostXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            const auto* component = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr;
            juce::MemoryBlock componentState;
            // The IComponent child holds the plug-in's own stream as base64 text. A missing child,
            // or text that does not decode, ends the command with exitOk, not a failure.
            if (component == nullptr || ! componentState.fromBase64Encoding (component->getAllSubText()))
            {
                out ("plug-in state: not found in the host state");
                return exitOk;
            }

            out ("plug-in state: " + juce::String ((juce::int64) componentState.getSize()) + " bytes");
            if (const auto xml = juce::AudioProcessor::getXmlFromBinary (componentState.getData(),
                                                                         (int) componentState.getSize()))
                out (xml->toString());
            else
                out ("plug-in state is not binary XML");
            return exitOk;
        }

        bool loadEvents (const HostOptions& options, juce::MidiMessageSequence& events, juce::String& error)
        {
            // --notes wins over --midi when both are given.
            if (! options.notes.empty())
            {
                events = notesToSequence (options.notes);
                return true;
            }

            const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.midiFile));
            juce::FileInputStream stream (file);
            juce::MidiFile midi;
            if (! stream.openedOk() || ! midi.readFrom (stream, true))
            {
                error = "cannot read MIDI file " + file.getFullPathName();
                return false;
            }
            // Ticks become seconds through the file's tempo events, so the events below carry
            // times in seconds, like those from notesToSequence.
            midi.convertTimestampTicksToSeconds();

            // All tracks are merged into one sequence without their meta events; sort then orders
            // them by time across tracks.
            for (int t = 0; t < midi.getNumTracks(); ++t)
                for (const auto* holder : *midi.getTrack (t))
                    if (! holder->message.isMetaEvent())
                        events.addEvent (holder->message);
            events.sort();

            // A file holding only meta events would render nothing but the tail, so it is refused.
            if (events.getNumEvents() == 0)
            {
                error = "the MIDI file has no events to play";
                return false;
            }
            return true;
        }

        std::unique_ptr<juce::AudioFormatWriter> openWav (const juce::String& path, double sampleRate, int channels,
                                                          juce::String& error)
        {
            const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
            file.deleteFile(); // FileOutputStream appends to an existing file
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            std::unique_ptr<juce::AudioFormatWriter> writer;
            // Writes 24-bit WAV with no metadata.
            if (stream->openedOk())
                writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) channels,
                                                                      24, {}, 0));
            if (writer == nullptr)
            {
                error = "cannot write " + file.getFullPathName();
                return nullptr;
            }
            // The writer takes the stream only once it exists; when creation failed, the
            // unique_ptr still deletes the stream on return.
            stream.release(); // the writer owns the stream now
            return writer;
        }

        int runRender (const LoadedPlugin& loaded, const HostOptions& options)
        {
            juce::String error;
            juce::MidiMessageSequence events;
            if (! loadEvents (options, events, error))
                return fail (error);

            auto& plugin = *loaded.instance;
            const double rate = options.sampleRate;
            const int blockSize = options.blockSize;
            // Events land on the nearest sample; the tail counts from the last one.
            const auto toSamples = [rate] (double seconds) { return (juce::int64) std::llround (seconds * rate); };
            // The length is the last event's time plus the tail, both rounded to samples: a last
            // event at 2.0 s and a 0.5 s tail at 48000 Hz give 96000 + 24000 = 120000 samples.
            const auto totalSamples64 = toSamples (events.getEndTime()) + toSamples (options.tailSeconds);
            // A length of zero or less, or more than an int can index in an AudioBuffer, is
            // refused before any file is opened.
            if (totalSamples64 <= 0 || totalSamples64 > std::numeric_limits<int>::max())
                return fail ("nothing to render, or too much");
            const auto totalSamples = (int) totalSamples64;

            const int outChannels = plugin.getTotalNumOutputChannels();
            auto writer = openWav (options.outputFile, rate, outChannels, error);
            if (writer == nullptr)
                return fail (error);
            // processBlock uses one buffer for input and output, so the work buffer has room for
            // every input and output channel; only the first outChannels are kept.
            const int bufferChannels = std::max (plugin.getTotalNumInputChannels(), outChannels);
            juce::AudioBuffer<float> block (bufferChannels, blockSize);
            // The whole render is held in memory, so it can be measured and written in one pass at
            // the end.
            juce::AudioBuffer<float> rendered (outChannels, totalSamples);
            juce::MidiBuffer midi;
            // Reserving the MIDI buffer's storage up front keeps it from growing during the block
            // loop.
            midi.ensureSize (4096);

            FixedTempoPlayHead playHead;
            playHead.sampleRate = rate;
            plugin.setPlayHead (&playHead);
            // An offline render, as hosts mark theirs.
            plugin.setNonRealtime (true);
            plugin.prepareToPlay (rate, blockSize);

            juce::int64 processTicks = 0;
            std::vector<double> blockSeconds;
            blockSeconds.reserve ((size_t) (totalSamples / blockSize + 1));
            int nextEvent = 0;
            for (int start = 0; start < totalSamples; start += blockSize)
            {
                // The last block is shorter: 120000 samples in blocks of 512 leave 120000 - 234 x
                // 512 = 192.
                const int n = std::min (blockSize, totalSamples - start);
                // A view over the work buffer's channels with n samples, so the short last block
                // needs no new buffer; it is cleared so the inputs start silent.
                juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), bufferChannels, n);
                view.clear();

                midi.clear();
                // nextEvent persists across blocks: each event is taken once, by the first block
                // whose end lies beyond its sample.
                for (; nextEvent < events.getNumEvents(); ++nextEvent)
                {
                    const auto& message = events.getEventPointer (nextEvent)->message;
                    const auto at = toSamples (message.getTimeStamp());
                    if (at >= start + n)
                        break;
                    // The offset is the event's sample minus the block start: sample 1000 in the
                    // block starting at 512 lands at 488. The clamp keeps the offset from going
                    // below 0.
                    midi.addEvent (message, (int) std::max<juce::int64> (0, at - start));
                }

                // The play head reports this block's first sample while processBlock runs.
                playHead.position = start;
                // Only processBlock is timed, so the real-time factor and block times leave out
                // MIDI preparation and copying.
                const auto t0 = juce::Time::getHighResolutionTicks();
                plugin.processBlock (view, midi);
                const auto ticks = juce::Time::getHighResolutionTicks() - t0;
                processTicks += ticks;
                blockSeconds.push_back (juce::Time::highResolutionTicksToSeconds (ticks));

                for (int ch = 0; ch < outChannels; ++ch)
                    rendered.copyFrom (ch, start, view, ch, 0, n);
            }

            plugin.releaseResources();
            plugin.setPlayHead (nullptr);

            // Gives the peak, RMS, AC peak, AC RMS and count of non-finite samples printed below.
            const auto stats = measureAndSanitise (rendered, rate);
            const double audioSeconds = totalSamples / rate;
            const double wallSeconds = juce::Time::highResolutionTicksToSeconds (processTicks);

            out ("rendered: " + juce::String (audioSeconds, 3) + " s, " + juce::String (totalSamples) + " samples, "
                 + juce::String (outChannels) + " ch, " + rateText (rate) + " Hz, block " + juce::String (blockSize));
            out ("events: " + juce::String (events.getNumEvents()));
            out ("peak: " + juce::String (stats.peak, 6) + " (" + decibels (stats.peak) + ")");
            out ("rms: " + juce::String (stats.rms, 6) + " (" + decibels (stats.rms) + ")");
            out ("ac peak: " + juce::String (stats.acPeak, 6) + " (" + decibels (stats.acPeak) + ")");
            out ("ac rms: " + juce::String (stats.acRms, 6) + " (" + decibels (stats.acRms) + ")");
            out ("non-finite samples: " + juce::String (stats.nonFinite));
            out ("real-time factor: "
                 + (wallSeconds > 0.0 ? juce::String (audioSeconds / wallSeconds, 1) : juce::String ("inf"))
                 + " (audio " + juce::String (audioSeconds, 3) + " s / processing " + juce::String (wallSeconds, 4)
                 + " s)");
            // A dropout is one slow block: the slowest and the 99th percentile, in microseconds
            // and in shares of the block's own duration.
            if (! blockSeconds.empty())
            {
                std::sort (blockSeconds.begin(), blockSeconds.end());
                // A nearest-rank 99th percentile on the sorted times: 100 blocks give index
                // ceil(99) - 1 = 98, and a single block gives index 0.
                const auto percentile99 =
                    blockSeconds[(size_t) std::max (0, (int) std::ceil (0.99 * (double) blockSeconds.size()) - 1)];
                // A block's length in audio time, 512 / 48000 = 10.67 ms; a share of 0.5 means
                // processing took half as long as the block lasts.
                const double blockDuration = blockSize / rate;
                auto describe = [blockDuration] (double seconds) {
                    return juce::String (seconds * 1e6, 1) + " us (" + juce::String (seconds / blockDuration, 3)
                           + " of the block)";
                };
                out ("worst block: " + describe (blockSeconds.back()));
                out ("99th percentile block: " + describe (percentile99));
            }

            // The file is written only after the statistics are printed, so they still show when
            // writing fails.
            if (! writer->writeFromAudioSampleBuffer (rendered, 0, totalSamples) || ! writer->flush())
                return fail ("cannot write audio to " + options.outputFile);
            writer.reset();
            out ("wrote: " + options.outputFile);

            // The file is kept and the state can still be saved below in runCommand; only the exit
            // status marks the non-finite samples.
            if (stats.nonFinite > 0)
            {
                std::fprintf (stderr, "error: the output contains %lld NaN/Inf samples\n", (long long) stats.nonFinite);
                return exitNonFinite;
            }
            return exitOk;
        }

        int runCommand (const HostOptions& options)
        {
            juce::VST3PluginFormat format;
            LoadedPlugin loaded;
            juce::String error;
            if (! loadPlugin (format, options, loaded, error))
                return fail (error);

            auto& plugin = *loaded.instance;
            if (! configure (plugin, options, error))
                return fail (error);

            // The state loads before any --set, so the settings apply on top of it.
            if (options.loadStateFile.isNotEmpty())
            {
                juce::MemoryBlock state;
                if (! readFile (options.loadStateFile, state, error))
                    return fail (error);
                // The file must parse as the framework's binary XML before it is handed to the
                // plug-in.
                if (juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()) == nullptr)
                    return fail (options.loadStateFile + " is not a state written by --save-state");
                plugin.setStateInformation (state.getData(), (int) state.getSize());
            }

            const auto& params = plugin.getParameters();
            for (const auto& setting : options.settings)
            {
                // Indices count every parameter as getParameters lists them, bypass and MIDI CC
                // ones included.
                if (setting.index >= params.size())
                    return fail ("no parameter " + juce::String (setting.index));
                auto* param = params[setting.index];
                // Each setting is wrapped in a gesture, as a host does for a user's edit, and
                // applied in command-line order, so a later --set of the same index wins.
                param->beginChangeGesture();
                param->setValueNotifyingHost (setting.value);
                param->endChangeGesture();
            }

            // Starts at exitFailure, so a command not handled here, like one that returns
            // exitFailure, skips the state save below.
            int result = exitFailure;
            switch (options.command)
            {
                case Command::info: result = runInfo (loaded, options); break;
                case Command::params: result = runParams (loaded); break;
                case Command::state: result = runState (loaded); break;
                case Command::render: result = runRender (loaded, options); break;
                case Command::editor: result = runEditor (plugin, options); break;
                // main dispatches idle, pair and help before runCommand is reached.
                case Command::idle:
                case Command::pair:
                case Command::none:
                case Command::help: break;
            }

            // A render with non-finite samples returns exitNonFinite and still saves its state;
            // only exitFailure skips the save.
            if (result != exitFailure && options.saveStateFile.isNotEmpty())
            {
                juce::MemoryBlock state;
                plugin.getStateInformation (state);
                if (! writeFile (options.saveStateFile, state, error))
                    return fail (error);
                out ("saved state: " + options.saveStateFile);
            }

            // The instance goes before the format and the framework, on this (the message) thread.
            loaded.instance.reset();
            return result;
        }
    } // namespace
} // namespace tolvane_host

int main (int argc, char* argv[])
{
    using namespace tolvane_host;

    // argv[0], the program's path, is skipped.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    HostOptions options;
    juce::String error;
    if (! parseCommandLine (args, options, error))
    {
        // A parse error prints the error, then the usage, and exits with exitFailure.
        std::fprintf (stderr, "error: %s\n\n%s", error.toRawUTF8(), usageText().toRawUTF8());
        return exitFailure;
    }
    if (options.command == Command::help)
    {
        std::printf ("%s", usageText().toRawUTF8());
        return exitOk;
    }

    // The editor needs a display; one of our own when there is none. It outlives the framework.
    PrivateDisplay display;
    if (options.command == Command::editor || options.command == Command::pair)
    {
        if (! display.start (error))
            return fail (error);
        prepareX11 (false);
    }
    // The pair command starts and shuts down the framework itself: its shutdown unloads the VST3.
    if (options.command == Command::pair)
        return runPair (options);

    // Makes this thread the message thread; the plug-in is created, driven and destroyed on it.
    juce::ScopedJuceInitialiser_GUI juce;
    // idle creates its own instances, so it skips runCommand's loading, state and settings.
    if (options.command == Command::idle)
        return runIdle (options);
    return runCommand (options);
}
