#!/usr/bin/env python3
"""Prints the block-time figures of one or more builds of tolvane_bench as a Markdown table.

    bench/block_times.py [--filter REGEX] BUILD/tolvane_bench [OTHER/tolvane_bench ...]

Runs the "Blocks", "Switching" and "ModelReady" benchmarks of each program (each run of those
is a fresh process, see bench/bench_voice.cpp) and prints, per configuration and program: the
real-time factor; the smallest of the runs' worst blocks on the wall clock and in the
thread's CPU time (a block that loses or shares its core with another process on a busy
machine raises only the run it falls in); the worst block of all runs on the wall clock; and
the median 99th percentile, in microseconds; and the model times in milliseconds. Pin it to a core (taskset) and say how busy the machine was. Prints only.
"""

import json
import subprocess
import sys


def run(program, pattern):
    out = subprocess.run([program, "--benchmark_filter=" + pattern, "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"]


def main():
    args = sys.argv[1:]
    pattern = "Blocks|Switching|ModelReady"
    if len(args) >= 2 and args[0] == "--filter":
        pattern, args = args[1], args[2:]
    if not args:
        sys.exit(__doc__)

    results = [{b["name"].split("/")[0] + "/" + b["name"].split("/")[1]: b for b in run(p, pattern)}
               for p in args]
    names = list(results[0].keys())
    head = "| configuration |" + "".join(f" {p}: rt factor / least worst wall us / least worst CPU us / worst wall us / p99 us |"
                                          for p in args)
    print(head)
    print("|---|" + "---|" * len(args))
    for name in names:
        cells = []
        for r in results:
            b = r.get(name)
            if b is None or "error_message" in b:
                cells.append(" - ")
            elif name.startswith("ModelReady"):
                cells.append(f" {b['real_time']:.0f} ms ")
            else:
                cells.append(f" {b['rt_factor']:.0f} / {b['least_worst_us']:.0f} / {b['least_worst_cpu_us']:.0f} / "
                             f"{b['worst_us']:.0f} / {b['p99_us']:.0f} ")
        print(f"| {name} |" + "|".join(cells) + "|")


if __name__ == "__main__":
    main()
