#!/usr/bin/env python3
# Generates Code/core/types/qenUnicodeTables.cpp: the Windows-1252 table, the case pairs and the
# ISO 8859-1 / ISO 8859-8 maps used by qen::String. Reads Debian's unicode-data package
# (/usr/share/unicode); the output is committed, so building needs no extra package.
#
#   Tools/generate-unicode-tables.py            rewrite the committed file
#   Tools/generate-unicode-tables.py --check    exit 1 when the committed file differs
import argparse
import codecs
import os
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(REPO, "Code", "core", "types", "qenUnicodeTables.cpp")

# The case table is a fixed set of 666 pairs from the letters of Unicode 2.1: the size of each
# range is part of the behaviour callers see (case mapping of names and search keys), so a
# newer Unicode release must not change it.
MAX_AGE = (2, 1)
CASE_RANGES = [  # (first capital, last capital, pairs, what)
    (0x0041, 0x00DE, 57, "Basic Latin and Latin-1"),
    (0x0100, 0x01FE, 121, "Latin Extended-A and -B"),
    (0x0200, 0x0216, 12, "Latin Extended-B"),
    (0x0386, 0x03EE, 40, "Greek and Coptic"),
    (0x0401, 0x04F8, 110, "Cyrillic"),
    (0x0531, 0x0556, 38, "Armenian"),
    (0x10A0, 0x10C5, 38, "Georgian"),
    (0x1E00, 0x1EF8, 120, "Latin Extended Additional"),
    (0x1F08, 0x1FE9, 78, "Greek Extended"),
    (0x24B6, 0x24CF, 26, "circled Latin letters"),
    (0xFF21, 0xFF3A, 26, "fullwidth Latin letters"),
]
CASE_TABLE_SIZE = 666
# Pairs of the older data that today's simple mappings no longer give.
DOTLESS_I = (0x0049, 0x0131)  # I also pairs with dotless i, so upper-casing dotless i gives I
REVERSED_E = (0x018E, 0x0258)  # capital reversed E with the small letter of its own name
GEORGIAN = [(0x10A0 + i, 0x10D0 + i) for i in range(38)]  # Asomtavruli with Mkhedruli


def read_unicode_data(folder):
    chars = {}
    with open(os.path.join(folder, "UnicodeData.txt"), encoding="ascii") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            chars[cp] = {
                "names": {n for n in (fields[1], fields[10]) if n and not n.startswith("<")},
                "upper": int(fields[12], 16) if fields[12] else None,
                "lower": int(fields[13], 16) if fields[13] else None,
            }
    return chars


