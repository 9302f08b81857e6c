#!/usr/bin/env python3
"""What idle instances of the built VST3 cost in a real host: Ardour 7 headless (ardour7-lua),
the "None (Dummy)" backend at 48 kHz with 512-sample blocks and the transport rolling.

Each run is a fresh ardour7-lua process that creates a session with N MIDI tracks, with or
without an instance of the plug-in on each (no note, no editor), lets the transport roll for a
few seconds, then measures the process's CPU time over the wall time of a window. The
configurations take turns run after run, so that a change of machine load falls on all of them;
the report gives each one's median and spread as a percentage of one core, and what the
instances add (the medians' difference, and the median of each round's difference).

Ardour, its cache and the plug-in's folder live in a private temporary home: nothing of the
user's is read or written. Prints, asserts nothing.

    bench/ardour_idle.py                          # the Release tree's VST3
    bench/ardour_idle.py --plugin other=/path/to/Tolvane.vst3 --runs 7 --seconds 20
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCANNER = pathlib.Path("/usr/lib/ardour7/ardour-vst3-scanner")

LUA = r"""
local tracks = tonumber(os.getenv("IDLE_TRACKS"))
local plugged = os.getenv("IDLE_PLUGGED") == "1"
local settle = tonumber(os.getenv("IDLE_SETTLE"))
local window = tonumber(os.getenv("IDLE_WINDOW"))

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_driver("Normal Speed")
backend:set_device_name("Silence")
backend:set_sample_rate(48000)
backend:set_buffer_size(512)
AudioEngine:start(false)
create_session(os.getenv("IDLE_SESSION"), "idle", 48000)

