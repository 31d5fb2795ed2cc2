#!/usr/bin/env python3
# Generates Code/core/types/nanaBidiCharmapTable.h, the classification data of
# nana::bidi_charmap, from the Unicode Character Database's DerivedBidiClass.txt
# (Debian package unicode-data). The output is committed; running this script again on
# the same data reproduces it byte for byte.
import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_INPUT = pathlib.Path("/usr/share/unicode/extracted/DerivedBidiClass.txt")
DEFAULT_OUTPUT = ROOT / "Code/core/types/nanaBidiCharmapTable.h"

# The classifier's 19 classes, in the order of their numbers.
CLASSES = ["L", "LRE", "LRO", "R", "AL", "RLE", "RLO", "PDF", "EN", "ES", "ET", "AN", "CS",
           "NSM", "BN", "B", "S", "WS", "ON"]
# Classes the 19-class set lacks (the isolates) are boundary neutrals to the classifier.
FOLDED = {"LRI": "BN", "RLI": "BN", "FSI": "BN", "PDI": "BN"}
# Long names used by the @missing lines, which give the defaults of unassigned code points.
LONG_NAMES = {
    "Left_To_Right": "L", "Right_To_Left": "R", "Arabic_Letter": "AL",
    "European_Terminator": "ET", "Boundary_Neutral": "BN",
}
LOW_COUNT = 192
UNITS = 0x10000  # a UTF-16 code unit; larger values are ON by rule, not by table


def parse_range(text):
    bounds = text.strip().split("..")
    first = int(bounds[0], 16)
    last = int(bounds[-1], 16)
    return first, last


def assign(table, first, last, name):
    name = FOLDED.get(name, name)
    if name not in CLASSES:
        sys.exit(f"unknown bidi class {name}")
    for code in range(first, min(last, UNITS - 1) + 1):
        table[code] = name


def load(path):
    lines = path.read_text(encoding="utf-8").splitlines()
    version_match = re.match(r"# DerivedBidiClass-([0-9.]+)\.txt", lines[0]) if lines else None
    if not version_match:
        sys.exit(f"{path}: not a DerivedBidiClass.txt file")
    table = ["L"] * UNITS
    # Defaults first, in file order (later @missing lines refine earlier ones), then the
    # explicit assignments, which take precedence over every default.
    for line in lines:
        match = re.match(r"#\s*@missing:\s*([0-9A-Fa-f.]+)\s*;\s*(\w+)", line)
        if match:
            first, last = parse_range(match.group(1))
            name = LONG_NAMES.get(match.group(2))
            if name is None:
                sys.exit(f"unknown default class {match.group(2)}")
            assign(table, first, last, name)
    for line in lines:
        data = line.split("#", 1)[0].strip()
        if not data:
            continue
        code_range, name = (field.strip() for field in data.split(";"))
        first, last = parse_range(code_range)
        assign(table, first, last, name)
    # Surrogate code units are classed L whatever the data says of them.
    for code in range(0xD800, 0xE000):
        table[code] = "L"
    return version_match.group(1), table


def ranges_above_low(table):
    """Maximal runs of one class other than L from LOW_COUNT up, as (first, last, class)."""
    result = []
    for code in range(LOW_COUNT, UNITS):
        name = table[code]
        if name == "L":
            continue
        if result and result[-1][2] == name and result[-1][1] == code - 1:
            result[-1][1] = code
        else:
            result.append([code, code, name])
    return result


def render(version, table):
    out = []
    out.append("// Bidi classes of UTF-16 code units for nana::bidi_charmap (nanaBidiCharmap.cpp), generated")
    out.append(f"// by Tools/generate-bidi-table.py from DerivedBidiClass.txt of Unicode {version}.")
    out.append("// Do not edit: change the script and run it again.")
    out.append("#pragma once")
    out.append("")
    out.append('#include "core/types/nanaBidiCharmap.h"')
    out.append("")
    out.append("#include <cstdint>")
    out.append("")
    out.append("namespace nana::bidi_table {")
    out.append("")
    out.append("// clang-format off")
    out.append("using enum bidi_charmap::bidi_category;")
    out.append("")
    out.append(f"// Classes of U+0000..U+{LOW_COUNT - 1:04X}, indexed by the value.")
    out.append(f"inline constexpr std::uint8_t low[{LOW_COUNT}] = {{")
    for row in range(0, LOW_COUNT, 16):
        cells = ", ".join(f"{table[code]:>3}" for code in range(row, row + 16))
        out.append(f"    /* {row:02X} */ {cells},")
    out.append("};")
    out.append("")
    out.append("struct range {")
    out.append("    std::uint16_t first;")
    out.append("    std::uint16_t last;")
    out.append("    std::uint8_t category;")
    out.append("};")
    out.append("")
    ranges = ranges_above_low(table)
    out.append(f"// Sorted, disjoint ranges of U+{LOW_COUNT:04X}..U+FFFF whose class is not L; every value")
    out.append("// outside them in that span is L.")
    out.append(f"inline constexpr range ranges[{len(ranges)}] = {{")
    for first, last, name in ranges:
        out.append(f"    {{0x{first:04X}, 0x{last:04X}, {name}}},")
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    out.append("} // namespace nana::bidi_table")
    out.append("")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description="Generates the bidi class table of nana::bidi_charmap.")
    parser.add_argument("input", nargs="?", type=pathlib.Path, default=DEFAULT_INPUT,
                        help="DerivedBidiClass.txt (default: %(default)s)")
    parser.add_argument("output", nargs="?", type=pathlib.Path, default=DEFAULT_OUTPUT,
                        help="generated header (default: %(default)s)")
    args = parser.parse_args()
    version, table = load(args.input)
    args.output.write_text(render(version, table), encoding="utf-8")


if __name__ == "__main__":
    main()
