#!/usr/bin/env python3
"""Runs the performance figures of two builds of tolvane_bench side by side.

    bench/compare_builds.py OLD/tolvane_bench NEW/tolvane_bench [rounds]

The two programs take turns, round after round, so that load from elsewhere on the machine
falls on both alike; for each figure the table shows the best and the median of the rounds
(real-time factors: higher is faster; construction times: lower is faster). Prints only.
"""

import json
import statistics
import subprocess
import sys

FIGURES = "Voice|Construction"


def run(program):
    out = subprocess.run([program, "--benchmark_filter=" + FIGURES, "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        name = b["name"].split("/")[0] + "/" + b["name"].split("/")[1]
        if "rt_factor" in b:
            figures[name] = ("x real time", b["rt_factor"])
        else:
            figures[name] = ("ms (wall)", b["real_time"])
    return figures


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    old, new = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3

    results = {old: [], new: []}
    for r in range(rounds):
        for program in (old, new):
            results[program].append(run(program))
        print(f"round {r + 1} of {rounds} done", file=sys.stderr)

    names = list(results[old][0].keys())
    print(f"{'figure':<28} {'unit':<12} {'before best':>12} {'after best':>12} {'before med':>12} {'after med':>12}")
    for name in names:
        unit = results[old][0][name][0]
        pick = max if unit == "x real time" else min
        before = [f[name][1] for f in results[old]]
        after = [f[name][1] for f in results[new] if name in f]
        print(f"{name:<28} {unit:<12} {pick(before):>12.2f} {pick(after):>12.2f} "
              f"{statistics.median(before):>12.2f} {statistics.median(after):>12.2f}")


if __name__ == "__main__":
    main()
