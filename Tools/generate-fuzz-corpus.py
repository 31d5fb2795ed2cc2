#!/usr/bin/env python3
# Writes the seed corpora of the fuzz targets into Fuzz/corpus/<target>/: a handful of valid
# inputs each (items of every element kind, packets of every fixed scheme of Fuzz/packet_fit.cpp
# in each version, INI files as resource packages write them, PNG files of every colour type and a
# few truncated ones). Run once; the output is committed.
#
#   Tools/generate-fuzz-corpus.py
import os
import struct
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(REPO, "Fuzz", "corpus")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


# --- Items: tag byte, then the value little-endian ---

def integer(value):
    if -0x80 <= value < 0x80:
        return struct.pack("<Bb", 8, value)
    if -0x8000 <= value < 0x8000:
        return struct.pack("<Bh", 7, value)
    if -0x80000000 <= value < 0x80000000:
        return struct.pack("<Bi", 6, value)
    return struct.pack("<Bq", 1, value)


def real(value):
    return struct.pack("<Bd", 2, value)


def text(value):
    return b"\x03" + value + b"\x00"


def buffer(value, tag=4):
    return struct.pack("<BI", tag, len(value)) + value


def sub_item(value):
    return buffer(value, 9)


def guid(value):
    return b"\x0a" + value


META, ANY, END = b"\xc0", b"\xfe", b"\xff"


def items():
    write("item_decode", "key-users", text(b"users") + integer(42) + text(b"name"))
    write("item_decode", "integers", integer(-1) + integer(300) + integer(-70000) + integer(1 << 40))
    write("item_decode", "float-buffer-guid", real(2.5) + buffer(b"\x00\x01\x02") + guid(bytes(range(32))))
    nested = text(b"inner") + integer(7) + sub_item(text(b"deep") + META)
    write("item_decode", "nested", text(b"outer") + sub_item(nested) + META + END)
    write("item_decode", "opaque-long-any", buffer(b"opaque", 5) + buffer(b"long", 0xC1) + ANY + END)
    write("item_decode", "windows-1252-text", text("caf\u00e9 \u20ac".encode("cp1252")) + META)


# --- Packets: one control byte (scheme in bits 0-1, bit 2 version suffix), then the payload ---

def mask_of(size):
    return 7 if size >= 8 else 3 if size >= 4 else 1 if size >= 2 else 0


def round_up(value, mask):
    return (value + mask) & ~mask