local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
local stereo = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
local list = Session:new_midi_track(midi, stereo, true, ARDOUR.PluginInfo(), nil, nil, tracks, "idle",
                                    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local made, added = 0, 0
for track in list:iter() do
    made = made + 1
    if plugged then
        local plugin = ARDOUR.LuaAPI.new_plugin(Session, "Tolvane", ARDOUR.PluginType.VST3, "")
        if not plugin:isnil() and track:add_processor_by_index(plugin, 0, nil, true) == 0 then
            added = added + 1
        end
    end
end

Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(math.floor(settle * 1e6))
local cpu0, wall0 = os.clock(), ARDOUR.LuaAPI.monotonic_time()
ARDOUR.LuaAPI.usleep(math.floor(window * 1e6))
local cpu1, wall1 = os.clock(), ARDOUR.LuaAPI.monotonic_time()
io.stdout:write(string.format("IDLE tracks=%d plugins=%d rolling=%s cpu=%.6f wall=%.6f\n", made, added,
                              tostring(Session:transport_rolling()), cpu1 - cpu0, (wall1 - wall0) / 1e6))
io.stdout:flush()
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
close_session()
"""


def load_average():
    try:
        return pathlib.Path("/proc/loadavg").read_text().split()[0]
    except OSError:
        return "?"


def install(work, name, bundle, models_tool):
    """A private home with the bundle in its ~/.vst3 and Ardour's cache of it, and a main folder
    for the plug-in holding the "Tube" model files."""
    home = work / name / "home"
    main = work / name / "main"
    (home / ".vst3").mkdir(parents=True)
    main.mkdir(parents=True)
    shutil.copytree(bundle, home / ".vst3" / "Tolvane.vst3", symlinks=True)
    env = dict(os.environ, HOME=str(home), TOLVANE_INSTALLDIR=str(main), XDG_CONFIG_HOME=str(home / ".config"),
               XDG_CACHE_HOME=str(home / ".cache"), XDG_DATA_HOME=str(home / ".local/share"))
    if models_tool.exists():
        subprocess.run([str(models_tool), str(main / "Models")], env=env, check=True, stdout=subprocess.DEVNULL)
    # Ardour's headless session only reads its plug-in cache: the scanner writes it (the path
    # must be absolute, the cache is keyed on it).
    scan_env = dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7")
    subprocess.run([str(SCANNER), "-q", "-f", str(home / ".vst3" / "Tolvane.vst3")], env=scan_env, check=True,
                   stdout=subprocess.DEVNULL, timeout=300)
    return env


def run_once(env, work, tracks, plugged, settle, window, index):
    session = work / f"session-{index}"
    run_env = dict(env, IDLE_TRACKS=str(tracks), IDLE_PLUGGED="1" if plugged else "0", IDLE_SETTLE=str(settle),
                   IDLE_WINDOW=str(window), IDLE_SESSION=str(session))
    script = work / "idle.lua"
    result = subprocess.run(["ardour7-lua", str(script)], env=run_env, capture_output=True, text=True,
                            timeout=settle + window + 300)
    shutil.rmtree(session, ignore_errors=True)
    for line in result.stdout.splitlines():
        if line.startswith("IDLE "):
            fields = dict(item.split("=") for item in line.split()[1:])
            if int(fields["tracks"]) != tracks or (plugged and int(fields["plugins"]) != tracks):
                sys.exit(f"the session was not made as asked: {line}")
            if fields["rolling"] != "true":
                sys.exit(f"the transport was not rolling: {line}")
            return 100.0 * float(fields["cpu"]) / float(fields["wall"])
    sys.exit(f"ardour7-lua gave no figure (exit {result.returncode}):\n{result.stdout[-2000:]}\n{result.stderr[-2000:]}")


def spread(values):
    return f"{statistics.median(values):6.2f} %  ({min(values):.2f} .. {max(values):.2f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--plugin", action="append", default=[],
                        help="NAME=PATH of a Tolvane.vst3 bundle (repeatable; default: the Release tree's)")
    parser.add_argument("--tracks", type=int, default=16)
    parser.add_argument("--runs", type=int, default=5, help="rounds; each runs every configuration once")
    parser.add_argument("--seconds", type=float, default=20.0, help="measured window of each run")
    parser.add_argument("--settle", type=float, default=4.0, help="rolling before the window opens")
    args = parser.parse_args()

    for tool in ("ardour7-lua",):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is needed (Debian package ardour)")
    if not SCANNER.exists():
        sys.exit(f"{SCANNER} is needed (Debian package ardour)")

    plugins = []
    for item in args.plugin or [f"build={ROOT / 'build/plugin/Tolvane_artefacts/Release/VST3/Tolvane.vst3'}"]:
        name, _, path = item.partition("=")
        if not pathlib.Path(path).is_dir():
            sys.exit(f"no VST3 bundle at {path}: build first")
        plugins.append((name, pathlib.Path(path)))

    models_tool = ROOT / "build/tools/tolvane-gen-models"
    with tempfile.TemporaryDirectory(prefix="tolvane-ardour-idle-") as temp:
        work = pathlib.Path(temp)
        (work / "idle.lua").write_text(LUA)
        envs = {name: install(work, name, path, models_tool) for name, path in plugins}

        # The baseline (tracks without an instrument) runs in the first plug-in's home.
        configs = [("no instrument", envs[plugins[0][0]], False)] + [(name, envs[name], True) for name, _ in plugins]
        figures = {label: [] for label, _, _ in configs}
        loads = [load_average()]
        index = 0
        for round_index in range(args.runs):
            order = configs if round_index % 2 == 0 else list(reversed(configs))
            for label, env, plugged in order:
                index += 1
                figure = run_once(env, work, args.tracks, plugged, args.settle, args.seconds, index)
                figures[label].append(figure)
                print(f"round {round_index + 1}: {label:>14}: {figure:6.2f} % of a core  (load {load_average()})",
                      flush=True)
            loads.append(load_average())

    print(f"\n{args.tracks} MIDI tracks, Ardour headless, None (Dummy) 48 kHz / 512, {args.seconds:g} s windows, "
          f"{args.runs} rounds; load average {' '.join(loads)}")
    print("CPU of one core (process CPU time / wall), median (min .. max):")
    baseline = figures["no instrument"]
    for label, values in figures.items():
        print(f"  {label:>14}: {spread(values)}")
    for name, _ in plugins:
        paired = [w - b for w, b in zip(figures[name], baseline)]
        print(f"  {name:>14} adds {statistics.median(figures[name]) - statistics.median(baseline):5.2f} % "
              f"(medians); per round {spread(paired)}")


if __name__ == "__main__":
    main()