def read_ages(folder):
    ages = {}
    with open(os.path.join(folder, "DerivedAge.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            span, age = (x.strip() for x in line.split(";"))
            first, _, last = span.partition("..")
            version = tuple(int(x) for x in age.split("."))
            for cp in range(int(first, 16), int(last or first, 16) + 1):
                ages[cp] = version
    return ages


def names_correspond(chars, upper, lower):
    # A capital and its small letter share a name but for CAPITAL/SMALL (and the Greek iota
    # subscript, named prosgegrammeni on capitals); either the current or the Unicode 1.0 name
    # may match. This keeps out pairs of unrelated letters (African D with d with tail, yr with
    # small capital R).
    wanted = {n.replace("CAPITAL", "SMALL").replace("PROSGEGRAMMENI", "YPOGEGRAMMENI")
              for n in chars[upper]["names"]}
    return bool(wanted & chars[lower]["names"])


def in_case_ranges(upper):
    return any(first <= upper <= last for first, last, _, _ in CASE_RANGES)


def case_pairs(folder):
    chars = read_unicode_data(folder)
    ages = read_ages(folder)
    old = lambda cp: ages.get(cp, (99, 0)) <= MAX_AGE
    pairs = []
    for upper, info in sorted(chars.items()):
        lower = info["lower"]
        if lower is None or chars[lower]["upper"] != upper:
            continue  # only pairs that map both ways
        if not (old(upper) and old(lower) and in_case_ranges(upper)):
            continue
        if 0x1F00 <= upper <= 0x1FFF and upper - lower != 8:
            continue  # Greek Extended: only the capitals that sit 8 above their small letters
        if upper == REVERSED_E[0]:
            lower = REVERSED_E[1]
        elif not names_correspond(chars, upper, lower):
            continue
        pairs.append((upper, lower))
    pairs += [DOTLESS_I] + GEORGIAN
    # Ordered by small letter, so I/i comes before I/dotless i and lower-casing I gives i.
    pairs.sort(key=lambda p: (p[1], p[0]))

    assert len(pairs) == CASE_TABLE_SIZE, len(pairs)
    assert len(set(pairs)) == len(pairs)
    for first, last, count, what in CASE_RANGES:
        found = sum(1 for u, _ in pairs if first <= u <= last)
        assert found == count, (what, found, count)
    assert pairs[8] == (0x0049, 0x0069) and pairs[81] == DOTLESS_I
    assert REVERSED_E in pairs and (0x1F88, 0x1F80) in pairs
    lowers = [l for _, l in pairs]
    assert len(set(lowers)) == len(lowers), "a small letter with two capitals"
    return pairs


def cp1252_table():
    table = []
    for byte in range(256):
        try:
            table.append(ord(bytes([byte]).decode("cp1252")))
        except UnicodeDecodeError:
            table.append(-1)
    assert [b for b in range(256) if table[b] < 0] == [0x81, 0x8D, 0x8F, 0x90, 0x9D]
    return table


def charset_map(codec):
    pairs = []
    for byte in range(256):
        try:
            pairs.append((byte, ord(bytes([byte]).decode(codec))))
        except UnicodeDecodeError:
            pass
    return pairs


def iso8859_maps():
    latin1 = charset_map("iso8859_1")
    hebrew = charset_map("iso8859_8")
    assert latin1 == [(b, b) for b in range(256)]
    missing = sorted(set(range(256)) - {b for b, _ in hebrew})
    assert missing == [0xA1] + list(range(0xBF, 0xDF)) + [0xFB, 0xFC, 0xFF], missing
    assert dict(hebrew)[0xFD] == 0x200E and dict(hebrew)[0xFE] == 0x200F and dict(hebrew)[0xE0] == 0x05D0
    return latin1, hebrew


def rows(values, per_line, width):
    items = [(f"{-1:>{width + 2}}" if v < 0 else f"0x{v:0{width}X}") + "," for v in values]
    return "\n".join("    " + " ".join(items[i:i + per_line]) for i in range(0, len(items), per_line))


def pair_rows(pairs):
    items = [f"{{0x{b:02X}, 0x{cp:04X}}}," for b, cp in pairs]
    return "\n".join("    " + " ".join(items[i:i + 6]) for i in range(0, len(items), 6))


def render(folder):
    case = case_pairs(folder)
    cp1252 = cp1252_table()
    latin1, hebrew = iso8859_maps()
    return f"""\
// Data tables of qen::String: Windows-1252, the case pairs and the ISO 8859-1 / -8 maps.
// Generated by Tools/generate-unicode-tables.py from Unicode's data files; do not edit by hand.
#include "core/types/qenUnicodeTables.h"

namespace qen::unicode {{

// clang-format off
const int32_t lookup_cp1252[256] = {{
{rows(cp1252, 8, 4)}
}};

const int32_t uppers[caseTableSize] = {{
{rows([u for u, _ in case], 8, 4)}
}};

const int32_t lowers[caseTableSize] = {{
{rows([l for _, l in case], 8, 4)}
}};

const CharsetPair map_iso8859_1[iso8859_1Size] = {{
{pair_rows(latin1)}
}};

const CharsetPair map_iso8859_8[iso8859_8Size] = {{
{pair_rows(hebrew)}
}};
// clang-format on

}} // namespace qen::unicode
"""


def main():
    parser = argparse.ArgumentParser(description="Generates the data tables of qen::String.")
    parser.add_argument("--unicode-data", default="/usr/share/unicode", help="folder of UnicodeData.txt")
    parser.add_argument("--output", default=OUTPUT)
    parser.add_argument("--check", action="store_true", help="compare with the file instead of writing it")
    args = parser.parse_args()
    text = render(args.unicode_data)
    if args.check:
        with open(args.output, encoding="utf-8") as f:
            if f.read() != text:
                print(f"{args.output} differs from the generator's output", file=sys.stderr)
                return 1
        return 0
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
