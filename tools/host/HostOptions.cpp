/*
 * Turns the tolvane-host command line into HostOptions and holds its help text. parseCommandLine
 * walks the arguments once, sorting positional words from options, and takes the following
 * argument as each option's value. It then checks that exactly COMMAND and PLUGIN were given and
 * that every option present belongs to the chosen command. Numeric values go through parseNumber
 * and parseInteger, which accept only digits, signs and, for numbers, a point and an exponent, all
 * within an inclusive range. parseNoteList reads --notes into NoteEvents, and notesToSequence
 * turns them into a time-ordered MIDI sequence for render.
 */
#include "HostOptions.h"

#include <cmath>

namespace tolvane_host
{
    namespace
    {
        // Accepts trimmed text made only of digits, '.', signs and exponent letters, whose value
        // is finite and within [lo, hi] inclusive. "48000" gives 48000.0, and "4.8e4" is accepted
        // too. "abc" and "12x" are rejected instead of being read as 0 or 12. On failure out is
        // left untouched.
        bool parseNumber (const juce::String& text, double lo, double hi, double& out)
        {
            const auto trimmed = text.trim();
            if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.+-eE"))
                return false;
            const double v = trimmed.getDoubleValue();
            // A string such as "1e999" reads as infinity and is rejected here; the range test
            // alone would not catch NaN, because every comparison with NaN is false.
            if (! std::isfinite (v) || v < lo || v > hi)
                return false;
            out = v;
            return true;
        }

        // Integers only: '.' and exponents are not allowed, so "1.5" is rejected. The text is read
        // as a 64-bit value and range-checked before the cast to int. "3000000000" for a 1..65536
        // bound therefore fails the range test instead of wrapping first.
        bool parseInteger (const juce::String& text, int lo, int hi, int& out)
        {
            const auto trimmed = text.trim();
            if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-"))
                return false;
            const auto v = trimmed.getLargeIntValue();
            if (v < lo || v > hi)
                return false;
            out = (int) v;
            return true;
        }

        // Exact, case-sensitive names; anything else gives Command::none, which parseCommandLine
        // reports as an unknown command. Help is reached only through -h or --help, never by name.
        Command commandFromName (const juce::String& name)
        {
            if (name == "info")
                return Command::info;
            if (name == "params")
                return Command::params;
            if (name == "state")
                return Command::state;
            if (name == "render")
                return Command::render;
            if (name == "editor")
                return Command::editor;
            if (name == "idle")
                return Command::idle;
            if (name == "pair")
                return Command::pair;
            return Command::none;
        }
    } // namespace

