#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the plug-ins and the tests need.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache python3
    juce-modules-source fst-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libsqlite3-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    xvfb xauth libgl1-mesa-dri libxtst-dev openbox fluxbox
    fonts-bebas-neue fonts-lato fontconfig python3-fonttools
)

# RealtimeSanitizer needs clang 20 or later: Debian 12 ships clang 22 through its
# bookworm-security suite. llvm brings llvm-symbolizer, which names the frames of a report.
# Required in CI (.ci/run sets TOLVANE_CI=1), which must not lose its real-time check;
# elsewhere optional: test.sh skips the real-time check, loudly, where they are missing.
realtime=(clang-22 libclang-rt-22-dev llvm)
if [ "${TOLVANE_CI:-0}" = 1 ]; then
    packages+=("${realtime[@]}")
    optional=()
else
    optional=("${realtime[@]}")
fi

not_installed() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

mapfile -t missing < <(not_installed "${packages[@]}")
missing_optional=()
[ ${#optional[@]} -eq 0 ] || mapfile -t missing_optional < <(not_installed "${optional[@]}")

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
    echo "Installing (optional): ${missing_optional[*]}"
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing_optional[@]}" \
        || echo "Optional packages unavailable; test.sh will skip the real-time sanitizer check."
fi
