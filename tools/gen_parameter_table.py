#!/usr/bin/env python3
"""Writes core/framework/KST_ParameterDefinitions.cpp and core/framework/KST_ParameterNames.h
from the markdown parameter table (tools/parameter_table.md).

Usage: gen_parameter_table.py TABLE.md [OUTPUT.cpp [NAMES.h]]

Without NAMES.h the header goes beside OUTPUT.cpp as KST_ParameterNames.h; without OUTPUT.cpp
the definitions go to standard output and no header is written.

The markdown document must hold two pipe tables:
  - the module table, header "| type name | label | rows |", which maps a module type
    name (as it appears in identifiers) to the label shown in display names;
  - the row table, header "| # | identifier | m | p | type | unit | min | max | default | flags |",
    one line per host parameter, in index order.

Display names and short labels are derived here from the identifier, so the generated
C++ only holds data. So is each parameter's name in code: the module's type name with a lower
case start, its instance number, then the suffix's words joined with capitals
("Synth_voice_0_AnalogFilter1_cutoff" is analogFilter1Cutoff). Run once when the table changes
and commit the output.
"""

import os
import re
import sys

ROW_HEADER = ["#", "identifier", "m", "p", "type", "unit", "min", "max", "default", "flags"]
MODULE_HEADER = ["type name", "label", "rows"]
IDENTIFIER = re.compile(r"^(Synth_voice_0|Out_out_0)_([A-Za-z]+)(\d+)_(.+)$")
NUMBER = re.compile(r"^-?\d+(\.\d+)?$")
KNOWN_FLAGS = {"A", "P", "N", "S4"}
OUTPUT_MODULE_INDEX = 19


def fail(message):
    sys.stderr.write("gen_parameter_table: " + message + "\n")
    sys.exit(1)


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def read_table(lines, header):
    """Returns the body rows of the first pipe table whose header matches."""
    for i, line in enumerate(lines):
        if line.lstrip().startswith("|") and cells(line) == header:
            body = []
            for row in lines[i + 2:]:
                if not row.lstrip().startswith("|"):
                    break
                body.append(cells(row))
            return body
    fail("no table with header " + " | ".join(header))


def unquote(text):
    if text == "(empty)":
        return ""
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
        return text[1:-1]
    fail("expected a quoted text, got " + text)


def float_literal(text):
    if not NUMBER.match(text):
        fail("not a number: " + text)
    return (text if "." in text else text + ".0") + "f"


def c_string(text):
    if any(ord(c) < 32 or ord(c) > 126 for c in text):
        fail("only plain ASCII texts are expected: " + repr(text))
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def code_name(type_name, instance, suffix):
    """The name in code of a parameter: adsr2Attack, mixer1LevelCh1, output1Level."""
    leading = re.match(r"^[A-Z]+", type_name).group(0)
    if len(leading) > 1 and len(leading) < len(type_name):
        leading = leading[:-1]  # "ADSRx" keeps the capital that starts the next word
    start = leading.lower() + type_name[len(leading):] + instance
    words = [w for w in suffix.split("_") if w]
    return start + "".join(w[0].upper() + w[1:] for w in words)


def build_rows(module_table, row_table):
    labels = {}
    for type_name, label, _ in module_table:
        labels[type_name] = unquote(label)

    rows = []
    for expected_index, r in enumerate(row_table):
        if len(r) != len(ROW_HEADER):
            fail("row %d has %d cells" % (expected_index, len(r)))
        index, identifier, m, p, ptype, unit, minimum, maximum, default, flags = r
        if int(index) != expected_index:
            fail("row %s out of order" % index)
        identifier = unquote(identifier)
        match = IDENTIFIER.match(identifier)
        if not match:
            fail("identifier does not follow the naming rule: " + identifier)
        _, type_name, instance, suffix = match.groups()
        if type_name not in labels:
            fail("no module label for " + type_name)
        flag_set = set(flags.split())
        if not flag_set <= KNOWN_FLAGS:
            fail("unknown flags in row %s: %s" % (index, flags))

        module_index = int(m)
        is_output = module_index == OUTPUT_MODULE_INDEX
        short_label = suffix.upper()
        rows.append({
            "name": code_name(type_name, instance, suffix),
            "level": 1 if is_output else 0,
            "group": 0,
            "module": 0 if is_output else module_index,
            "parameter": int(p),
            "index": expected_index,
            "moduleIndex": module_index,
            "identifier": identifier,
            "type": int(ptype),
            "unit": unquote(unit),
            "minimum": float_literal(minimum),
            "maximum": float_literal(maximum),
            "defaultValue": float_literal(default),
            "steps": 4 if "S4" in flag_set else 1,
            "displayName": labels[type_name] + " " + instance + " : " + short_label,
            "shortLabel": short_label,
            "automatable": "A" in flag_set,
            "parameterClass": 2 if "P" in flag_set else 1,
            "notInPreset": "N" in flag_set,
        })
    names = [r["name"] for r in rows]
    for name in names:
        if names.count(name) > 1:
            fail("two parameters would share the name " + name)
    return rows


