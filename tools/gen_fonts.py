#!/usr/bin/env python3
"""Writes the editor's embedded font data (a C++ source) from two installed Debian fonts.

Usage: gen_fonts.py CIRCULAR.ttf BEBAS.otf OUTPUT.cpp

The editor asks for its typefaces as "AS Circular Book" and "Bebas Neue Book". The fonts
that stand in for them are renamed here, so the typeface the framework makes from each data
block carries that name:

  - "AS Circular Book" is Lato Regular (Lato-Regular.ttf, Debian fonts-lato), Lukasz
    Dziedzic, licensed under the SIL Open Font License 1.1 with the reserved font name
    "Lato", which the renamed font does not carry. Its "i" keeps a dot clearly apart from the
    stem at the editor's small sizes (9.8 and 14 pixels), where the rounder geometric faces
    tried before let it merge into an "l".
  - "Bebas Neue Book" is Bebas Neue Book (BebasNeue-Book.otf, Debian fonts-bebas-neue),
    Ryoichi Tsunekawa, licensed under the SIL Open Font License 1.1 (no reserved font name).

Only the naming records change: the copyright, trademark, designer, vendor and licence
records are kept as the fonts ship them, and a licence record is added where a font has none.

Naming: the full name (ID 4) is the required name in every platform record. FreeType, which
makes the framework's typefaces on Linux, reports the typographic family (ID 16) when there is
one and else the family (ID 1) of the Windows records, and the framework uses that as the
typeface name. So the Windows records follow the usual convention for a weight outside
regular and bold (family "<family> Book", style "Regular"), the Macintosh records name the
family and the style "Book" apart, and no typographic family records are written.

Runs at build time (Debian's python3-fonttools); the build finds the two files through fontconfig
by their PostScript names (ui/controls/CMakeLists.txt). Nothing binary is kept in the source tree.
"""

import io
import sys

from fontTools.ttLib import TTFont

FONTS = [
    # (array name, family, style, PostScript name, licence description added when missing)
    ("circularBookFontData", "AS Circular", "Book", "ASCircular-Book",
     "Licensed under the SIL Open Font License, Version 1.1. Modified (renamed) from Lato Regular."),
    ("bebasNeueBookFontData", "Bebas Neue", "Book", "BebasNeue-Book",
     "Licensed under the SIL Open Font License, Version 1.1."),
]

FAMILY, STYLE, UNIQUE_ID, FULL_NAME, POSTSCRIPT_NAME = 1, 2, 3, 4, 6
LICENSE_DESCRIPTION = 13
TYPOGRAPHIC_FAMILY, TYPOGRAPHIC_STYLE, WWS_FAMILY, WWS_STYLE = 16, 17, 21, 22
MAC, WINDOWS = 1, 3


def fail(message):
    sys.stderr.write("gen_fonts: " + message + "\n")
    sys.exit(1)


def rename(font, family, style, postscript_name, licence):
    name_table = font["name"]
    full_name = family + " " + style
    platforms = sorted({(r.platformID, r.platEncID, r.langID) for r in name_table.names})
    if not platforms:
        fail("the font has no name records")

    name_table.names = [r for r in name_table.names
                        if r.nameID not in (TYPOGRAPHIC_FAMILY, TYPOGRAPHIC_STYLE,
                                            WWS_FAMILY, WWS_STYLE)]
    has_licence = any(r.nameID == LICENSE_DESCRIPTION for r in name_table.names)

    for platform_id, encoding_id, language_id in platforms:
        windows = platform_id == WINDOWS
        records = {
            FAMILY: full_name if windows else family,
            STYLE: "Regular" if windows else style,
            UNIQUE_ID: "Tolvane: " + full_name,
            FULL_NAME: full_name,
            POSTSCRIPT_NAME: postscript_name,
        }
        if not has_licence:
            records[LICENSE_DESCRIPTION] = licence
        for name_id, text in records.items():
            name_table.setName(text, name_id, platform_id, encoding_id, language_id)

    if "CFF " in font:
        cff = font["CFF "].cff
        cff.fontNames = [postscript_name]
        top = cff.topDictIndex[0]
        top.FamilyName = family
        top.FullName = full_name

    for record in name_table.names:
        if record.nameID == FULL_NAME and record.toUnicode() != full_name:
            fail("full name not rewritten in every record")


def font_bytes(path, family, style, postscript_name, licence):
    try:
        # Keeping the head table's timestamp makes the output depend on the input alone.
        font = TTFont(path, recalcTimestamp=False)
    except Exception as error:  # fontTools raises many kinds on unreadable input
        fail("cannot read %s: %s" % (path, error))
    rename(font, family, style, postscript_name, licence)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def c_array(name, data):
    lines = ["alignas (8) const unsigned char %s[] = {" % name]
    for start in range(0, len(data), 20):
        chunk = data[start:start + 20]
        lines.append("    " + ",".join("0x%02x" % b for b in chunk) + ",")
    lines.append("};")
    lines.append("const int %sSize = %d;" % (name, len(data)))
    return "\n".join(lines)


def main(argv):
    if len(argv) != 4:
        fail("usage: gen_fonts.py CIRCULAR.ttf BEBAS.otf OUTPUT.cpp")
    paths = argv[1:3]
    parts = [
        "// Generated by tools/gen_fonts.py from the installed Debian fonts; do not edit.",
        '#include "ui/controls/LookAndFeel_KST.h"',
        "",
        "namespace KST_FontData",
        "{",
    ]
    for path, (array, family, style, postscript_name, licence) in zip(paths, FONTS):
        parts.append("// %s %s, from %s" % (family, style, path))
        parts.append(c_array(array, font_bytes(path, family, style, postscript_name, licence)))
        parts.append("")
    parts.append("} // namespace KST_FontData")
    text = "\n".join(parts) + "\n"

    output = argv[3]
    try:
        with open(output, "w", encoding="ascii") as f:
            f.write(text)
    except OSError as error:
        fail("cannot write %s: %s" % (output, error))


if __name__ == "__main__":
    main(sys.argv)
