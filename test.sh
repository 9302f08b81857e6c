#!/usr/bin/env bash
# Builds everything and runs every check: the format and generated-table checks, the Release
# build, the unit tests in a Debug build with assertions on under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzzer, the thread tests under ThreadSanitizer, the real-time
# checks under RealtimeSanitizer and, last, every test with CTest. Each sanitizer tree builds
# only what it runs.
#
# CI runs this through .ci/run, which sets TOLVANE_CI=1: there a sanitizer whose toolchain is
# missing fails the run. Run by hand, such a step is skipped, and the last lines say so.
set -euo pipefail
cd "$(dirname "$0")"

ci=${TOLVANE_CI:-0}
./scripts/install-deps.sh

export CCACHE_BASEDIR="$PWD"
jobs=$(nproc)
started=$(date +%s)
step_name=""
step_started=$started
timings=()
# Closes the step that runs and opens the next one; the times close the run.
step() {
    local now
    now=$(date +%s)
    [ -z "$step_name" ] || timings+=("$(printf '%6d s  %s' $((now - step_started)) "$step_name")")
    step_name=$1
    step_started=$now
    [ -z "$step_name" ] || echo "== $1 ($((now - started)) s)"
}

# A sanitizer step whose toolchain is missing: a failure in CI, a loud skip by hand.
skipped=()
toolchain_missing() {
    local what=$1 why=$2
    if [ "$ci" = 1 ]; then
        echo "$what: FAILED: $why; CI needs it (scripts/install-deps.sh installs it)"
        exit 1
    fi
    echo "$what: SKIPPED: $why"
    skipped+=("$what: $why")
}
# True when the compiler builds and links a program with these sanitizer flags.
sanitizer_builds() {
    local compiler=$1
    shift
    command -v "$compiler" >/dev/null || return 1
    local probe
    probe=$(mktemp -d)
    printf 'int main() { return 0; }\n' >"$probe/probe.cpp"
    local status=0
    "$compiler" "$@" "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1 || status=1
    rm -rf "$probe"
    return $status
}

# Editor tests need a display; without one they get a virtual one.
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
# Names the frames of sanitizer reports.
symbolizer=$(command -v llvm-symbolizer || command -v /usr/lib/llvm-14/bin/llvm-symbolizer || true)

# Assertions of the framework or ours (a Debug tree logs them, its leak detector's included) and
# sanitizer reports, as a program prints them. The test programs fail on them themselves; a
# step whose programs only print them (the fuzzing step's seed writer and fuzz runs) fails here.
report_pattern='JUCE Assertion failure|Leaked objects detected|ERROR: (AddressSanitizer|LeakSanitizer|RealtimeSanitizer)|WARNING: ThreadSanitizer|runtime error:'
fail_on_reports() {
    local name=$1 log=$2
    if grep -Eq "$report_pattern" "$log"; then
        grep -En -B 3 -A 25 "$report_pattern" "$log" | head -n 120
        echo "$name: FAILED: an assertion or a sanitizer report in its output (above); whole log in $log"
        exit 1
    fi
}