class Scheme:
    """The member layout of a scheme: fixed members by their alignment, dynamic counts as 32-bit
    words on 4-byte boundaries, dynamic bytes after the fixed part."""

    def __init__(self):
        self.size = 0
        self.fixed = {}  # name -> (offset, element size)
        self.dynamic = []  # (name, element size, count offset)
        self.versions = []

    def add(self, name, count, size):
        if count < 0:
            offset = round_up(self.size, 3)
            self.dynamic.append((name, size, offset))
            self.size = offset + 4
        else:
            offset = round_up(self.size, mask_of(size))
            self.fixed[name] = (offset, size)
            self.size = offset + count * size

    def close(self):
        self.versions.append((self.size, len(self.dynamic)))

    def payload(self, version, fixed=None, dynamic=None, cargo=b"", suffix=True):
        static_size, dynamic_count = self.versions[version]
        fixed_part = bytearray(static_size)
        for name, value in (fixed or {}).items():
            offset, size = self.fixed[name]
            if offset + len(value) <= static_size:  # members of later versions stay out
                fixed_part[offset:offset + len(value)] = value
        tail = bytearray()
        position = static_size
        for name, size, count_offset in self.dynamic[:dynamic_count]:
            value = (dynamic or {}).get(name, b"")
            struct.pack_into("<I", fixed_part, count_offset, len(value) // size)
            if value:
                padding = round_up(position, mask_of(size)) - position
                tail += bytes(padding) + value
                position += padding + len(value)
        data = bytes(fixed_part) + bytes(tail)
        if suffix:
            return data + struct.pack("<I", static_size | version << 24)
        return data + cargo


def every_kind():
    scheme = Scheme()
    for name, count, size in [("c", 1, 1), ("uc", 3, 1), ("s", 1, 2), ("us", 1, 2), ("i", 1, 4), ("ui", 1, 4),
                              ("ll", 1, 8), ("f", 1, 4), ("d", 1, 8), ("g", 1, 32), ("fixedText", 8, 1),
                              ("text", -1, 1), ("list", -1, 1), ("blob", -1, 1), ("key", -1, 1),
                              ("shorts", -1, 2), ("doubles", -1, 8), ("guids", -1, 32)]:
        scheme.add(name, count, size)
    scheme.close()
    return scheme


def cargo_scheme():
    scheme = Scheme()
    scheme.add("value", 1, 4)
    scheme.add("text", -1, 1)
    scheme.close()
    return scheme


def versioned(versions):
    scheme = Scheme()
    scheme.add("value", 1, 4)
    scheme.add("name", -1, 1)
    scheme.close()
    if versions > 1:
        scheme.add("port", 1, 2)
        scheme.add("list", -1, 4)
        scheme.close()
    if versions > 2:
        scheme.add("ratio", 1, 8)
        scheme.add("owner", 1, 32)
        scheme.add("blob", -1, 1)
        scheme.close()
    return scheme


EVERY_KIND, CARGO, OLDEST, NEWEST = 0, 1, 2, 3
SUFFIX = 4


def packets():
    scheme = every_kind()
    full = scheme.payload(0, fixed={
        "c": b"\xfb", "uc": b"abc", "s": struct.pack("<h", -300), "us": struct.pack("<H", 60000),
        "i": struct.pack("<i", -2000000000), "ui": struct.pack("<I", 4000000000),
        "ll": struct.pack("<q", -(1 << 40)), "f": struct.pack("<f", 0.25), "d": struct.pack("<d", -1e100),
        "g": bytes(range(32)), "fixedText": b"fixed\x00\x00\x00",
    }, dynamic={
        "text": b"hello\x00", "list": b"a\x00\x00b\x00tail", "blob": b"\x00\x01\x02",
        "key": text(b"users") + integer(3), "shorts": struct.pack("<3H", 1, 2, 3),
        "doubles": struct.pack("<2d", 4.0, 5.0), "guids": bytes(range(32, 64)),
    })
    write("packet_fit", "every-kind", bytes([EVERY_KIND | SUFFIX]) + full)
    write("packet_fit", "every-kind-empty", bytes([EVERY_KIND | SUFFIX]) + scheme.payload(0))
    # The same bytes, fitted to the next scheme once the first fit is done.
    write("packet_fit", "every-kind-refit", bytes([EVERY_KIND | SUFFIX | 16]) + full)

    scheme = cargo_scheme()
    write("packet_fit", "cargo", bytes([CARGO]) + scheme.payload(
        0, fixed={"value": struct.pack("<i", 9)}, dynamic={"text": b"cargo seed\x00"},
        cargo=b"0123456789", suffix=False))
    write("packet_fit", "cargo-none", bytes([CARGO]) + scheme.payload(0, suffix=False))

    newest = versioned(3)
    members = dict(fixed={"value": struct.pack("<i", 5), "port": struct.pack("<h", 80), "ratio": struct.pack("<d", 0.75),
                          "owner": bytes(range(64, 96))},
                   dynamic={"name": b"newest\x00", "list": struct.pack("<3I", 7, 8, 9), "blob": b"\xff\x00"})
    write("packet_fit", "versioned-newest", bytes([NEWEST | SUFFIX]) + newest.payload(2, **members))
    # An older sender read by the newest scheme, and the newest sender read by the oldest one.
    write("packet_fit", "versioned-older-sender", bytes([NEWEST | SUFFIX]) + newest.payload(0, **members))
    write("packet_fit", "versioned-middle-sender", bytes([NEWEST | SUFFIX]) + newest.payload(1, **members))
    write("packet_fit", "versioned-newer-sender", bytes([OLDEST | SUFFIX]) + newest.payload(2, **members))


# --- INI files ---

def ini_files():
    write("ini", "resources", b"[general]\npriority = 10\n")
    write("ini", "hexadecimal-octal", b"[general]\npriority=0x1F ; comment\nother=017\n# note\n")
    write("ini", "quoted-and-continued", b"[general]\nname = \"a value\"\npriority = \\\n12\n[a]\nb = 4294967295\n")
    write("ini", "malformed", b"[general\npriority\n= 3\n[]\n:=:\npriority = -1\n")
    write("ini", "first-line-key", b"general:priority\n[GENERAL]\nPriority = 0xffffffff\n")


# --- PNG files: chunks of big-endian length, type, data and CRC-32 over type and data ---

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def sample_rows(width, height, color_type, depth, seed):
    """Rows of packed samples from a small generator, with filter byte 0 in front of each."""
    bits = width * CHANNELS[color_type] * depth
    state = seed
    rows = []
    for _ in range(height):
        row = bytearray()
        for _ in range((bits + 7) // 8):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            row.append(state >> 16 & 0xFF)
        rows.append(bytes(row))
    return rows


def png(width, height, color_type, depth, seed=1, palette=None, transparency=None, interlaced=False):
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 1 if interlaced else 0)
    rows = sample_rows(width, height, color_type, depth, seed)
    if interlaced:  # whole-byte pixels only: each pass takes its pixels out of the full rows
        size = CHANNELS[color_type] * depth // 8
        raw = b""
        for x0, y0, dx, dy in ADAM7:
            for y in range(y0, height, dy):
                pixels = b"".join(rows[y][x * size:(x + 1) * size] for x in range(x0, width, dx))
                raw += b"\x00" + pixels if pixels else b""
    else:
        raw = b"".join(b"\x00" + row for row in rows)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    if palette is not None:
        data += chunk(b"PLTE", palette)
    if transparency is not None:
        data += chunk(b"tRNS", transparency)
    return data + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def png_files():
    palette = bytes(range(48))  # 16 entries
    seeds = {
        "grey-1bit": png(13, 5, 0, 1),
        "grey-16bit": png(6, 4, 0, 16, seed=2),
        "grey-alpha-8bit": png(5, 5, 4, 8, seed=3),
        "palette-4bit-trns": png(9, 3, 3, 4, seed=4, palette=palette, transparency=bytes([0, 128, 255])),
        "rgb-8bit": png(8, 8, 2, 8, seed=5),
        "rgba-16bit": png(4, 3, 6, 16, seed=6),
        "rgba-8bit-adam7": png(11, 9, 6, 8, seed=7, interlaced=True),
    }
    for name, data in seeds.items():
        write("png_load", name, data)
    rgb = seeds["rgb-8bit"]
    write("png_load", "truncated-header", rgb[:20])
    write("png_load", "truncated-data", rgb[:len(rgb) // 2])
    write("png_load", "no-end-chunk", rgb[:-12])


if __name__ == "__main__":
    items()
    packets()
    ini_files()
    png_files()