def render_names(rows):
    out = []
    out.append("// Generated by tools/gen_parameter_table.py from the parameter definition table.")
    out.append("// Do not edit by hand: change the table and run the tool again.")
    out.append("")
    out.append("#pragma once")
    out.append("")
    out.append("// Every host parameter by name, in host order: the name follows the identifier")
    out.append("// (\"Synth_voice_0_AnalogFilter1_cutoff\" is analogFilter1Cutoff).")
    out.append("namespace KST_ParameterIndex")
    out.append("{")
    out.append("    enum : int")
    out.append("    {")
    for r in rows:
        out.append("        %s = %d," % (r["name"], r["index"]))
    out.append("    };")
    out.append("}")
    out.append("")
    out.append("// The identifier of each parameter under the same name: the key under which presets,")
    out.append("// the plug-in state and the hosts know it.")
    out.append("namespace KST_ParameterIdentifier")
    out.append("{")
    for r in rows:
        out.append("    inline constexpr char %s[] = %s;" % (r["name"], c_string(r["identifier"])))
    out.append("}")
    out.append("")
    return "\n".join(out)


def render(rows):
    out = []
    out.append("// Generated by tools/gen_parameter_table.py from the parameter definition table.")
    out.append("// Do not edit by hand: change the table and run the tool again.")
    out.append("")
    out.append('#include "core/framework/KST_ParameterDefinition.h"')
    out.append('#include "core/framework/KST_ParameterNames.h"')
    out.append("")
    out.append("namespace")
    out.append("{")
    out.append("    struct Row")
    out.append("    {")
    out.append("        int level, group, module, parameter, moduleIndex;")
    out.append("        const char* identifier;")
    out.append("        int type;")
    out.append("        const char* unit;")
    out.append("        float minimum, maximum, defaultValue;")
    out.append("        int steps;")
    out.append("        const char* displayName;")
    out.append("        const char* shortLabel;")
    out.append("        bool automatable;")
    out.append("        int parameterClass;")
    out.append("        bool notInPreset;")
    out.append("    };")
    out.append("")
    out.append("    // level, group, module, parameter, moduleIndex, identifier, type, unit, minimum, maximum,")
    out.append("    // defaultValue, steps, displayName, shortLabel, automatable, parameterClass, notInPreset")
    out.append("    constexpr Row rows[] =")
    out.append("    {")
    for r in rows:
        out.append("        /* %3d */ { %d, %d, %d, %d, %d, %s, %d, %s, %s, %s, %s, %d, %s, %s, %s, %d, %s }," % (
            r["index"], r["level"], r["group"], r["module"], r["parameter"], r["moduleIndex"],
            c_string(r["identifier"]), r["type"], c_string(r["unit"]),
            r["minimum"], r["maximum"], r["defaultValue"], r["steps"],
            c_string(r["displayName"]), c_string(r["shortLabel"]),
            "true" if r["automatable"] else "false", r["parameterClass"],
            "true" if r["notInPreset"] else "false"))
    out.append("    };")
    out.append("")
    out.append("    static_assert (sizeof (rows) / sizeof (rows[0]) == (size_t) KST_NumParameters,")
    out.append('                   "the table must have one row per host parameter");')
    out.append("    static_assert (KST_ParameterIndex::%s == KST_NumParameters - 1," % rows[-1]["name"])
    out.append('                   "the names must cover every host parameter");')
    out.append("")
    out.append("    ParameterDefinition makeDefinition (int index)")
    out.append("    {")
    out.append("        const Row& r = rows[index];")
    out.append("        ParameterDefinition d;")
    out.append("        d.level = r.level;")
    out.append("        d.group = r.group;")
    out.append("        d.module = r.module;")
    out.append("        d.parameter = r.parameter;")
    out.append("        d.index = index;")
    out.append("        d.moduleIndex = r.moduleIndex;")
    out.append("        d.identifier = r.identifier;")
    out.append("        d.type = r.type;")
    out.append("        d.unit = r.unit;")
    out.append("        d.maximum = r.maximum;")
    out.append("        d.minimum = r.minimum;")
    out.append("        d.defaultValue = r.defaultValue;")
    out.append("        d.steps = r.steps;")
    out.append("        d.displayName = r.displayName;")
    out.append("        d.shortLabel = r.shortLabel;")
    out.append("        d.automatable = r.automatable;")
    out.append("        d.parameterClass = r.parameterClass;")
    out.append("        d.notInPreset = r.notInPreset;")
    out.append("        return d;")
    out.append("    }")
    out.append("}")
    out.append("")
    out.append("ParameterDefinition getParameterDefinition (int index)")
    out.append("{")
    out.append("    // Built once, so that every copy shares the same text values.")
    out.append("    static const auto table = []")
    out.append("    {")
    out.append("        std::array<ParameterDefinition, KST_NumParameters> t;")
    out.append("        for (int i = 0; i < KST_NumParameters; ++i)")
    out.append("            t[(size_t) i] = makeDefinition (i);")
    out.append("        return t;")
    out.append("    }();")
    out.append("")
    out.append("    if (index < 0 || index >= KST_NumParameters)")
    out.append("        return {};")
    out.append("")
    out.append("    return table[(size_t) index];")
    out.append("}")
    out.append("")
    return "\n".join(out)


def main(argv):
    if len(argv) not in (2, 3, 4):
        fail("usage: gen_parameter_table.py TABLE.md [OUTPUT.cpp [NAMES.h]]")
    with open(argv[1], encoding="utf-8") as f:
        lines = f.read().splitlines()
    rows = build_rows(read_table(lines, MODULE_HEADER), read_table(lines, ROW_HEADER))
    text = render(rows)
    if len(argv) == 2:
        sys.stdout.write(text)
        return
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(text)
    names_path = argv[3] if len(argv) == 4 else os.path.join(os.path.dirname(argv[2]), "KST_ParameterNames.h")
    with open(names_path, "w", encoding="utf-8") as f:
        f.write(render_names(rows))


if __name__ == "__main__":
    main(sys.argv)
