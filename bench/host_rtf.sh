#!/usr/bin/env bash
# Real-time factor of the built VST3 in the offline host: a held note plus its release, at
# three sample rates and two host block sizes, with the default sound and with each
# distortion type. Run after a Release build (./run.sh or ./test.sh); prints, asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

host=build/tools/tolvane-host
plugin=build/plugin/Tolvane_artefacts/Release/VST3/Tolvane.vst3
[ -x "$host" ] && [ -d "$plugin" ] || { echo "build first: $host and $plugin are needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TOLVANE_INSTALLDIR="$work/main"
mkdir -p "$TOLVANE_INSTALLDIR"
[ -x build/tools/tolvane-gen-models ] && build/tools/tolvane-gen-models "$TOLVANE_INSTALLDIR/Models" >/dev/null

# Parameter 84 is the distortion type (0..4 over 0..1), 92 switches the distortion on.
notes="36:0:4:110"
printf "%-22s %8s %6s %10s\n" "sound" "rate" "block" "x realtime"
for sound in default Dark Over Grunge Tube None; do
    sets=()
    case "$sound" in
        Dark)   sets=(--set 92=1 --set 84=0) ;;
        Over)   sets=(--set 92=1 --set 84=0.25) ;;
        Grunge) sets=(--set 92=1 --set 84=0.5) ;;
        Tube)   sets=(--set 92=1 --set 84=0.75) ;;
        None)   sets=(--set 92=1 --set 84=1) ;;
    esac
    for rate in 44100 48000 96000; do
        for block in 64 512; do
            rtf=$("$host" render "$plugin" --notes "$notes" --tail 1 --rate "$rate" --block "$block" \
                      "${sets[@]}" --out "$work/out.wav" | sed -n 's/^real-time factor: \([0-9.]*\).*/\1/p')
            printf "%-22s %8s %6s %10s\n" "$sound" "$rate" "$block" "$rtf"
        done
    done
done
