#!/usr/bin/env bash
# Builds everything and runs every check: the format and generated-table checks, the Release
# build, the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzzer, the
# thread tests under ThreadSanitizer, the real-time render check and, last, every test with
# CTest. Each sanitizer tree builds only what it runs.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

export CCACHE_BASEDIR="$PWD"
jobs=$(nproc)
started=$(date +%s)
step() { echo "== $1 ($(( $(date +%s) - started )) s)"; }

# Editor tests need a display; without one they get a virtual one.
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
# Names the frames of sanitizer reports.
symbolizer=$(command -v llvm-symbolizer || command -v /usr/lib/llvm-14/bin/llvm-symbolizer || true)

# Format: every C++ file of ours matches .clang-format (scripts/format.sh rewrites them).
# TOLVANE_FORMAT_CHECK=0 skips it for a local run.
format_check=${TOLVANE_FORMAT_CHECK:-1}
if [ "$format_check" = 1 ]; then
    step "format check"
    ./scripts/format.sh --check
else
    echo "format: check not switched on (TOLVANE_FORMAT_CHECK=1 runs it)"
fi

# Generated tables: the parameter table and the oscillator's band-limited tables are
# regenerated from their generators (and the parameter table's source, tools/parameter_table.md)
# into the build tree; any difference from the committed files fails the run.
step "generated tables"
./scripts/check-generated.sh build/generated-check

step "release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"

# AddressSanitizer and UndefinedBehaviorSanitizer: a second tree built with clang, which also
# serves the fuzzer. The whole unit-test suite runs in it first, one process per test as in the
# Release tree; undefined behaviour stops a test at its first report, except the framework's
# own reports that tests/sanitizers/ubsan_suppressions.txt names, and memory leaks fail it too.
step "address and undefined-behaviour sanitizer build"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release \
    -DTOLVANE_FUZZ=ON -DTOLVANE_BUILD_TESTS=ON -DTOLVANE_BUILD_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target tolvane_tests tolvane_fuzz_state
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/sanitizers/ubsan_suppressions.txt${symbolizer:+:external_symbolizer_path=$symbolizer}"
export ASAN_OPTIONS="detect_leaks=1${symbolizer:+:external_symbolizer_path=$symbolizer}"

step "unit tests under address and undefined-behaviour sanitizers"
asan_log="$PWD/build-fuzz/unit-tests.log"
asan_status=0
"${runner[@]}" ctest --test-dir build-fuzz --label-exclude e2e --output-on-failure -j"$jobs" \
    >"$asan_log" 2>&1 || asan_status=$?
if [ "$asan_status" -ne 0 ]; then
    # Each failed test's own output follows its line in the log.
    grep -E -A 80 "^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Exception|Timeout)" "$asan_log" | tail -n 300 || true
    tail -n 20 "$asan_log"
    echo "asan/ubsan: FAILED (exit $asan_status); whole log in $asan_log"
    exit 1
fi
echo "asan/ubsan: $(grep -E 'tests passed' "$asan_log"), no report"

