#!/usr/bin/env python3
"""What an open editor costs: CPU of the host process and of its busiest threads, and the
display worker's wake-ups, read from /proc while `tolvane-host editor` keeps the editor open.

    bench/editor_cost.py build/tools/tolvane-host \
        build/plugin/Tolvane_artefacts/Release/VST3/Tolvane.vst3 --zoom 1.0 --opengl on --note 36

Each run uses a scratch main folder whose settings choose the zoom and the OpenGL drawing. The
window starts after --settle seconds (past the editor's delayed OpenGL attach) and lasts
--window seconds; CPU is utime + stime over the window, as a percentage of one core. Without
--note, --audio running processes blocks of silence (a host with its transport stopped).
--compare runs the same session with the editor kept closed (`--window closed`) after each open
run and prints the difference: what the open editor itself costs, the host's own share left out.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def read_stat(path):
    with open(path) as f:
        text = f.read()
    # The name may hold spaces; the fields after it are fixed.
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def thread_name(pid, tid):
    try:
        with open(f"/proc/{pid}/task/{tid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def switches(pid, tid):
    """Voluntary context switches: each is one sleep of the thread, so one wake-up. Preemptions
    (involuntary switches) follow the machine's load, not the thread's work, and are left out."""
    try:
        with open(f"/proc/{pid}/task/{tid}/status") as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def snapshot(pid):
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            threads[tid] = (thread_name(pid, tid), read_stat(f"/proc/{pid}/task/{tid}/stat"), switches(pid, tid))
        except OSError:
            pass
    return read_stat(f"/proc/{pid}/stat"), threads


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def write_settings(folder, zoom, opengl, spectrum):
    values = {
        "interface_zoom_factor": str(zoom),
        "opengl_disabled": "0" if opengl else "1",
    }
    if spectrum is not None:
        values["spectrum_setting"] = str(spectrum)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<settings>"]
    lines += [f'  <VALUE name="{k}" val="{v}"/>' for k, v in values.items()]
    lines.append("</settings>")
    with open(os.path.join(folder, "settings.xml"), "w") as f:
        f.write("\n".join(lines) + "\n")


def measure(args, window_open=True):
    folder = tempfile.mkdtemp(prefix="tolvane-editor-cost-")
    try:
        write_settings(folder, args.zoom, args.opengl == "on", args.spectrum)
        command = [args.host, "editor", args.plugin, "--seconds", str(args.settle + args.window + 2)]
        if args.note is not None:
            command += ["--note", str(args.note)]
        elif args.audio == "running":
            command += ["--audio", "running"]
        if not window_open:
            command += ["--window", "closed"]
        env = dict(os.environ, TOLVANE_INSTALLDIR=folder)
        process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = process.stdout.readline()
        if "editor: opened" not in line and "editor: kept closed" not in line:
            process.kill()
            sys.exit(f"the host did not open the editor: {line!r}")
        time.sleep(args.settle)
        server = children(process.pid)
        start_total, start_threads = snapshot(process.pid)
        start_server = sum(read_stat(f"/proc/{c}/stat") for c in server)
        started = time.monotonic()
        time.sleep(args.window)
        end_total, end_threads = snapshot(process.pid)
        end_server = sum(read_stat(f"/proc/{c}/stat") for c in server)
        elapsed = time.monotonic() - started
        process.communicate()

        def percent(ticks):
            return 100.0 * ticks / TICKS / elapsed

        rows = []
        for tid, (name, cpu, wakes) in end_threads.items():
            before = start_threads.get(tid, (name, 0, 0))
            rows.append((name, percent(cpu - before[1]), (wakes - before[2]) / elapsed))
        rows.sort(key=lambda r: -r[1])
        display = [r for r in rows if r[0] == "KST_Display"]
        return {
            "cpu": percent(end_total - start_total),
            "server": percent(end_server - start_server),
            "display_wakes": display[0][2] if display else 0.0,
            "threads": rows[:6],
            "wakes": sorted(rows, key=lambda r: -r[2]),
        }
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("host")
    parser.add_argument("plugin")
    parser.add_argument("--zoom", type=float, default=1.0)
    parser.add_argument("--opengl", choices=["on", "off"], default="on")
    parser.add_argument("--note", type=int)
    parser.add_argument("--audio", choices=["running", "stopped"], default="running")
    parser.add_argument("--spectrum", type=int, help="spectrum_setting (default: the plug-in's own)")
    parser.add_argument("--settle", type=float, default=4.0)
    parser.add_argument("--window", type=float, default=20.0)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--compare", action="store_true", help="also measure with the editor kept closed")
    parser.add_argument("--wakes", action="store_true",
                        help="also list every thread that woke at least once a second, with its wake-ups")
    args = parser.parse_args()

    def wake_list(result):
        return ", ".join(f"{name} {wakes:.0f}/s" for name, _, wakes in result["wakes"] if wakes >= 1.0)

    added = []

    for run in range(args.repeat):
        result = measure(args)
        threads = ", ".join(f"{name} {cpu:.1f}% {wakes:.0f}/s" for name, cpu, wakes in result["threads"] if cpu > 0.05)
        print(f"run {run + 1}: process {result['cpu']:.2f}% of a core, X server {result['server']:.2f}%, "
              f"KST_Display {result['display_wakes']:.1f} wake-ups/s; busiest threads: {threads}")
        if args.wakes:
            print(f"       wake-ups (voluntary context switches) per thread: {wake_list(result)}")
        sys.stdout.flush()
        if args.compare:
            closed = measure(args, window_open=False)
            closed_threads = ", ".join(f"{name} {cpu:.1f}% {wakes:.0f}/s" for name, cpu, wakes in closed["threads"] if cpu > 0.05)
            print(f"       closed: process {closed['cpu']:.2f}% of a core, X server {closed['server']:.2f}%; "
                  f"the open editor adds {result['cpu'] - closed['cpu']:.2f}% of a core "
                  f"(+{result['server'] - closed['server']:.2f}% in the X server); busiest threads: {closed_threads}")
            if args.wakes:
                print(f"       closed, wake-ups per thread: {wake_list(closed)}")
            added.append(result["cpu"] - closed["cpu"])
            sys.stdout.flush()

    if len(added) > 1:
        ordered = sorted(added)
        middle = len(ordered) // 2
        median = ordered[middle] if len(ordered) % 2 else 0.5 * (ordered[middle - 1] + ordered[middle])
        print(f"the open editor adds: median {median:.2f}% of a core, {ordered[0]:.2f}% to {ordered[-1]:.2f}% "
              f"over {len(ordered)} runs")


if __name__ == "__main__":
    main()
