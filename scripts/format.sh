#!/usr/bin/env bash
# Formats every C++ file of ours in place with the committed .clang-format (clang-format 14).
#   scripts/format.sh           rewrite the files
#   scripts/format.sh --check   change nothing; list every difference and fail if there is one
# Generated tables and the byte table of the default preset are left as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$clang_format" ]; then
    echo "format: clang-format is not installed (apt-get install clang-format)" >&2
    exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v -x -F \
    -e core/framework/KST_ParameterDefinitions.cpp \
    -e core/framework/KST_ParameterNames.h \
    -e dsp/tables/KST_BlepTables.cpp \
    -e content/KST_DefaultPreset.cpp)

if [ "${1:-}" = "--check" ]; then
    if printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$clang_format" --dry-run --Werror -style=file; then
        echo "format: ${#files[@]} files match .clang-format"
    else
        echo "format: files differ from .clang-format; run scripts/format.sh"
        exit 1
    fi
else
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$clang_format" -i -style=file
fi