# The tests a selection of CTest's labels holds in a tree, one name a line.
listed_tests() {
    local tree=$1
    shift
    ctest --test-dir "$tree" -N "$@" | sed -nE 's/^ *Test +#[0-9]+: (.*[^ ]) *$/\1/p' | sort
}
# Runs a selection of tests in a sanitizer tree and fails when it ran none, or fewer
# than the same selection holds in the Release tree (a test file left out of the tree, a suite
# renamed out of its label): every test of the Release tree's selection must have passed here.
# Skipped tests count as run only where `skips_allowed` is 1 (the allocation-counting tests
# skip under the sanitizers' allocators).
#   run_selection <name> <tree> <log> <skips_allowed> <ctest selection...>
run_selection() {
    local name=$1 tree=$2 log=$3 skips_allowed=$4
    shift 4
    local status=0
    "${runner[@]}" ctest --test-dir "$tree" "$@" --no-tests=error --output-on-failure -j"$jobs" \
        >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        # Each failed test's own output follows its line in the log.
        grep -E -A 80 "^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Exception|Timeout)" "$log" | tail -n 300 || true
        tail -n 20 "$log"
        echo "$name: FAILED (exit $status); whole log in $log"
        exit 1
    fi
    local outcomes="Passed"
    [ "$skips_allowed" = 1 ] && outcomes="Passed|Skipped"
    local expected ran missing skips
    expected=$(listed_tests build "$@")
    ran=$(sed -nE "s/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: (.*[^ .]) \.* *\**($outcomes) .*/\1/p" "$log" | sort)
    skips=$(grep -cE "^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*Skipped +[0-9.]+ sec" "$log" || true)
    missing=$(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$ran") | sed '/^$/d')
    if [ -z "$expected" ] || [ -z "$ran" ]; then
        echo "$name: FAILED: no test ran (the Release tree lists $(printf '%s' "$expected" | grep -c . || true) for ctest $*)"
        exit 1
    fi
    if [ -n "$missing" ]; then
        printf '%s\n' "$missing" | head -n 40
        echo "$name: FAILED: $(printf '%s\n' "$missing" | wc -l) of the $(printf '%s\n' "$expected" | wc -l) tests the Release tree holds for ctest $* did not pass here (listed above); whole log in $log"
        exit 1
    fi
    echo "$name: $(printf '%s\n' "$ran" | wc -l) tests passed (${skips} of them skipped), as many as the Release tree holds, no report"
}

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

# The Release tree also holds the reference list of every label's tests.
step "release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"

# AddressSanitizer and UndefinedBehaviorSanitizer in a Debug tree: a second tree built with
# clang (at -O1), which also serves the fuzzer. Every test but the end-to-end checks runs in it
# first, one process per test as in the Release tree; undefined behaviour stops a test at its
# first report, except the framework's own reports that tests/sanitizers/ubsan_suppressions.txt
# names, and memory leaks fail it too. Being a Debug tree, the framework's assertions and leak
# detector and ours are on, and the test main fails a test that hits one (and a process that
# ends with objects of a class still alive). Waits in the tests are six times as long there.
step "debug build with address and undefined-behaviour sanitizers"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug \
    -DTOLVANE_FUZZ=ON -DTOLVANE_BUILD_TESTS=ON -DTOLVANE_BUILD_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target tolvane_tests tolvane_rtsan_render tolvane_fuzz_state
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/sanitizers/ubsan_suppressions.txt${symbolizer:+:external_symbolizer_path=$symbolizer}"
export ASAN_OPTIONS="detect_leaks=1${symbolizer:+:external_symbolizer_path=$symbolizer}"

step "unit tests with assertions under address and undefined-behaviour sanitizers"
TOLVANE_TEST_WAIT_FACTOR=6 run_selection asan/ubsan build-fuzz "$PWD/build-fuzz/unit-tests.log" 1 \
    --label-exclude e2e

# Fuzzing under libFuzzer for a shared minute: the whole path (tolvane_fuzz_state: one
# processor takes every input as a host or a user would, disk writes included) for 18 s of it,
# and one fast in-memory target per reader (the state blob, a preset's XML, a pack's
# description, a pack archive's entry table, a pair of "Tube" model files) for 8 or 9 s each. The seeds are real blobs
# written by this build plus the inputs kept in tests/fuzz/corpus/<target>; every run works on
# a copy inside the build tree, so the repository stays clean. An assertion aborts a harness
# like a crash (tests/fuzz/FuzzSupport.h), and an assertion or leak report that the seed writer
# or a run prints fails the step too.
step "fuzzing"
cmake --build build-fuzz -j"$jobs" --target tolvane_fuzz_all
fuzz_dir="$PWD/build-fuzz/fuzz-run"
rm -rf "$fuzz_dir"
mkdir -p "$fuzz_dir"
seeds_status=0
TOLVANE_FUZZ_WRITE_SEEDS="$fuzz_dir/corpus" build-fuzz/tests/fuzz/tolvane_fuzz_state >"$fuzz_dir/seeds.log" 2>&1 \
    || seeds_status=$?
if [ "$seeds_status" -ne 0 ]; then
    tail -n 60 "$fuzz_dir/seeds.log"
    echo "fuzz: writing the seeds FAILED (exit $seeds_status); whole log in $fuzz_dir/seeds.log"
    exit 1
fi
fail_on_reports "fuzz: writing the seeds" "$fuzz_dir/seeds.log"
fuzz_counts=""
for fuzz_target in state:18 state_blob:9 preset_xml:9 pack_description:8 zip_entries:8 triode_model:8; do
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
# An assertion or a leak report that a fuzz run printed without crashing fails the step too.
for fuzz_log in "$fuzz_dir"/*.log; do
    fail_on_reports "fuzz: $(basename "$fuzz_log" .log)" "$fuzz_log"
done
echo "fuzz: no crash, assertion or leak report in 60 s (runs:$fuzz_counts)"
unset UBSAN_OPTIONS ASAN_OPTIONS

# ThreadSanitizer: a third tree built with clang runs the tests labelled "threads" (suites
# whose names end in "Threads"), one process per test, and fails on any report. Waits in the
# tests are eight times as long there.
step "thread sanitizer build"
CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release \
    -DTOLVANE_TSAN=ON -DTOLVANE_BUILD_TESTS=ON -DTOLVANE_BUILD_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target tolvane_tests
step "thread tests under thread sanitizer"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan_suppressions.txt${symbolizer:+:external_symbolizer_path=$symbolizer}" \
    TOLVANE_TEST_WAIT_FACTOR=8 run_selection tsan build-tsan "$PWD/build-tsan/thread-tests.log" 0 -L threads

# Real time: the processor's audio callback is marked nonblocking; a fourth tree built with
# clang 22's RealtimeSanitizer runs the tests labelled "realtime" (the render check in
# tests/rtsan, which plays notes, automation, preset switches and sample swaps through the
# callback with the editor closed and open, and suites whose names end in "Realtime"), and
# fails the run on any allocation, lock or system call in a nonblocking function that
# tests/rtsan/rtsan_suppressions.txt does not name as an allowed short lock. This tree compiles
# every file on its own, not in batches: it shows that each file includes what it uses, so that
# no batch's order can break the build (the other trees' batches cannot meet in a name, which
# the build checks before it compiles a library).
if sanitizer_builds clang++-22 -fsanitize=realtime && [ -n "$symbolizer" ] && command -v llvm-symbolizer >/dev/null; then
    step "real-time sanitizer build"
    CC=clang-22 CXX=clang++-22 cmake -S . -B build-rtsan -DCMAKE_BUILD_TYPE=Release \
        -DTOLVANE_RTSAN=ON -DTOLVANE_UNITY=OFF -DTOLVANE_BUILD_TESTS=ON -DTOLVANE_BUILD_BENCH=OFF
    cmake --build build-rtsan -j"$jobs" --target tolvane_tests tolvane_rtsan_render
    step "real-time checks under real-time sanitizer"
    RTSAN_OPTIONS="suppressions=$PWD/tests/rtsan/rtsan_suppressions.txt:external_symbolizer_path=$(command -v llvm-symbolizer)" \
        TOLVANE_TEST_WAIT_FACTOR=3 run_selection rtsan build-rtsan "$PWD/build-rtsan/realtime-tests.log" 0 -L realtime
else
    toolchain_missing "rtsan" "clang++-22 cannot build with -fsanitize=realtime, or llvm-symbolizer is missing"
fi

# The tests last, so that CTest's summary closes the run.
step "all tests with CTest"
"${runner[@]}" ctest --test-dir build --output-on-failure -j"$jobs"
step ""

echo
echo "Time per step:"
printf '%s\n' "${timings[@]}"
echo "$(printf '%6d' $(($(date +%s) - started))) s  in all"

if [ ${#skipped[@]} -gt 0 ]; then
    echo
    echo "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"
    echo "!! NOT CHECKED: this run skipped ${#skipped[@]} sanitizer step(s) whose toolchain is missing:"
    printf '!!   %s\n' "${skipped[@]}"
    echo "!! CI (.ci/run) fails without them; scripts/install-deps.sh installs them."
    echo "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"
fi