    juce::String usageText()
    {
        // A raw string literal, so the text is printed as written, with no escapes. The ranges,
        // defaults and per-command option lists it states are the ones parseCommandLine enforces,
        // so a change to either one needs the other changed to match.
        return R"(Usage: tolvane-host COMMAND PLUGIN [options]

Loads a VST3 plug-in (the .vst3 bundle) as a host does and works with it offline.
No display is needed (the editor and pair commands start an Xvfb of their own
when there is none).

Commands:
  info     identity: name, vendor, version, category, instrument, MIDI in/out,
           output channels, latency (as the plug-in tells the host after its
           prepare; waited for up to 2 s), tail, parameter count
  params   one line per parameter, tab-separated: index, name, default value
           text, current value text, label, automatable (yes/no); the bypass
           parameter comes last, the wrapper's MIDI CC parameters are counted
           but not listed
  state    print the state: the plug-in's own state as XML when it is stored as
           binary XML, otherwise its size
  render   play notes or a MIDI file through the plug-in and write a 24-bit WAV;
           prints length, peak, RMS, both again without DC (after a 10 Hz
           high-pass), the count of NaN/Inf samples, the real-time factor
           (audio seconds / wall seconds spent in processBlock) and the slowest
           and 99th-percentile block; the render is marked non-real-time, as
           hosts mark their offline renders
  editor   open the plug-in's editor in a window, as a host does, let it run,
           optionally with a held note and a screenshot, then close it (the
           editor before the plug-in); prints the editor's size as the host
           settled it, the threads of the framework's OpenGL renderer in the
           process (none while the editor draws in software; the OpenGL
           driver's threads that the renderer starts take its name), and the
           screenshot's size and number of colours
  idle     what idle instances cost: measures the process for a while without
           the plug-in, then with several instances loaded and prepared (no
           editor, no notes) and prints threads, wake-ups per second (context
           switches of all threads) and CPU, in all and per instance, the
           threads the instances added (the plug-in's) apart from the host's
           (whose own timer thread, which the framework's hosting wakes for
           every loaded instance, runs from the start), and the live threads
           by name with their wake-ups
  pair     the VST3 and the VST2 file (--vst2) in this one process, as a host
           that has both loads them: each with dlopen (RTLD_LOCAL) and its
           entry points. Makes an instance of the VST2, then of the VST3, sets a
           few sound parameters on each, opens both editors in windows of the
           host, plays note 36 through each (required to sound: without DC a
           peak of 0.05 and an RMS of 0.01 at least), restores each state into a
           new instance (the same parameters and the same render required),
           prints the threads of the framework's OpenGL renderer in the
           process (one for each format whose editor draws with OpenGL, and
           the driver's that take its name), closes both
           editors and releases both instances, one format after the other,
           and unloads both files in the same order; prints each step as it
           is done

Options (any command):
  --load-state FILE   restore this state (as written by --save-state) right after
                      loading, before the command runs
  --set INDEX=VALUE   set parameter INDEX (as listed by params) to the normalised
                      VALUE 0..1, as host automation does; after --load-state;
                      may be repeated
  --save-state FILE   write the state to FILE when the command has run
  --rate HZ           sample rate, 8000 to 1536000 (default 48000)
  --block N           block size in samples (default 512)
  --channels 1|2      output channels: 1 asks for a mono bus (default 2)

Options (render):
  --out FILE.wav      the WAV file to write (required)
  --notes LIST        notes as note:start:duration[:velocity] separated by commas,
                      times in seconds, velocity 1..127 (default 100),
                      e.g. "60:0.0:1.0:100,64:1.0:0.5"
  --midi FILE.mid     a standard MIDI file instead of --notes (all tracks merged,
                      timed by the file's own tempo map)
  --tail SEC          extra time rendered after the last event (default 0.5)

Options (editor):
  --seconds SEC       how long the editor stays open (default 2)
  --note N            hold MIDI note N (0..127) while the editor is open; the
                      plug-in then processes audio in real time on its own thread
  --png FILE.png      save a screenshot of the window just before closing it
  --audio MODE        running: blocks are processed in real time even without
                      --note (silence, as a host with its transport stopped);
                      stopped (default): blocks run only for a held note
  --window MODE       open (default); closed: the same session without making
                      the editor, to tell what the open editor itself costs

Options (idle):
  --instances N       how many instances to load (default 16)
  --seconds SEC       the length of each measured window (default 2)
  --audio MODE        running: blocks of silence are processed for every instance
                      in real time, as a host with its transport stopped does
                      (default); stopped: no block is processed

Options (pair):
  --vst2 FILE.so      the VST2 file (required)
  --seconds SEC       how long both editors stay open before the notes (default 2)
  --first vst3|vst2   the format closed, released and unloaded first (default
                      vst3)
  --vst2-editor MODE  loop (default): the host's message loop opens, idles
                      (effEditIdle from a timer) and closes the VST2's editor;
                      thread: a thread of the host's own does, while the
                      instance is made and released (effClose) on the message
                      thread
  --vst2-idle-until close|release
                      the last effEditIdle comes before the close of the editor
                      (default), or before the release of the instance (after
                      the close too)
  --vst2-close-editor yes|no
                      no: the instance is released with its editor open (the
                      host's window goes after it)
  --until-file FILE   both editors stay open until FILE exists, at most --seconds:
                      for a program that works them as a musician does, then
                      makes the file; their windows are titled Tolvane (VST3)
                      and Tolvane (VST2); no state is restored afterwards
  --boxes             a box of each plug-in ("Oops!", e.g. for a main folder
                      that cannot be made) is required on the screen before
                      the editors close, and none once both instances have
                      been released

Without a DISPLAY the editor and pair commands run an Xvfb server of their own
(1920x1080x24) for as long as they need one.

The host plays at 120 bpm in 4/4 from time 0. MIDI reaches the plug-in at the
exact sample offsets within each block.

Exit status: 0 success; 1 bad arguments or a plug-in, file or state that cannot
be loaded, or (pair) a check that failed; 2 the rendered audio contains NaN or
Inf (those samples are written as 0). A pair session whose render or VST2 editor
thread does not answer within 30 s aborts.

Examples:
  tolvane-host render Tolvane.vst3 --notes "36:0:0.5,43:0.5:0.5" --out bass.wav
  tolvane-host editor Tolvane.vst3 --seconds 3 --note 36 --png editor.png
)";
    }

    // Clears notes first, so a repeated --notes replaces the earlier list. Items are split on
    // commas, trimmed and emptied of blanks: "60:0:1,,64:1:0.5," gives two items. The first bad
    // item ends the parse with an error, and the notes read before it stay in the vector.
    bool parseNoteList (const juce::String& text, std::vector<NoteEvent>& notes, juce::String& error)
    {
        notes.clear();
        juce::StringArray items;
        items.addTokens (text, ",", "");
        items.trim();
        items.removeEmptyStrings();

        // Reached for text such as "" or " , ,", where nothing remains after the blanks are
        // dropped.
        if (items.isEmpty())
        {
            error = "the note list is empty";
            return false;
        }

        for (const auto& item : items)
        {
            juce::StringArray fields;
            fields.addTokens (item, ":", "");
            NoteEvent ev;
            // The size test comes first, so fields[3] is read only when there are four fields.
            // With three, velocity keeps NoteEvent's own value. "64:1.0:0.5" gives note 64, start
            // 1.0 s and duration 0.5 s. "64:1:0" fails, because the duration must be at least 1e-6
            // s.
            const bool ok = (fields.size() == 3 || fields.size() == 4) && parseInteger (fields[0], 0, 127, ev.note)
                            && parseNumber (fields[1], 0.0, 3600.0, ev.start)
                            && parseNumber (fields[2], 1.0e-6, 3600.0, ev.duration)
                            && (fields.size() == 3 || parseInteger (fields[3], 1, 127, ev.velocity));
            if (! ok)
            {
                error = "bad note \"" + item
                        + "\": expected note:start:duration[:velocity] with note 0..127, "
                          "start >= 0 s, duration > 0 s, velocity 1..127";
                return false;
            }
            notes.push_back (ev);
        }
        return true;
    }

    // Times stay in seconds as given; each note gives a note-on at its start and a note-off at
    // start + duration on channel 1. For "60:0:1,60:1:1" both the first note's off and the second
    // note's on fall at 1.0 s.
    juce::MidiMessageSequence notesToSequence (const std::vector<NoteEvent>& notes)
    {
        // The offs go in one sequence and the ons in another. The ons are added into the offs, so
        // at equal times the note-off comes first, and a note re-struck at the moment it ends is
        // not cut off by its own earlier note-off.
        juce::MidiMessageSequence offs, ons;
        for (const auto& n : notes)
        {
            ons.addEvent (juce::MidiMessage::noteOn (1, n.note, (juce::uint8) n.velocity), n.start);
            offs.addEvent (juce::MidiMessage::noteOff (1, n.note), n.start + n.duration);
        }
        // addSequence keeps existing events ahead of equal-time newcomers.
        offs.addSequence (ons, 0.0);
        // Sorting orders by time and keeps the existing order among equal times, so the
        // off-before-on rule survives the sort.
        offs.sort();
        return offs;
    }

    bool parseCommandLine (const juce::StringArray& args, HostOptions& options, juce::String& error)
    {
        // Reset first, so every option not given keeps its default and nothing is carried over
        // from an earlier parse.
        options = {};
        juce::StringArray positional;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            // Help wins over everything after it, but an error in an earlier argument has already
            // returned false.
            if (arg == "-h" || arg == "--help")
            {
                options.command = Command::help;
                return true;
            }

            // Any word not starting with "--" is positional. An option's value is taken below
            // without this test, so "--out --x" writes to a file named "--x".
            if (! arg.startsWith ("--"))
            {
                positional.add (arg);
                continue;
            }

            // The one option without a value.
            if (arg == "--boxes")
            {
                options.pairBoxes = true;
                continue;
            }

            // Every option except --boxes takes the next argument as its value; a value-taking
            // option at the very end is an error.
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return false;
            }
            const auto value = args[++i];
            bool ok = true;

            // String options leave ok true; only the numeric and keyword options can fail the
            // shared check at the end.
            if (arg == "--rate")
                ok = parseNumber (value, 8000.0, 1536000.0, options.sampleRate);
            else if (arg == "--block")
                ok = parseInteger (value, 1, 65536, options.blockSize);
            else if (arg == "--channels")
                ok = parseInteger (value, 1, 2, options.channels);
            else if (arg == "--tail")
                ok = parseNumber (value, 0.0, 3600.0, options.tailSeconds);
            else if (arg == "--out")
                options.outputFile = value;
            else if (arg == "--midi")
                options.midiFile = value;
            else if (arg == "--load-state")
                options.loadStateFile = value;
            else if (arg == "--save-state")
                options.saveStateFile = value;
            else if (arg == "--seconds")
                ok = parseNumber (value, 0.0, 3600.0, options.editorSeconds);
            else if (arg == "--note")
                ok = parseInteger (value, 0, 127, options.heldNote);
            else if (arg == "--png")
                options.screenshotFile = value;
            else if (arg == "--instances")
                ok = parseInteger (value, 0, 256, options.instances);
            else if (arg == "--audio")
            {
                // One value sets both the idle and the editor flag. A bad value sets both false,
                // but ok is false as well, so the parse fails.
                ok = value == "running" || value == "stopped";
                options.idleAudioRunning = value == "running";
                options.editorAudioRunning = value == "running";
            }
            else if (arg == "--window")
            {
                ok = value == "open" || value == "closed";
                // Any value other than "open" keeps the editor closed; a value other than "closed"
                // is rejected as well.
                options.editorWindowOpen = value == "open";
            }
            else if (arg == "--vst2")
                options.vst2Path = value;
            else if (arg == "--until-file")
                options.editorsOpenUntilFile = value;
            else if (arg == "--first")
            {
                ok = value == "vst3" || value == "vst2";
                // Only "vst3" puts the VST3 first; with "vst2" the VST2 is closed, released and
                // unloaded first.
                options.vst3First = value == "vst3";
            }
            else if (arg == "--vst2-editor")
            {
                ok = value == "thread" || value == "loop";
                options.vst2EditorOnOwnThread = value == "thread";
            }
            else if (arg == "--vst2-idle-until")
            {
                ok = value == "close" || value == "release";
                options.vst2IdleUntilRelease = value == "release";
            }
            else if (arg == "--vst2-close-editor")
            {
                ok = value == "yes" || value == "no";
                // "no" releases the VST2 instance with its editor still open.
                options.vst2EditorClosed = value == "yes";
            }
            else if (arg == "--set")
            {
                ParameterSetting setting;
                double normalised = 0.0;
                // The index is the text before the first '=' and the value the text after it.
                // "3=0.25" gives index 3 and 0.25f, while "3=" and "=0.5" fail. Each --set is
                // appended, so settings are applied in the order given.
                ok = value.containsChar ('=')
                     && parseInteger (value.upToFirstOccurrenceOf ("=", false, false), 0, 1000000, setting.index)
                     && parseNumber (value.fromFirstOccurrenceOf ("=", false, false), 0.0, 1.0, normalised);
                setting.value = (float) normalised;
                options.settings.push_back (setting);
            }
            else if (arg == "--notes")
            {
                // Uses parseNoteList's own error message instead of the generic bad-value one.
                if (! parseNoteList (value, options.notes, error))
                    return false;
            }
            else
            {
                error = "unknown option " + arg;
                return false;
            }

            if (! ok)
            {
                error = "bad value for " + arg + ": " + value;
                return false;
            }
        }

        // Exactly COMMAND and PLUGIN: a third positional word, such as a value given without its
        // option, is an error.
        if (positional.size() != 2)
        {
            error = "expected COMMAND PLUGIN";
            return false;
        }

        options.command = commandFromName (positional[0]);
        options.pluginPath = positional[1];

        if (options.command == Command::none)
        {
            error = "unknown command " + positional[0];
            return false;
        }

        if (options.command == Command::render)
        {
            if (options.outputFile.isEmpty())
            {
                error = "render needs --out FILE.wav";
                return false;
            }
            // The comparison is true when both are empty and when both are given, which are the
            // two cases to reject.
            if (options.notes.empty() == options.midiFile.isEmpty())
            {
                error = "render needs exactly one of --notes or --midi";
                return false;
            }
        }
        else if (! options.notes.empty() || options.midiFile.isNotEmpty() || options.outputFile.isNotEmpty())
        {
            error = "--notes, --midi and --out belong to render";
            return false;
        }

        // These checks look for the option names in args, not at the parsed fields. A field cannot
        // tell a given value from its default: --seconds 2 leaves the same value as no --seconds.
        // StringArray::contains matches whole, case-sensitive strings.
        const bool editorOptions = args.contains ("--note") || args.contains ("--png") || args.contains ("--window");
        if (options.command != Command::editor && editorOptions)
        {
            error = "--note, --png and --window belong to editor";
            return false;
        }
        if (options.command != Command::editor && options.command != Command::idle && options.command != Command::pair
            && args.contains ("--seconds"))
        {
            error = "--seconds belongs to editor, idle and pair";
            return false;
        }
        const bool pairOptions = args.contains ("--vst2") || args.contains ("--first")
                                 || args.contains ("--vst2-editor") || args.contains ("--vst2-idle-until")
                                 || args.contains ("--vst2-close-editor") || args.contains ("--boxes")
                                 || args.contains ("--until-file");
        if (options.command != Command::pair && pairOptions)
        {
            error = "--vst2, --first, --boxes, --until-file and the --vst2-... options belong to pair";
            return false;
        }
        // pair is the only command with a required option besides render's --out.
        if (options.command == Command::pair && options.vst2Path.isEmpty())
        {
            error = "pair needs --vst2 FILE.so";
            return false;
        }
        if (options.command != Command::idle && args.contains ("--instances"))
        {
            error = "--instances belongs to idle";
            return false;
        }
        // --audio is shared because one value sets both the editor's and idle's flag.
        if (options.command != Command::idle && options.command != Command::editor && args.contains ("--audio"))
        {
            error = "--audio belongs to editor and idle";
            return false;
        }

        return true;
    }
} // namespace tolvane_host
