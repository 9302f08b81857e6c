#!/usr/bin/env bash
# Regenerates the generated tables into a scratch folder (default build/generated-check) and
# fails when one differs from its committed file: a table is changed through its generator
# and source, never by hand.
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-build/generated-check}"
mkdir -p "$out"

python3 tools/gen_parameter_table.py tools/parameter_table.md "$out/KST_ParameterDefinitions.cpp" \
    "$out/KST_ParameterNames.h"
python3 tools/gen_blep_tables.py "$out/KST_BlepTables.cpp"

status=0
for pair in "$out/KST_ParameterDefinitions.cpp:core/framework/KST_ParameterDefinitions.cpp" \
            "$out/KST_ParameterNames.h:core/framework/KST_ParameterNames.h" \
            "$out/KST_BlepTables.cpp:dsp/tables/KST_BlepTables.cpp"; do
    generated="${pair%%:*}"
    committed="${pair#*:}"
    if ! cmp -s "$generated" "$committed"; then
        echo "generated tables: $committed differs from what its generator writes:"
        diff -u "$committed" "$generated" | head -n 40 || true
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "generated tables: all match their generators"
exit "$status"