# Fuzzing under libFuzzer for a shared minute: the whole path (tolvane_fuzz_state: one
# processor takes every input as a host or a user would, disk writes included) for a third of
# it, and one fast in-memory target per reader (the state blob, a preset's XML, a pack's
# description, a pack archive's entry table) for a sixth each. The seeds are real blobs
# written by this build plus the inputs kept in tests/fuzz/corpus/<target>; every run works on
# a copy inside the build tree, so the repository stays clean.
step "fuzzing"
cmake --build build-fuzz -j"$jobs" --target tolvane_fuzz_all
fuzz_dir="$PWD/build-fuzz/fuzz-run"
rm -rf "$fuzz_dir"
mkdir -p "$fuzz_dir"
TOLVANE_FUZZ_WRITE_SEEDS="$fuzz_dir/corpus" build-fuzz/tests/fuzz/tolvane_fuzz_state
fuzz_counts=""
for fuzz_target in state:20 state_blob:10 preset_xml:10 pack_description:10 zip_entries:10; do
    reader=${fuzz_target%%:*}
    seconds=${fuzz_target##*:}
    corpus="$fuzz_dir/corpus/$reader"
    mkdir -p "$corpus" "$fuzz_dir/artifacts/$reader"
    if [ -d "tests/fuzz/corpus/$reader" ]; then
        cp -r "tests/fuzz/corpus/$reader/." "$corpus/"
    fi
    fuzz_status=0
    build-fuzz/tests/fuzz/tolvane_fuzz_"$reader" "$corpus" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$fuzz_dir/artifacts/$reader/" >"$fuzz_dir/$reader.log" 2>&1 || fuzz_status=$?
    runs=$(grep -oE "^Done [0-9]+ runs" "$fuzz_dir/$reader.log" | grep -oE "[0-9]+" || echo 0)
    if [ "$fuzz_status" -ne 0 ]; then
        tail -n 60 "$fuzz_dir/$reader.log"
        echo "fuzz: $reader FAILED (exit $fuzz_status) after ${seconds} s; inputs in $fuzz_dir/artifacts/$reader"
        exit 1
    fi
    fuzz_counts="$fuzz_counts $reader=$runs"
done
echo "fuzz: no crash in 60 s (runs:$fuzz_counts)"
unset UBSAN_OPTIONS ASAN_OPTIONS

# ThreadSanitizer: a third tree built with clang runs the tests that exercise threads (every
# suite whose name ends in "Threads"), one process per test, and fails on any report. A
# selection that matches no test passes.
step "thread sanitizer build"
CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release \
    -DTOLVANE_TSAN=ON -DTOLVANE_BUILD_TESTS=ON -DTOLVANE_BUILD_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target tolvane_tests
step "thread tests under thread sanitizer"
tsan_log="$PWD/build-tsan/thread-tests.log"
tsan_status=0
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${symbolizer:+:external_symbolizer_path=$symbolizer}" \
    "${runner[@]}" ctest --test-dir build-tsan --tests-regex 'Threads\.' --no-tests=ignore \
    --output-on-failure -j"$jobs" >"$tsan_log" 2>&1 || tsan_status=$?
if [ "$tsan_status" -ne 0 ]; then
    tail -n 200 "$tsan_log"
    echo "tsan: FAILED (exit $tsan_status); whole log in $tsan_log"
    exit 1
fi
ran=$(grep -oE 'tests failed out of [0-9]+' "$tsan_log" | grep -oE '[0-9]+$' || true)
echo "tsan: ${ran:-0} thread tests, no report"

# Real time: the processor's audio callback is marked nonblocking; a fourth tree built with
# clang 22's RealtimeSanitizer renders notes and automation through it and fails the run on
# any allocation, lock or system call there that tests/rtsan/rtsan_suppressions.txt does not
# name as an allowed short lock. Only where that compiler is available.
if command -v clang++-22 >/dev/null && command -v llvm-symbolizer >/dev/null; then
    step "real-time sanitizer build"
    CC=clang-22 CXX=clang++-22 cmake -S . -B build-rtsan -DCMAKE_BUILD_TYPE=Release \
        -DTOLVANE_RTSAN=ON -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_BENCH=OFF
    cmake --build build-rtsan -j"$jobs" --target tolvane_rtsan_render
    step "real-time render check"
    rtsan_status=0
    # The check opens the editor too, which needs a display.
    RTSAN_OPTIONS="suppressions=$PWD/tests/rtsan/rtsan_suppressions.txt:external_symbolizer_path=$(command -v llvm-symbolizer)" \
        "${runner[@]}" build-rtsan/tests/rtsan/tolvane_rtsan_render || rtsan_status=$?
    if [ "$rtsan_status" -ne 0 ]; then
        echo "rtsan: FAILED (exit $rtsan_status): a real-time fault in the audio callback, report above"
        exit 1
    fi
else
    echo "rtsan: skipped (clang-22 with llvm-symbolizer is not installed)"
fi

# The tests last, so that CTest's summary closes the run.
step "all tests with CTest"
"${runner[@]}" ctest --test-dir build --output-on-failure -j"$jobs"
