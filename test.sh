#!/usr/bin/env bash
# Builds everything and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

# Generated tables: the parameter table and the oscillator's band-limited tables are
# regenerated from their generators (and the parameter table's source, tools/parameter_table.md)
# into the build tree; any difference from the committed files fails the run.
./scripts/check-generated.sh build/generated-check

export CCACHE_BASEDIR="$PWD"
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"


# Fuzzing: the state and preset-file readers under libFuzzer and ASan for a bounded time, in
# a second tree built with clang. The seeds are real blobs written by this build plus the
# inputs kept in tests/fuzz/corpus; the run works on a copy inside the build tree, so the
# repository stays clean.
fuzz_seconds=60
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release \
    -DTOLVANE_FUZZ=ON -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target tolvane_fuzz_state
fuzz_dir="$PWD/build-fuzz/fuzz-run"
rm -rf "$fuzz_dir"
mkdir -p "$fuzz_dir/artifacts"
TOLVANE_FUZZ_WRITE_SEEDS="$fuzz_dir/corpus" build-fuzz/tests/fuzz/tolvane_fuzz_state
cp tests/fuzz/corpus/* "$fuzz_dir/corpus/"
fuzz_status=0
build-fuzz/tests/fuzz/tolvane_fuzz_state "$fuzz_dir/corpus" \
    -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$fuzz_dir/artifacts/" >"$fuzz_dir/log" 2>&1 || fuzz_status=$?
runs=$(grep -oE "^Done [0-9]+ runs" "$fuzz_dir/log" | grep -oE "[0-9]+" || echo 0)
if [ "$fuzz_status" -ne 0 ]; then
    tail -n 60 "$fuzz_dir/log"
    echo "fuzz: FAILED (exit $fuzz_status) after ${fuzz_seconds} s; inputs in $fuzz_dir/artifacts"
    exit 1
fi
echo "fuzz: no crash in ${runs} runs over ${fuzz_seconds} s ($(ls "$fuzz_dir/corpus" | wc -l) corpus entries)"

# Real time: the processor's audio callback is marked nonblocking; a third tree built with
# clang 22's RealtimeSanitizer renders notes and automation through it and fails the run on
# any allocation, lock or system call there that tests/rtsan/rtsan_suppressions.txt does not
# name as an allowed short lock. Only where that compiler is available.
if command -v clang++-22 >/dev/null && command -v llvm-symbolizer >/dev/null; then
    CC=clang-22 CXX=clang++-22 cmake -S . -B build-rtsan -DCMAKE_BUILD_TYPE=Release \
        -DTOLVANE_RTSAN=ON -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_BENCH=OFF
    cmake --build build-rtsan -j"$jobs" --target tolvane_rtsan_render
    rtsan_status=0
    RTSAN_OPTIONS="suppressions=$PWD/tests/rtsan/rtsan_suppressions.txt:external_symbolizer_path=$(command -v llvm-symbolizer)" \
        build-rtsan/tests/rtsan/tolvane_rtsan_render || rtsan_status=$?
    if [ "$rtsan_status" -ne 0 ]; then
        echo "rtsan: FAILED (exit $rtsan_status): a real-time fault in the audio callback, report above"
        exit 1
    fi
else
    echo "rtsan: skipped (clang-22 with llvm-symbolizer is not installed)"
fi

# The tests last, so that CTest's summary closes the run. Editor tests need a display;
# without one they get a virtual one.
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
"${runner[@]}" ctest --test-dir build --output-on-failure -j"$jobs"
