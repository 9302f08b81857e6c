#!/usr/bin/env bash
# Installs what is needed, builds the plug-ins in Release, installs them for the current user
# and renders a short bass phrase through the installed VST3 to a WAV file.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

export CCACHE_BASEDIR="$PWD"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target Tolvane_VST3 Tolvane_VST tolvane-host

artefacts=build/plugin/Tolvane_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.vst"
rm -rf "$HOME/.vst3/Tolvane.vst3"
cp -r "$artefacts/VST3/Tolvane.vst3" "$HOME/.vst3/"
cp "$artefacts/VST/libTolvane.so" "$HOME/.vst/Tolvane.so"
echo "Installed $HOME/.vst3/Tolvane.vst3 and $HOME/.vst/Tolvane.so"

# The plug-in writes the "Tube" model into "Models" in its main folder itself, the first time
# the type is used.

mkdir -p out
phrase="36:0:0.4:110,36:0.5:0.2:90,43:0.75:0.25:100,41:1:0.5:110,39:1.5:0.5:100"
build/tools/tolvane-host render "$HOME/.vst3/Tolvane.vst3" \
    --notes "$phrase" --rate 48000 --block 512 --tail 1 --out out/phrase.wav
echo "Rendered phrase: $PWD/out/phrase.wav"
