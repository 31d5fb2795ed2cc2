#!/usr/bin/env python3
# Writes the seed corpora of the fuzz targets into Fuzz/corpus/<target>/: a handful of valid
# inputs each (items of every element kind, packets of every fixed scheme of Fuzz/packet_fit.cpp
# in each version, INI files as resource packages write them, one record of every repository
# scheme, one valid record of every data item extension, a whole data item as its packet sequence
# and as its store subtree, DICOM values and a DICOM extension record, the service clients' replies, framed encrypted files, cube cache files
# and received cubes, PNG files of every colour type and a few truncated ones, link streams with every block kind of the link's Deflate variant and link
# frames behind an introduction, bitmap fonts whole, broken and truncated, and markup and
# markdown texts, received audio frames made by libopus at 8000 and 48000 Hz, received messaging
# sync packets, also as the messaging logic takes them, and the barcode fixtures of
# Tests/data/barcodes as square luma planes). Run once; the output is committed.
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


# --- Repository records: packet ID (2 bytes), flags (bit 1 the suffix), then the payload ---

# Member kinds: (count, element size); a count of -1 is a dynamic array.
KINDS = {
    "i32": (1, 4), "u32": (1, 4), "i64": (1, 8), "u64": (1, 8), "f32": (1, 4), "f64": (1, 8),
    "guid": (1, 32), "format": (1, 4), "date": (1, 8),
    "text": (-1, 1), "item": (-1, 1), "key": (-1, 1), "bytes": (-1, 1), "i32s": (-1, 4), "u32s": (-1, 4),
    "f64s": (-1, 8), "guids": (-1, 32), "cubeinfos": (-1, 4), "refs": (-1, 44), "refs48": (-1, 48),
}

DICOM_TEXTS = ["patientID", "patientName", "patientBirth", "patientSex", "studyInstanceUID", "studyDescription",
               "studyID", "seriesInstanceUID", "seriesDescription", "seriesNumber", "modality", "sopClassUid"]

PRESENTATION_STATE = [("contentDescription", "text"), ("level", "f64"), ("window", "f64"), ("topLeftX", "f64"),
                      ("topLeftY", "f64"), ("bottomRightX", "f64"), ("bottomRightY", "f64"),
                      ("graphicObjects", "item"), ("textObjects", "item"), ("referencedSeriesUID", "text"),
                      ("referencedSopClassUid", "text"), ("referencedSopInstanceUids", "item")]

# (seed name, ID, cargo, [members of version 0, of version 1, ...]), as the records are laid out.
REPOSITORY_RECORDS = [
    ("Repository", 100, False, [[], [("pacsUploadPoolGUID", "guid"), ("sharePoolGUID", "guid")]]),
    ("EndOfRepository", 101, False, [[]]),
    ("Datum", 200, False, [[("datumGUID", "guid"), ("creatorUserGUID", "guid"), ("version", "i32"),
                            ("finalVersion", "i32")], [("flags", "i32")]]),
    ("EndOfDatum", 201, False, [[]]),
    ("DatumExtImage", 202, False, [[("externalFormat", "format"), ("internalFormat", "format"),
                                    ("resolutionReduce", "i32"), ("dimensionInterpretation", "i32"),
                                    ("extents", "i32s"), ("origin", "f64s"), ("spacing", "f64s"),
                                    ("scaleScalar", "f64"), ("biasScalar", "f64"), ("minScalar", "f64"),
                                    ("maxScalar", "f64")]]),
    ("DatumExtDICOM", 203, False, [[(name, "text") for name in DICOM_TEXTS] + [
        ("windowAvailable", "i32"), ("windowCenter", "f64"), ("windowWidth", "f64"), ("windowInverted", "i32"),
        ("dateAvailable", "i32"), ("timeAvailable", "i32"), ("date", "date"), ("pseudonymization", "i32"),
        ("interpret3DasMulti2D", "i32"), ("studyDate", "date"), ("bitsStored", "i32"), ("extraTags", "item")]]),
    ("DatumExtFile", 205, False, [[("poolGUID", "guid"), ("multiFileID", "text"), ("totalByteSize", "i64"),
                                   ("numberOfFiles", "i32"), ("signatures", "bytes"), ("dataType", "i32"),
                                   ("extraFilenameGUID", "guid"), ("filesWereRefreshed", "i32"),
                                   ("noFileNeeded", "i32")]]),
    ("DatumExtCube", 206, False, [[("fileSize", "u64"), ("usedLossyCompression", "i32"),
                                   ("improvedDataHandling", "i32"), ("cacheFilePath", "text"),
                                   ("cubeFlags", "bytes"), ("cubeInfo", "cubeinfos"), ("encryptionKey", "key")]]),
    ("DatumExtThumb", 207, False, [[("format", "format"), ("width", "i32"), ("height", "i32"),
                                    ("data", "bytes")]]),
    ("DatumExtAnno", 208, False, [[("annoUID", "u32"), ("type", "i32"), ("description", "text"),
                                   ("isDeleted", "i32"), ("lastEvent", "i64"), ("x0", "f32"), ("y0", "f32"),
                                   ("x1", "f32"), ("y1", "f32")]]),
    ("DatumExtMeta_V2", 209, False, [[("importFailed", "i32"), ("importTime", "i64"), ("extraMetaData", "item")]]),
    ("DatumExtAccess", 210, False, [[("lastAccess", "i64"), ("users", "guids"), ("favorites", "guids"),
                                     ("viewed", "guids")], [("hides", "guids")]]),
    ("DatumExtThumbV2", 212, False, [[("format", "format"), ("compressedFormat", "format"), ("width", "i32"),
                                      ("height", "i32"), ("data", "bytes")]]),
    ("DatumExtPolicy_V2", 213, False, [[("localDeleteEnabled", "i32"), ("deadlineEnabled", "i32"),
                                        ("localDeleteTime", "f64"), ("deadlineTime", "f64"),
                                        ("poolGUID", "guid"), ("policies", "item")]]),
    ("DatumExtUidIndexMap", 214, False, [[("UidIndexMap", "item")]]),
    ("DatumExtPresentationState", 215, False, [PRESENTATION_STATE + [("qenReferences", "refs"),
                                                                     ("dicomReferences", "refs")]]),
    ("DatumExtPresentationState_FIXIT", 215, False, [PRESENTATION_STATE + [("qenReferences", "refs48"),
                                                                           ("dicomReferences", "refs48")]]),
    ("DatumExtContact", 218, False, [[("userName", "text"), ("userGUID", "guid"), ("userFlags", "i32")]]),
    ("DatumExtAudioInfo", 219, False, [[("totalFrames", "u32"), ("sampleRate", "u32"),
                                        ("compressionFormat", "format"), ("totalSamples", "u32"),
                                        ("totalBytes", "u32")]]),
    ("DatumExtAudioData", 220, False, [[("totalFrames", "u32"), ("totalBytes", "u32"), ("cacheFilePath", "text"),
                                        ("encryptionKey", "key")]]),
    ("DatumExtStructuredReport", 230, False, [[("root", "item")]]),
    ("ImportTransferFinished", 1000, False, [[("status", "i32")]]),
    ("ScanProgress", 1001, False, [[("path", "text")]]),
    ("UploadDatumMetaQuery", 303, False, [[]]),
    ("UpdateDatumAck", 304, False, [[("resultSuccess", "i32"), ("version", "i32")]]),
    ("StayAliveHack", 305, False, [[]]),
    ("CubeDownloadSelectDatum", 310, False, [[("datumGUID", "guid")]]),
    ("CubeDownloadRequest", 311, False, [[("realIndexes", "u32s")]]),
    ("CubeDownloadData", 312, True, [[("realIndex", "u32"), ("compressionFormat", "format")]]),
    ("CubeDownloadFeedback", 313, False, [[("position", "u32")]]),
    ("CubeDownloadBlock", 314, False, [[]]),
    ("RepositoryQuery", 102, False, [[]]),
    ("DatumExtThumbQuery", 302, False, [[("datumGUID", "guid")]]),
    ("AudioDownloadSelectDatum", 315, False, [[("datumGUID", "guid"), ("bytePos", "u32")]]),
    ("AudioDownloadData", 317, True, [[]]),
    ("AudioUploadSelectDatum", 318, False, [[("datumGUID", "guid")]]),
    ("AudioUploadServerPos", 319, False, [[("bytePos", "u32")]]),
    ("AudioUploadData", 320, True, [[]]),
    ("AudioUploadDataAck", 321, False, [[("bytePos", "u32")]]),
    ("DownloadMetaSelectDatum", 350, False, [[("datumGUID", "guid"), ("sendVersionHigher", "i32")]]),
]


def record_scheme(versions):
    scheme = Scheme()
    kinds = {}
    for members in versions:
        for name, kind in members:
            count, size = KINDS[kind]
            scheme.add(name, count, size)
            kinds[name] = kind
        scheme.close()
    return scheme, kinds


def date(year, month, day, hour=0, minute=0, second=0):
    return struct.pack("<h6B", year, month, day, hour, minute, second, 0)


def member_value(name, kind, index):
    """A valid value for every kind: texts end with NUL, items are whole elements."""
    count, size = KINDS[kind]
    if kind == "text":
        return name.encode() + b"\x00"
    if kind == "item":
        return text(name.encode()) + integer(index) + sub_item(integer(-index))
    if kind == "date":
        return date(2021, 6, 30, 8, 15, 59)
    if kind == "f64":
        return struct.pack("<d", index + 0.5)
    if kind == "f32":
        return struct.pack("<f", index + 0.25)
    pattern = bytes((index * 29 + i * 7 + 1) & 0xFF for i in range(size * (1 if count == 1 else 2)))
    return pattern


def repository_records():
    for name, packet_id, cargo, versions in REPOSITORY_RECORDS:
        scheme, kinds = record_scheme(versions)
        fixed, dynamic = {}, {}
        for index, (member, kind) in enumerate(kinds.items()):
            value = member_value(member, kind, index + 1)
            (fixed if KINDS[kind][0] == 1 else dynamic)[member] = value
        header = struct.pack("<hB", packet_id, 0 if cargo else 2)
        newest = len(versions) - 1
        if cargo:
            data = scheme.payload(0, fixed, dynamic, cargo=b"coded bytes", suffix=False)
        else:
            data = scheme.payload(newest, fixed, dynamic)
        write("repo_packet_fit", name, header + data)
        if newest:
            write("repo_packet_fit", name + "-version0", header + scheme.payload(0, fixed, dynamic))


# --- DICOM values: the same bytes as an attribute's text, a DICOM extension record and an item ---

def dicom_values():
    write("dicom_values", "charset", b"ISO_IR 100")
    write("dicom_values", "charset-multi", b"ISO_IR 192\\ISO 2022 IR 87 ")
    write("dicom_values", "date", b"19570312")
    write("dicom_values", "date-dotted", b"1957.03.12")
    write("dicom_values", "name", b"Doe^John^Q^Dr.^Jr.")
    write("dicom_values", "name-groups", "Wang^XiaoDong=\u738b^\u5c0f\u6771=".encode())
    write("dicom_values", "sex", b" m ")
    tags = integer(0x00180024) + sub_item(text(b"ep2d_diff")) + integer(0x00181063) + sub_item(text(b"33.3"))
    tags += integer(0x80000001) + sub_item(integer(5))
    write("dicom_values", "extra-tags", tags)

    scheme, _ = record_scheme(next(versions for name, _, _, versions in REPOSITORY_RECORDS
                                   if name == "DatumExtDICOM"))
    values = ["PID-42", "M\u00fcller^Hans", "19570312", "M", "1.2.3.4", "Knee", "S7", "1.2.3.4.5", "T1 ep2d", "3",
              "MR", "1.2.840.10008.5.1.4.1.1.4"]
    dynamic = {name: value.encode() + b"\x00" for name, value in zip(DICOM_TEXTS, values)}
    dynamic["extraTags"] = tags
    fixed = {"windowAvailable": struct.pack("<i", 1), "windowCenter": struct.pack("<d", -40.5),
             "windowWidth": struct.pack("<d", 350.25), "dateAvailable": struct.pack("<i", 1),
             "date": date(2023, 11, 30, 23, 59, 58), "studyDate": date(1999, 1, 2),
             "bitsStored": struct.pack("<i", 12)}
    write("dicom_values", "record", scheme.payload(0, fixed, dynamic))


# --- Data item extensions: the payload of one valid record per extension, its values meaningful ---

def record_of(name):
    return record_scheme(next(versions for record, _, _, versions in REPOSITORY_RECORDS if record == name))[0]


def i32(value):
    return struct.pack("<i", value)


def f64(value):
    return struct.pack("<d", value)


def guid_bytes(order, low=0):
    return struct.pack("<4Q", low, 0, 0, order)


def reference(order, slice_index, thick, view_mode, extra=b""):
    return guid_bytes(order) + struct.pack("<3i", slice_index, thick, view_mode) + extra


def graphic(kind, *coordinates):
    return sub_item(integer(kind) + b"".join(real(value) for value in coordinates))


def repository_extensions():
    """Writes one record per extension and returns their payloads by seed name."""
    out = "repo_extensions"
    records = {}

    def put(name, data):
        records[name] = data
        write(out, name, data)

    put("image", record_of("DatumExtImage").payload(0, {
        "externalFormat": i32(104), "internalFormat": i32(104), "resolutionReduce": i32(0x8000),
        "dimensionInterpretation": i32(0), "scaleScalar": f64(0.5), "biasScalar": f64(-1024),
        "minScalar": f64(-1024), "maxScalar": f64(1023)}, {
        "extents": struct.pack("<3i", 512, 512, 120), "origin": struct.pack("<3d", -120.5, 33.25, 7),
        "spacing": struct.pack("<3d", 0.5, 0.5, 1.25)}))
    put("dicom", record_of("DatumExtDICOM").payload(0, {"bitsStored": i32(12)}, {
        "patientID": b"PID-7\x00", "modality": b"CT\x00",
        "extraTags": integer(0x00180024) + sub_item(text(b"ep2d"))}))
    put("file", record_of("DatumExtFile").payload(0, {
        "poolGUID": guid_bytes(5), "totalByteSize": struct.pack("<q", 5 << 33), "numberOfFiles": i32(2),
        "dataType": i32(1), "noFileNeeded": i32(1)}, {
        "multiFileID": b"mf-19\x00", "signatures": b"a1#/pool/one.dcm\x00b2#/pool/two#x.dcm\x00"}))
    put("thumb", record_of("DatumExtThumb").payload(0, {
        "format": i32(203), "width": i32(4), "height": i32(2)}, {"data": bytes(range(24))}))
    put("meta", record_of("DatumExtMeta_V2").payload(0, {
        "importFailed": i32(0), "importTime": struct.pack("<q", 132000000000000000)}, {
        "extraMetaData": sub_item(text(b"willBeLossyTransfered") + integer(1)) + sub_item(integer(3))}))
    access = record_of("DatumExtAccess")
    guids = {"users": guid_bytes(1) + guid_bytes(2) + guid_bytes(1), "favorites": guid_bytes(2),
             "viewed": guid_bytes(1), "hides": guid_bytes(3)}
    put("access", access.payload(1, {"lastAccess": struct.pack("<q", 42)}, guids))
    put("access-version0", access.payload(0, {"lastAccess": struct.pack("<q", 42)}, guids))
    put("policy", record_of("DatumExtPolicy_V2").payload(0, {
        "localDeleteEnabled": i32(1), "deadlineEnabled": i32(1), "localDeleteTime": f64(1440),
        "deadlineTime": f64(43200), "poolGUID": guid_bytes(77)}, {
        "policies": text(b"autodownloadWifiEnabled") + text(b"autodownloadMobileEnabled")}))
    put("uid-map", record_of("DatumExtUidIndexMap").payload(0, {}, {
        "UidIndexMap": integer(0) + text(b"1.2.840.99.1") + integer(300) + text(b"1.2.840.99.2") +
        integer(5) + text(b"1.2.840.99.1")}))
    graphics = (graphic(0, 3, 4) + graphic(1, 0, 0, 1, 2, 3, -1) + graphic(2, 0, 0, 2, 3, 5, 1, 7, 4) +
                graphic(3, 2, 3, 5, 7) + graphic(4, -4, 1, 6, 1, 0, 0, 3, 4) + graphic(257, 1, 2) +
                graphic(260, 4, 6, 1, 2) + graphic(264, 0, 0, 10, 0) + graphic(265, 1, 2, 4, 7) +
                graphic(266, 1, 2, 5, 8))
    texts = sub_item(text(b"fracture") + real(5) + real(6) + real(50) + real(16))
    for name, record, extra in [("presentation-state", "DatumExtPresentationState", b""),
                                ("presentation-state-48", "DatumExtPresentationState_FIXIT", b"\xde\xad\xbe\xef")]:
        put(name, record_of(record).payload(0, {
            "level": f64(40), "window": f64(400), "topLeftX": f64(1), "topLeftY": f64(2),
            "bottomRightX": f64(63), "bottomRightY": f64(47)}, {
            "contentDescription": b"Knee\x00", "graphicObjects": graphics, "textObjects": texts,
            "referencedSeriesUID": b"1.2.3.4.5\x00", "referencedSopClassUid": b"1.2.840.10008.5.1.4.1.1.2\x00",
            "referencedSopInstanceUids": text(b"1.2.3.4.5.6"),
            "qenReferences": reference(40, 0, 3, 0, extra) + reference(40, 17, 0, 1, extra),
            "dicomReferences": reference(50, 2, 0, 2, extra)}))
    put("contact", record_of("DatumExtContact").payload(0, {
        "userGUID": guid_bytes(12, 34), "userFlags": i32(3)}, {"userName": "Ward 7 \u00c4rzte".encode() + b"\x00"}))
    entry = integer(0) + text(b"content") + text(b"No fracture.") + sub_item(b"")
    put("structured-report", record_of("DatumExtStructuredReport").payload(0, {}, {
        "root": integer(1) + text(b"report") + text(b"") + sub_item(sub_item(entry))}))
    return records


# --- Data item records: a whole item as a packet sequence and as a store subtree ---

def chunk_of(packet_id, payload):
    return struct.pack("<hH", packet_id, len(payload)) + payload


def store_entry(name, field, value):
    return (struct.pack("<B", len(name)) + name + struct.pack("<B", len(field)) + field +
            struct.pack("<H", len(value)) + value)


def item_form(kind, value):
    """A member's value as the store keeps it: single numbers and GUIDs as elements, texts as
    text elements, everything else as a buffer element."""
    if kind in ("i32", "u32", "i64", "u64"):
        return integer(value)
    if kind == "f64":
        return real(value)
    if kind == "guid":
        return guid(value)
    if kind == "text":
        return text(value)
    return buffer(value)


def datum_records(extensions):
    out = "datum_records"
    datum = record_of("Datum").payload(1, {
        "datumGUID": guid_bytes(0x1234, 0x5678), "creatorUserGUID": guid_bytes(0x77), "version": i32(4),
        "finalVersion": i32(1), "flags": i32(0x50)})
    # The image seed is 512 x 512 x 120 voxels of 16-bit grey: 16 x 16 x 4 cubes.
    cubes = 1024
    flags = bytes((1 if i % 3 == 0 else 0) | (0x20 if i % 7 == 0 else 0) for i in range(cubes))
    infos = b"".join(struct.pack("<I", i * 5 + 1 if i % 3 == 0 else 0) for i in range(cubes))
    key = bytes((0xE0 ^ (i * 13)) & 0xFF for i in range(32))
    cube_values = {"fileSize": 123456789012, "usedLossyCompression": 1, "improvedDataHandling": 1,
                   "cacheFilePath": b":cache:/cache_image_0000abcd.qen", "cubeFlags": flags, "cubeInfo": infos,
                   "encryptionKey": key}
    cube = record_of("DatumExtCube").payload(0, {
        "fileSize": struct.pack("<Q", cube_values["fileSize"]), "usedLossyCompression": i32(1),
        "improvedDataHandling": i32(1)}, {
        "cacheFilePath": cube_values["cacheFilePath"] + b"\x00", "cubeFlags": flags, "cubeInfo": infos,
        "encryptionKey": key})
    audio_info = record_of("DatumExtAudioInfo").payload(0, {
        "totalFrames": struct.pack("<I", 3), "sampleRate": struct.pack("<I", 16000), "compressionFormat": i32(407),
        "totalSamples": struct.pack("<I", 48000), "totalBytes": struct.pack("<I", 300)})
    audio_values = {"totalFrames": 3, "totalBytes": 300, "cacheFilePath": b":cache:/cache_audio_00001234.qen",
                    "encryptionKey": key[::-1]}
    audio_data = record_of("DatumExtAudioData").payload(0, {
        "totalFrames": struct.pack("<I", 3), "totalBytes": struct.pack("<I", 300)}, {
        "cacheFilePath": audio_values["cacheFilePath"] + b"\x00", "encryptionKey": audio_values["encryptionKey"]})
    end = record_of("EndOfDatum").payload(0)
    sequence = [(200, datum), (202, extensions["image"]), (205, extensions["file"]), (206, cube),
                (203, extensions["dicom"]), (209, extensions["meta"]), (207, extensions["thumb"]),
                (210, extensions["access"]), (213, extensions["policy"]), (214, extensions["uid-map"]),
                (215, extensions["presentation-state"]), (230, extensions["structured-report"]),
                (218, extensions["contact"]), (219, audio_info), (220, audio_data), (201, end)]
    write(out, "sequence", b"\x00" + b"".join(chunk_of(i, data) for i, data in sequence))
    anno = record_of("DatumExtAnno").payload(0, {"annoUID": struct.pack("<I", 5)}, {"description": b"note\x00"})
    odd = [(200, datum), (202, extensions["image"]), (202, extensions["image"]), (208, anno),
           (219, audio_info[:5]), (215, extensions["presentation-state-48"]), (206, cube[:200]), (201, end)]
    write(out, "sequence-repeats-and-misfits", b"\x00" + b"".join(chunk_of(i, data) for i, data in odd))

    # The same items as a server's list and as a meta download: the list record, the full item,
    # an extension before any item, an item without its end, a twin, a bare end, the list's end.
    listing = (chunk_of(100, record_of("Repository").payload(0, {})) + chunk_of(219, audio_info) +
               b"".join(chunk_of(i, data) for i, data in sequence) + chunk_of(200, datum) + chunk_of(202, extensions["image"]) +
               b"".join(chunk_of(i, data) for i, data in sequence) + chunk_of(201, end) +
               chunk_of(101, record_of("EndOfRepository").payload(0)))
    write("repository_list", "list", b"\x00" + listing)
    write("repository_list", "list-misfits", b"\x00" + b"".join(chunk_of(i, data) for i, data in odd) +
          chunk_of(100, b"x") + chunk_of(101, b"xyz"))
    write("repository_list", "meta-download", b"\x01" + b"".join(chunk_of(i, data) for i, data in sequence))

    # The same item as its store subtree: the scalar children, then extension children field by field.
    entries = [store_entry(b"datumGUID", b"", guid(guid_bytes(0x1234, 0x5678))),
               store_entry(b"creatorUserGUID", b"", guid(guid_bytes(0x77))),
               store_entry(b"uploadDataUserGUID", b"", guid(guid_bytes(0x88, 2))),
               store_entry(b"version", b"", integer(4)), store_entry(b"finalVersion", b"", integer(1)),
               store_entry(b"autodownloadUsed", b"", integer(1)), store_entry(b"downloadMask", b"", integer(3)),
               store_entry(b"flags", b"", integer(0x50))]
    image = {"externalFormat": struct.pack("<i", 104), "internalFormat": struct.pack("<i", 104),
             "resolutionReduce": 0x8000, "extents": struct.pack("<3i", 512, 512, 120),
             "origin": struct.pack("<3d", -120.5, 33.25, 7), "spacing": struct.pack("<3d", 0.5, 0.5, 1.25),
             "maxScalar": 1023.0, "minScalar": -1024.0}
    children = [(b"ext_image", "DatumExtImage", image), (b"ext_cube", "DatumExtCube", cube_values),
                (b"ext_audioData", "DatumExtAudioData", audio_values),
                (b"ext_access", "DatumExtAccess", {"lastAccess": 42, "users": guid_bytes(1) + guid_bytes(2),
                                                   "hides": guid_bytes(2)}),
                (b"ext_dicom", "DatumExtDICOM", {"patientID": b"PID-7", "modality": b"MR", "bitsStored": 12,
                                                 "extraTags": integer(0x00180081) + sub_item(text(b"2.5"))}),
                (b"ext_audioInfo", "DatumExtAudioInfo", {"totalFrames": 3, "sampleRate": 16000})]
    for child, record, values in children:
        kinds = record_scheme(next(versions for name, _, _, versions in REPOSITORY_RECORDS if name == record))[1]
        entries.append(store_entry(child, b"", b""))
        for field, value in values.items():
            entries.append(store_entry(child, field.encode(), item_form(kinds[field], value)))
    write(out, "store", b"\x01" + b"".join(entries))
    wrong = [store_entry(b"version", b"", text(b"seven")), store_entry(b"ext_cube", b"", b""),
             store_entry(b"ext_cube", b"cubeFlags", buffer(b"\x01\x01")), store_entry(b"ext_thumb", b"", b""),
             store_entry(b"ext_thumb", b"width", integer(-5))]
    write(out, "store-wrong-kinds", b"\x01" + b"".join(entries[:2] + wrong))


# --- INI files ---

def ini_files():
    write("ini", "resources", b"[general]\npriority = 10\n")
    write("ini", "hexadecimal-octal", b"[general]\npriority=0x1F ; comment\nother=017\n# note\n")
    write("ini", "quoted-and-continued", b"[general]\nname = \"a value\"\npriority = \\\n12\n[a]\nb = 4294967295\n")
    write("ini", "malformed", b"[general\npriority\n= 3\n[]\n:=:\npriority = -1\n")
    write("ini", "first-line-key", b"general:priority\n[GENERAL]\nPriority = 0xffffffff\n")
    write("ini", "test-server", b"[server]\nport = 0\ntokenLogin = yes\nguests = no\n\n"
                                b"[users]\nalice = wonderland-7\nbob = \"semi;colon pass\"\n")


# --- Service replies: the reply's choice byte, packet flags (2: version suffix), the payload ---

def reply_scheme(*members):
    scheme = Scheme()
    for name, count, size in members:
        scheme.add(name, count, size)
    scheme.close()
    return scheme


def service_replies():
    def seed(name, choice, payload, prefix=b""):
        write("service_replies", name, bytes([choice, SUFFIX_FLAG]) + prefix + payload)

    contacts = reply_scheme(("userGUIDs", -1, 32), ("userNames", -1, 1), ("userFlags", -1, 4))
    seed("contactlist", 0, contacts.payload(0, dynamic={
        "userGUIDs": bytes(range(64)), "userNames": b"Ada Lovelace\x00Ward 7\x00",
        "userFlags": struct.pack("<2i", 1, 6)}))
    seed("contactlist-one-flag-short", 0, contacts.payload(0, dynamic={
        "userGUIDs": bytes(range(64)), "userNames": b"Ada\x00Ben\x00", "userFlags": struct.pack("<i", 1)}))
    value = reply_scheme(("value", -1, 1))
    seed("store-value", 1, value.payload(0, dynamic={"value": text(b"inactivity_lock_time") + integer(604800)}))
    seed("store-empty-value", 1, value.payload(0))
    fail = reply_scheme(("code", 1, 4), ("description", -1, 1))
    seed("store-fail", 2, fail.payload(0, fixed={"code": struct.pack("<i", 404)},
                                       dynamic={"description": b"no such key\x00"}))
    results = reply_scheme(("poolGUID", 1, 32), ("aetitle", -1, 1), ("status", 1, 4), ("results", -1, 1))
    seed("search-results", 3, results.payload(0, fixed={"poolGUID": bytes(range(32)), "status": struct.pack("<i", 0)},
                                              dynamic={"aetitle": b"ARCHIVE_A\x00",
                                                       "results": integer(2097165) + text(b"1.2.3")}))
    seed("search-results-empty-title", 3, results.payload(0, dynamic={"aetitle": b"\x00"}))
    seed("search-finished", 4, reply_scheme().payload(0))
    seed("archive-count", 5, reply_scheme(("numberOfPacs", 1, 4)).payload(0, fixed={"numberOfPacs": struct.pack("<i", 3)}))
    progress = reply_scheme(("information", -1, 1))
    seed("archive-progress", 6, progress.payload(0, dynamic={"information": text(b"retrieving") + integer(12)}))
    # An item that ends inside an element: once made the target's own walk of an item spin.
    seed("archive-progress-cut-element", 6, progress.payload(0, dynamic={"information": text(b"ret\x80rieving") + b"\x08"}))
    seed("another-message", 0xFF, reply_scheme().payload(0), prefix=struct.pack("<h", 4201))


SUFFIX_FLAG = 2


# --- Framed files: control byte, key, positions, then file bytes or payloads to compose ---

def framed_files():
    key = bytes((i * 7 + 3) & 0xFF for i in range(32))

    def seed(name, control, positions, rest, key=key):
        head = bytes([control]) + (bytes([len(key)]) if control & 8 else b"") + key
        head += bytes([len(positions)]) + b"".join(struct.pack("<i", p) for p in positions)
        write("framed_file", name, head + rest)

    def payloads(*chunks):
        return b"".join(struct.pack("<H", len(chunk)) + chunk for chunk in chunks)

    composed = payloads(b"abc", b"hello", bytes(range(256)) * 4, b"")
    seed("compose", 1, [0, 11], composed)
    seed("compose-damaged", 1 | 4, [20], composed)
    seed("compose-other-key", 1 | 2, [0], composed)
    seed("compose-too-large", 1, [0], payloads(b"x" * 4100, b"after"))
    # The empty frame at 0 and "abc" at 8 under the key above, as the framed-file tests know them.
    golden = bytes.fromhex("8460ec37025f2eaa") + bytes.fromhex("86dec20e559601c0560c5e")
    seed("golden", 0, [8, 0, 3], golden)
    seed("golden-cut", 0, [8], golden[:15])
    seed("short-key", 1 | 8, [0], payloads(b"abc"), key=key[:16])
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


# --- The link's Deflate variant: two-bit block types, alignment markers, short raw runs ---

LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115,
               131, 163, 195, 227, 258]
LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0]
DISTANCE_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537,
                 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577]
DISTANCE_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12,
                  13, 13]
CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


class Bits:
    """Bits packed from the least significant end of each byte."""

    def __init__(self):
        self.out = bytearray()
        self.count = 0

    def put(self, value, length):
        for i in range(length):
            if self.count % 8 == 0:
                self.out.append(0)
            self.out[-1] |= ((value >> i) & 1) << (self.count % 8)
            self.count += 1

    def code(self, code, length):  # Huffman codes go most significant bit first
        for i in reversed(range(length)):
            self.put((code >> i) & 1, 1)

    def align(self):
        while self.count % 8:
            self.put(0, 1)

    def raw(self, data):
        self.align()
        self.out += data
        self.count += 8 * len(data)


def symbols_of(data, history=b""):
    """Greedy LZ77 over history + data: ('lit', byte) and ('match', length, distance)."""
    whole = history + data
    last = {}
    for i in range(max(0, len(history) - 2)):
        last[whole[i:i + 3]] = i
    out, i = [], len(history)
    while i < len(whole):
        key = whole[i:i + 3]
        j = last.get(key)
        if len(key) == 3:
            last[key] = i
        if j is not None and i - j <= 32768:
            length = 3
            while length < 258 and i + length < len(whole) and whole[j + length] == whole[i + length]:
                length += 1
            out.append(("match", length, i - j))
            i += length
        else:
            out.append(("lit", whole[i]))
            i += 1
    return out


def length_code(length):
    code = max(c for c in range(29) if LENGTH_BASE[c] <= length)
    return (28 if length == 258 else code), length - (258 if length == 258 else LENGTH_BASE[code])


def distance_code(distance):
    code = max(c for c in range(30) if DISTANCE_BASE[c] <= distance)
    return code, distance - DISTANCE_BASE[code]


def canonical(lengths):
    codes, code = [0] * len(lengths), 0
    for bits in range(1, 16):
        for symbol, length in enumerate(lengths):
            if length == bits:
                codes[symbol] = code
                code += 1
        code <<= 1
    return codes


def huffman_lengths(frequencies, limit):
    """Code lengths by Huffman's method; None when a code would exceed the limit."""
    import heapq
    used = [(f, s) for s, f in enumerate(frequencies) if f]
    lengths = [0] * len(frequencies)
    if len(used) == 1:
        lengths[used[0][1]] = 1
        return lengths
    heap = [(f, i, [s]) for i, (f, s) in enumerate(used)]
    heapq.heapify(heap)
    order = len(heap)
    while len(heap) > 1:
        fa, _, a = heapq.heappop(heap)
        fb, _, b = heapq.heappop(heap)
        for s in a + b:
            lengths[s] += 1
        heapq.heappush(heap, (fa + fb, order, a + b))
        order += 1
    return lengths if max(lengths) <= limit else None


def put_symbols(bits, symbols, literal_lengths, distance_lengths):
    literal_codes, distance_codes = canonical(literal_lengths), canonical(distance_lengths)
    for symbol in symbols:
        if symbol[0] == "lit":
            bits.code(literal_codes[symbol[1]], literal_lengths[symbol[1]])
        else:
            code, extra = length_code(symbol[1])
            bits.code(literal_codes[257 + code], literal_lengths[257 + code])
            bits.put(extra, LENGTH_EXTRA[code])
            code, extra = distance_code(symbol[2])
            bits.code(distance_codes[code], distance_lengths[code])
            bits.put(extra, DISTANCE_EXTRA[code])
    bits.code(literal_codes[256], literal_lengths[256])


def fixed_block(bits, symbols):
    literal = [8] * 144 + [9] * 112 + [7] * 24 + [8] * 8
    bits.put(1, 2)
    put_symbols(bits, symbols, literal, [5] * 32)


def dynamic_block(bits, symbols):
    literal_frequencies, distance_frequencies = [0] * 286, [0] * 30
    literal_frequencies[256] = 1
    for symbol in symbols:
        if symbol[0] == "lit":
            literal_frequencies[symbol[1]] += 1
        else:
            literal_frequencies[257 + length_code(symbol[1])[0]] += 1
            distance_frequencies[distance_code(symbol[2])[0]] += 1
    literal = huffman_lengths(literal_frequencies, 15)
    distance = huffman_lengths(distance_frequencies, 15) if any(distance_frequencies) else [0]
    if literal is None or distance is None:
        return fixed_block(bits, symbols)
    hlit = max(257, max(s for s, l in enumerate(literal) if l) + 1)
    hdist = max(1, max([s + 1 for s, l in enumerate(distance) if l] + [1]))
    sequence = literal[:hlit] + distance[:hdist]
    runs, i = [], 0  # code-length symbols: plain lengths, 17/18 for runs of zeros, 16 for repeats
    while i < len(sequence):
        run = 1
        while i + run < len(sequence) and sequence[i + run] == sequence[i]:
            run += 1
        if sequence[i] == 0 and run >= 11:
            take = min(run, 138)
            runs.append((18, take - 11))
        elif sequence[i] == 0 and run >= 3:
            take = run
            runs.append((17, take - 3))
        elif sequence[i] != 0 and run >= 4:
            take = min(run, 7)
            runs.append((sequence[i], None))
            runs.append((16, take - 4))
        else:
            take = 1
            runs.append((sequence[i], None))
        i += take
    frequencies = [0] * 19
    for symbol, _ in runs:
        frequencies[symbol] += 1
    if sum(1 for f in frequencies if f) < 2:  # a complete code-length code needs two codes
        frequencies[0 if runs[0][0] else 1] += 1
    code_lengths = huffman_lengths(frequencies, 7)
    if code_lengths is None:
        return fixed_block(bits, symbols)
    hclen = max(4, max(i for i, s in enumerate(CODE_LENGTH_ORDER) if code_lengths[s]) + 1)
    bits.put(2, 2)
    bits.put(hlit - 257, 5)
    bits.put(hdist - 1, 5)
    bits.put(hclen - 4, 4)
    for s in CODE_LENGTH_ORDER[:hclen]:
        bits.put(code_lengths[s], 3)
    codes = canonical(code_lengths)
    for symbol, extra in runs:
        bits.code(codes[symbol], code_lengths[symbol])
        if symbol >= 16:
            bits.put(extra, {16: 2, 17: 3, 18: 7}[symbol])
    put_symbols(bits, symbols, literal, distance + [0] * (30 - len(distance)))


def raw_run(bits, data):
    bits.put(3, 2)
    if len(data) <= 32:
        bits.put(0, 1)
        bits.put(len(data) - 1, 5)
        bits.align()
    else:
        bits.put(1, 1)
        bits.put(1 if len(data) > 256 else 0, 1)
        bits.align()
        bits.raw(struct.pack("<H" if len(data) > 256 else "<B", len(data) - 1))
    bits.raw(data)


def flush(bits):
    if bits.count % 8:
        bits.put(0, 2)
        bits.align()


def link_stream(pieces):
    """A link stream of (kind, data) pieces, each a block; matches reach back into earlier ones."""
    bits, history = Bits(), b""
    for kind, data in pieces:
        if kind == "raw":
            raw_run(bits, data)
        elif kind == "flush":
            flush(bits)
            continue
        else:
            symbols = symbols_of(data, history)
            (fixed_block if kind == "fixed" else dynamic_block)(bits, symbols)
        history += data
    flush(bits)
    return bytes(bits.out)


TEXT = b"patientName\x00MUELLER^ANNA\x00studyDate\x0020240117\x00modality\x00CT\x00seriesUID\x001.2.840.113619.2.55.3.6"


def link_streams():
    write("link_inflate", "raw-runs", b"\x01" + link_stream([("raw", bytes(range(20))), ("raw", bytes(200)),
                                                             ("raw", bytes(range(256)) + b"xyz" * 15)]))
    write("link_inflate", "fixed-with-matches", b"\x05" + link_stream([("fixed", b"abcabcabcabcabc"),
                                                                       ("flush", b""), ("fixed", b"abcabd")]))
    write("link_inflate", "dynamic", b"\x09" + link_stream([("dynamic", TEXT * 4)]))
    write("link_inflate", "across-blocks", b"\x0d" + link_stream([("dynamic", TEXT), ("raw", b"GUID" + bytes(range(32))),
                                                                   ("fixed", TEXT[:40]), ("dynamic", TEXT + TEXT[::-1])]))
    write("link_inflate", "round-trip", b"\x02" + TEXT * 3 + b"\xf1" + bytes(range(256)) + b"\xf1" + TEXT)


# --- Link frames: size bytes, index byte, literals, payload, CRC-32C trailer ---

def crc32c_register(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc


class FrameEncoder:
    def __init__(self):
        self.ports, self.identifiers, self.last = [0] * 7, [0] * 31, 0

    @staticmethod
    def front(entries, value):
        position = entries.index(value) if value in entries else len(entries)
        if position:
            entries.pop(min(position, len(entries) - 1))
            entries.insert(0, value)
        return position

    def frame(self, destination, source, identifier, flags, payload):
        pair = (destination & 0xFFFF) | (source & 0xFFFF) << 16
        word = (identifier & 0xFFFF) | flags << 16
        p, d = self.front(self.ports, pair), self.front(self.identifiers, word)
        index = p != 0 or d != self.last
        self.last = d
        size, flag = len(payload), 0x80 if index else 0
        if size <= 63:
            header = bytes([size | flag])
        elif size <= 8191:
            header = bytes([(size & 63) | 0x40 | flag, size >> 6])
        elif size <= 1048575:
            header = bytes([(size & 63) | 0x40 | flag, ((size >> 6) & 0x7F) | 0x80, size >> 13])
        else:
            header = bytes([(size & 63) | 0x40 | flag, ((size >> 6) & 0x7F) | 0x80, ((size >> 13) & 0x7F) | 0x80,
                            size >> 20])
        if index:
            header += bytes([p | d << 3])
        if p == 7:
            header += struct.pack("<I", pair)
        if d == 31:
            header += struct.pack("<I", word)
        checked = header + payload
        n = len(checked)
        k = 1 if n < 16 else 2 if n < 1024 else 3 if n < 4096 else 4
        top = crc32c_register(checked) >> (32 - 8 * k)
        return checked + bytes((top >> (8 * i)) & 0xFF for i in range(k))


INTRODUCTION = b"QEN\x00\x01\x02\x00\x00"


def link_frames():
    encoder = FrameEncoder()
    frames = b"".join([encoder.frame(5, 7, 20, 2, b"\xaa\xbb\xcc")] * 3 +
                      [encoder.frame(0, 0, 1, 2, TEXT), encoder.frame(0, 0, 1, 2, b""),
                       encoder.frame(3, -1, -5, 0, TEXT * 30), encoder.frame(5, 7, 20, 2, b"\x01")])
    # Compressed frames: the way a link carries them.
    write("link_frames", "compressed-raw-runs", b"\x06" + INTRODUCTION + link_stream([("raw", frames[:300]),
                                                                                   ("raw", frames[300:])]))
    write("link_frames", "compressed-dynamic", b"\x0e" + INTRODUCTION + link_stream([("dynamic", frames)]))
    write("link_frames", "compressed-mixed", b"\x16" + INTRODUCTION + link_stream([("fixed", frames[:40]), ("flush", b""),
                                                                                 ("dynamic", frames[40:])]))
    write("link_frames", "version-one-peer", b"\x1e" + b"QEN\x00\x00\x01\x00\x00" + link_stream([("raw", frames[:30])]))
    # Uncompressed frames straight into the frame decoder.
    write("link_frames", "frames", b"\x07" + INTRODUCTION + frames)
    bad = bytearray(FrameEncoder().frame(1, 2, 3, 0, TEXT))
    bad[-1] ^= 1
    write("link_frames", "frames-bad-trailer", b"\x0f" + INTRODUCTION + bytes(bad))
    write("link_frames", "frames-large-header", b"\x03" + INTRODUCTION + b"\x7f\xff\xff\x7f" + TEXT)

# --- Cube cache files: control, flip position, size change, cube to forget, then cubes or a file ---

def cube_cache_files():
    def seed(name, control, rest, flip=0, change=0, forget=0):
        write("cube_cache_file", name, bytes([control]) + struct.pack("<Hh", flip, change) + bytes([forget]) + rest)

    def cubes(*entries):
        return b"".join(bytes([index, coding]) + struct.pack("<H", len(payload)) + payload
                        for index, coding, payload in entries)

    received = cubes((2, 1, b"delta" * 20), (0, 0, bytes(range(256)) * 8), (3, 3, b"jpeg12"), (1, 2, b"x"))
    seed("received", 1, received)
    seed("received-flipped", 1 | 2, received, flip=200)
    seed("received-short", 1 | 4, received, change=-40)
    seed("received-long", 1 | 4, received, change=64)
    seed("received-forgotten", 1 | 8, received, forget=0)
    seed("refused", 1, cubes((9, 1, b"beyond"), (1, 1, b""), (1, 0, b"raw too short"), (1, 6, b"coding 406+"),
                             (2, 1, b"a" * 2049)))
    # Four start blocks, then the file: a length of 0xFFFFFFFF, and a record that ends short.
    seed("file-huge-length", 0, bytes([0, 0xFF, 0xFF, 0xFF]) + b"\xff\xff\xff\xff" + bytes(28))
    seed("file-cut", 0, bytes([0, 2, 0xFF, 0xFF]) + struct.pack("<I", 20) + bytes(40))
    seed("file-empty", 0, bytes([0, 0xFF, 0xFF, 0xFF]))


# --- Cube loads: control, coding, length change, payload; seeds from the codec corpora ---

def cube_loads():
    def seed(name, control, coding, payload, change=0):
        write("cube_load", name, bytes([control, coding, change]) + payload)

    def corpus(target, name, skip):
        with open(os.path.join(CORPUS, target, name), "rb") as seed_file:
            return seed_file.read()[skip:]

    seed("grey-raw", 0, 0, bytes(range(256)) * 8)
    seed("grey-raw-short", 0, 0, bytes(range(200)))
    seed("grey-deltarice", 0, 1, corpus("deltarice_decode", "mr-one-slice", 4))
    seed("grey-deltarice-claims-more", 4, 1, corpus("deltarice_decode", "mr-one-slice", 4), change=40)
    seed("grey-jpeg12", 0, 3, corpus("jpeg12_decode", "ct-one-slice-q93", 1))
    seed("colour-jpeg8", 1, 2, corpus("jpeg8_decode", "photo-one-slice-q75", 1))
    seed("colour-jpeg8-bad-crc", 1 | 2, 2, corpus("jpeg8_decode", "photo-one-slice-q75", 1))
    seed("grey-unknown-coding", 0, 0x80, b"unknown" * 10)

# --- Bitmap fonts: BMFont binary files, version 3, five blocks ---

def bitmap_font(glyphs, kerning, unicode=True, version=3, blocks=(1, 2, 3, 4, 5), pages=1,
                chars_size=None, kerning_size=None, face=b"Seed Sans"):
    bodies = {
        1: struct.pack("<hBBHBBBBBBBB", 16, 1 if unicode else 0, 0, 100, 1, 0, 0, 0, 0, 1, 1, 0)
           + face + b"\0",
        2: struct.pack("<HHHHHBBBBB", 20, 16, 128, 64, pages, 0, 0, 0, 0, 0),
        3: b"".join(b"seed-%d.png\0" % i for i in range(pages)),
        4: b"".join(struct.pack("<IHHHHhhhBB", *glyph) for glyph in glyphs),
        5: b"".join(struct.pack("<IIh", *pair) for pair in kerning),
    }
    sizes = {4: chars_size, 5: kerning_size}
    out = b"BMF" + bytes([version])
    for kind in blocks:
        size = sizes.get(kind)
        out += bytes([kind]) + struct.pack("<i", len(bodies[kind]) if size is None else size) + bodies[kind]
    return out


def fixed_glyphs(ids, page=0):
    return [(c, (i * 9) % 120, (i * 9) // 120 * 12, 8, 11, 0, 5, 9, page, 15) for i, c in enumerate(ids)]


def bitmap_fonts():
    ascii_glyphs = fixed_glyphs(range(0x20, 0x7F))
    pairs = [(a, b, -1 - (a + b) % 3) for a in b"AVTWY" for b in b"aeoy.,"]
    full = bitmap_font(ascii_glyphs, pairs)
    write("bitmap_font", "ascii-kerning", full)
    write("bitmap_font", "windows-1252",
          bitmap_font(fixed_glyphs([0x41, 0x80, 0x81, 0x9F, 0xE9, 300]), [(0x80, 0x41, -2), (0x8D, 0x41, 1)],
                      unicode=False))
    write("bitmap_font", "two-pages",
          bitmap_font(fixed_glyphs(b"abc") + fixed_glyphs(b"xyz", page=1) + fixed_glyphs(b"q", page=7), [],
                      pages=2))
    write("bitmap_font", "chars-size-19", bitmap_font([], [(65, 66, 3)], chars_size=19))
    write("bitmap_font", "kerning-size-9", bitmap_font(fixed_glyphs(b"Ax"), [], kerning_size=9))
    write("bitmap_font", "version-4", bitmap_font(fixed_glyphs(b"A"), [], version=4))
    write("bitmap_font", "no-kerning-block", bitmap_font(fixed_glyphs(b"A"), [], blocks=(1, 2, 3, 4)))
    write("bitmap_font", "blocks-out-of-order", bitmap_font(fixed_glyphs(b"A"), [], blocks=(1, 3, 2, 4, 5)))
    for length in (3, 5, 30, 60, 200, len(full) - 5):
        write("bitmap_font", "truncated-%d" % length, full[:length])


# --- Text markup: the first byte picks the parser (0 to 3) and, with bit value 4, the editor's
# end code; the rest is the text ---

def text_markups():
    texts = {
        "markup": (2, b"{font:medium}{align:left}{color:gray}Name:{tab}{color:white-red}{tr:x}{color:main}"
                      b"  two  spaces {eol}{eop}{optional_eop}{bar}x{endbar:00ff0080}{!literal}"),
        "codes": (2, b"{spacer}{half_spacer}{quarter_spacer}{push_margin}{bullet}{space}{pop_margin}"
                     b"{optional_eol}{end_of_paragraph}{env:a}{env:missing}{tr-pop:k}{unknown}{}{multiline_end_of_text}"),
        "unclosed": (2, b"a{" * 64 + b"{color:12345678"),
        "plain-lines": (0, b"  first line \n second {eol} line\r\n"),
        "plain": (1, b"flowing\ntext {eol}"),
        "markdown": (3, b"Title\n===\nSection\n---\n  - item **bold** *white*\n\n***x* \\* <<[--|]r[-|-]c[|--]l\n"),
        "hebrew": (6, "ab \u05d0\u05d1\u05d2 12 \u05d3\u05d4 cd {tr:y}".encode()),
        "invalid-utf8": (2, b"\x80\xe9\xc3(\xf0\x28\x8c\xbc{color:\xff}\xed\xa0\x80"),
        # The first byte also sets the layout: 8 wraps at the bounds, 16 at 55 pixels, 32 shows
        # the cursor, 64 scrolls long lines, 128 draws the shadow, the top two bits align.
        "wrapped": (2 | 8 | 32, b"{font:small}aaa bbb {font:large}WWWWW{tab}c{push_margin}dd ee{eol}f{pop_margin}g"),
        "narrow-wrap": (2 | 16 | 128, b"abcdefgh WWW {spacer}x{half_tab}y{bar}zz{endbar:ff0000}{eop}{align:right}r"),
        "scrolling": (1 | 64 | 32, b"a long single line of text that is far wider than the bounds of the actor " * 3),
        "rtl-cursor": (6 | 32 | 192, "xy \u05d0\u05d1\u05d2 z\n\u05d0 12 \u05d1".encode()),
    }
    for name, (first, text) in texts.items():
        write("text_markup", name, bytes([first]) + text)


def phone_audio_frames():
    """Opus packets as the call client receives them: libopus (through ctypes) encodes a tone at
    8000 Hz, one channel, in 20 ms frames at the call's 8000 bit/s and at a higher rate, and in
    60 ms and 5 ms frames; at 48 kHz, stereo in 20, 60 and 120 ms frames and mono in 120 ms ones;
    plus an empty frame and a truncated one."""
    import ctypes
    import ctypes.util
    import math
    opus = ctypes.CDLL(ctypes.util.find_library("opus") or "libopus.so.0")
    opus.opus_encoder_create.restype = ctypes.c_void_p
    opus.opus_encoder_create.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    opus.opus_encoder_ctl.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    opus.opus_encode.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int16), ctypes.c_int,
                                 ctypes.c_char_p, ctypes.c_int]
    opus.opus_encoder_destroy.argtypes = [ctypes.c_void_p]
    set_bitrate = 4002
    for name, rate, channels, frame, bitrate, count in (
            ("20ms-8kbps", 8000, 1, 160, 8000, 3), ("20ms-24kbps", 8000, 1, 160, 24000, 1),
            ("60ms", 8000, 1, 480, 8000, 1), ("5ms", 8000, 1, 40, 16000, 1),
            ("48k-stereo-20ms", 48000, 2, 960, 64000, 1), ("48k-stereo-60ms", 48000, 2, 2880, 64000, 1),
            ("48k-stereo-120ms", 48000, 2, 5760, 64000, 1), ("48k-mono-120ms", 48000, 1, 5760, 24000, 1)):
        error = ctypes.c_int(0)
        encoder = opus.opus_encoder_create(rate, channels, 2049, ctypes.byref(error))
        opus.opus_encoder_ctl(encoder, set_bitrate, bitrate)
        for index in range(count):
            # A tone, the right channel at half the left's level so that stereo is coded as such.
            samples = (ctypes.c_int16 * (frame * channels))(
                *[int(6000 / (1 + c) * math.sin(2 * math.pi * 440 * (index * frame + i) / rate))
                  for i in range(frame) for c in range(channels)])
            packet = ctypes.create_string_buffer(4000)
            length = opus.opus_encode(encoder, samples, frame, packet, 4000)
            data = packet.raw[:length]
            write("phone_audio_frame", "%s-%d" % (name, index), data)
            if name == "20ms-8kbps" and index == 0:
                write("phone_audio_frame", "truncated", data[: len(data) // 2])
        opus.opus_encoder_destroy(encoder)
    write("phone_audio_frame", "empty", b"")


# --- Messaging sync packets as received: chunks of a control byte, 16-bit length, payload ---

SYNC_EVENT = reply_scheme(("outboxDeviceGUID", 1, 32), ("updateSenderInboxEventIndex", 1, 8),
                          ("updateReceiverInboxEventIndex", 1, 8), ("outboxEventIndex", 1, 8),
                          ("position", 1, 8), ("type", 1, 4))
SYNC_MESSAGE = reply_scheme(("messageGUID", 1, 32), ("groupGUID", 1, 32), ("senderGUID", 1, 32),
                            ("receiverGUID", 1, 32), ("createTime", 1, 8), ("postTime", 1, 8),
                            ("status", 1, 4), ("flags", 1, 4), ("attachedDatumGUID", 1, 32), ("body", -1, 1))


def sync_numbered(number):
    return struct.pack("<Q", number) + bytes(24)


def sync_chunk(kind, payload):
    return struct.pack("<BH", kind, len(payload)) + payload


def sync_pair(position, kind, sender, receiver, status, device=102, outbox=0, sender_index=-1, receiver_index=-1,
              message_kind=1, flags=0, group=0, attached=0, body=b"hello\x00"):
    """An event chunk (control 0) and its message chunk (control message_kind)."""
    message_fields = {"messageGUID": sync_numbered(1000 + position), "senderGUID": sync_numbered(sender),
                      "receiverGUID": sync_numbered(receiver), "status": struct.pack("<i", status)}
    if flags:
        message_fields["flags"] = struct.pack("<i", flags)
    if group:
        message_fields["groupGUID"] = sync_numbered(group)
    if attached:
        message_fields["attachedDatumGUID"] = sync_numbered(attached)
    return (sync_chunk(0, SYNC_EVENT.payload(0, fixed={
                "outboxDeviceGUID": sync_numbered(device), "updateSenderInboxEventIndex": struct.pack("<q", sender_index),
                "updateReceiverInboxEventIndex": struct.pack("<q", receiver_index),
                "outboxEventIndex": struct.pack("<q", outbox), "position": struct.pack("<q", position),
                "type": struct.pack("<i", kind)})) +
            sync_chunk(message_kind, SYNC_MESSAGE.payload(0, fixed=message_fields, dynamic={"body": body})))


def sync_packets():
    """Received sync packets as chunks: control byte (the packet), 16-bit length, payload."""
    ranges = reply_scheme(("startPosition", 1, 8), ("endPosition", 1, 8))

    def span(kind, start, end):
        return sync_chunk(kind, ranges.payload(0, fixed={"startPosition": struct.pack("<q", start),
                                                         "endPosition": struct.pack("<q", end)}))

    write("sync_packets", "incoming-message",
          span(2, 0, 2) + sync_pair(0, 1, 2, 1, 1) + sync_pair(1, 3, 2, 1, 2, receiver_index=0))
    write("sync_packets", "own-echo",
          sync_pair(0, 1, 1, 2, 1, device=101, outbox=0) + sync_pair(1, 2, 1, 2, 3, sender_index=0))
    write("sync_packets", "outbox-range", span(3, 1, 3) + span(3, 0, 9))
    write("sync_packets", "stale-server", sync_pair(5, 1, 2, 1, 3) + span(2, 0, 2))


def messaging_events():
    """Received events for the messaging logic: an event chunk (control 0) and its message (1)."""
    write("messaging_events", "message-then-read",
          sync_pair(0, 1, 2, 1, 1) + sync_pair(1, 1, 2, 1, 3, body=b"read already\x00"))
    write("messaging_events", "group-and-unknown",
          sync_pair(0, 1, 4, 0, 2, group=3) + sync_pair(1, 1, 5, 1, 1, flags=0x01) + sync_pair(2, 1, 6, 0, 1, group=7))
    write("messaging_events", "announcements",
          sync_pair(0, 1, 2, 1, 1, flags=0x06, attached=900) + sync_pair(1, 1, 2, 1, 1, flags=0x04) +
          sync_pair(2, 1, 2, 1, 3, flags=0x04, attached=901))
    write("messaging_events", "attachments-and-calls",
          sync_pair(0, 1, 2, 1, 1, flags=0x20, attached=902) + sync_pair(1, 1, 2, 1, 1, flags=0x08, attached=903) +
          sync_pair(2, 1, 2, 1, 1, flags=0x100) + sync_pair(3, 1, 2, 1, 1, flags=0x02, attached=904))


def pellix_options():
    """The server's options as the options store sends them: text keys, each followed by an
    integer of any width or a text value."""
    write("pellix_options", "empty", b"")
    write("pellix_options", "lock-times",
          text(b"inactivity_lock_time") + integer(604800) + text(b"background_mode_lock_time") + integer(300) +
          text(b"inactivity_lock_time_without_passcode") + integer(-5) +
          text(b"background_mode_lock_time_without_passcode") + integer(290))
    write("pellix_options", "switches-and-name",
          text(b"disable_messaging") + integer(0) + text(b"enable_phone_call") + integer(1) +
          text(b"qr_charset") + integer(8) + text(b"user_displayname") + text("Dr. M\u00fcller".encode()))
    write("pellix_options", "mistyped-values",
          text(b"k") + real(1.5) + text(b"k") + buffer(b"ab") + text(b"k") + integer(1 << 40) +
          text(b"user_displayname") + integer(3) + text(b"user_displayname") + text(b"late"))
    write("pellix_options", "integer-key", integer(3) + integer(4) + text(b"k") + integer(8))
    write("pellix_options", "short-pair", text(b"k") + b"\x01\x05")  # a 64-bit value cut short


def pellix_launch_url():
    """Launch URLs as another application opens the client with them: the sign-in forms, the PIN
    form, and the refused ones."""
    urls = {
        "emrv1-long-keys": "pellix://host.example/emrv1?username=olga&pw=Geheim-1&patientid=0012345&"
                           "studyid=ST-77&studyuid=1.2.3,4.5.6&seriesid=SE-9&seriesuid=9.8.7",
        "emrv1-short-keys": "pellix://host.example:32000/emrv1?u=olga&p=Geheim-1&pid=0012345&stid=ST-77&"
                            "sid=a,b,c&seid=SE-9&seuid=9.8.7",
        "emrv1-no-password": "pellix://host.example/emrv1?U=olga&PID=00%312+3",
        "emrv1-other-server": "pellix://other.example:4000/emrv1?u=olga&p=Geheim-1",
        "emrv1-bad-port": "pellix://host.example:65536/emrv1?u=olga&p=Geheim-1",
        "emrv1-no-host": "pellix:///emrv1?u=olga&p=Geheim-1",
        "emrv1-sub-path": "pellix://host.example/emrv1/x?u=olga",
        "pin-pending": "pellix://x/pin?login=6f6c6761&pin=31323334",
        "pin-odd-hex": "pellix://x/pin?login=6f6c676&pin=31323334",
        "pin-zero-byte": "pellix://x/pin?LOGIN=6f6c676100&PIN=31",
        # A refused value that is also a word of the warning it causes.
        "pin-word-of-warning": "pellix://x/pin?login=malformed&pin=31",
        "undecodable": "not a uri \x01",
    }
    for name, url in urls.items():
        write("pellix_launch_url", name, url.encode())


def pellix_calibration():
    """A stored display calibration: a flag byte (1 ambience, 2 samples), the ambience item's
    length, the ambience item, then the sample list of float elements."""
    def entry(flags, ambience, samples):
        return bytes([flags, len(ambience)]) + ambience + samples
    def floats(*values):
        return b"".join(real(v) for v in values)
    curve = floats(0.0, 0.22, 0.5, 36.69, 1.0, 343.03)
    write("pellix_calibration", "whole", entry(3, real(0.03), curve))
    write("pellix_calibration", "odd-count", entry(3, real(0.1), curve + real(0.7)))
    write("pellix_calibration", "no-ambience", entry(2, b"", curve))
    write("pellix_calibration", "mistyped-ambience", entry(3, text(b"0.03"), curve))
    write("pellix_calibration", "mistyped-sample", entry(3, real(0.03), floats(0.0, 1.0) + integer(5)))
    write("pellix_calibration", "falling", entry(3, real(0.03), floats(0.0, 9.0, 1.0, 1.0)))
    write("pellix_calibration", "level-outside", entry(3, real(0.03), floats(0.0, 1.0, 2.0, 9.0)))
    write("pellix_calibration", "no-samples", entry(1, real(0.03), b""))


# --- Barcode frames: two bytes of side (1 + value % 512), then the luma plane, repeated ---

def palette_png_grey(path):
    """The grey rows of one of the barcode fixtures: a non-interlaced palette PNG of 1 to 8 bits."""
    with open(path, "rb") as f:
        data = f.read()
    position, idat, palette = 8, b"", []
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert colour == 3 and depth <= 8
        elif kind == b"PLTE":
            palette = [(body[i] * 299 + body[i + 1] * 587 + body[i + 2] * 114) // 1000 for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        position += 12 + length
    raw = zlib.decompress(idat)
    stride = (width * depth + 7) // 8
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 1] if i else 0
            up, corner = previous[i], previous[i - 1] if i else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
        per_byte = 8 // depth
        indexes = [(line[x // per_byte] >> (8 - depth * (x % per_byte + 1))) & ((1 << depth) - 1) for x in range(width)]
        rows.append([palette[i] for i in indexes])
    return rows


def barcode_frames():
    folder = os.path.join(REPO, "Tests", "data", "barcodes")
    for name in sorted(os.listdir(folder)):
        rows = palette_png_grey(os.path.join(folder, name))
        # Wide codes are seeded at half size, keeping the seeds small enough to mutate quickly.
        while max(len(rows), len(rows[0])) > 256:
            rows = [[(r[2 * x] + r[2 * x + 1] + n[2 * x] + n[2 * x + 1]) // 4 for x in range(len(r) // 2)]
                    for r, n in zip(rows[0::2], rows[1::2])]
        side = max(len(rows), len(rows[0]))
        top, left = (side - len(rows)) // 2, (side - len(rows[0])) // 2
        plane = bytearray([255]) * (side * side)
        for y, row in enumerate(rows):
            plane[(top + y) * side + left:(top + y) * side + left + len(row)] = bytes(row)
        write("barcode_frame", name.replace(".png", ""), struct.pack("<H", side - 1) + bytes(plane))
    write("barcode_frame", "blank-1", struct.pack("<H", 0))
    write("barcode_frame", "stripes-512", struct.pack("<H", 511) + bytes([0, 0, 255, 255]))


if __name__ == "__main__":
    items()
    packets()
    ini_files()
    repository_records()
    datum_records(repository_extensions())
    dicom_values()
    service_replies()
    framed_files()
    cube_cache_files()
    cube_loads()
    png_files()
    link_streams()
    link_frames()
    bitmap_fonts()
    text_markups()
    phone_audio_frames()
    sync_packets()
    messaging_events()
    pellix_options()
    pellix_launch_url()
    pellix_calibration()
    barcode_frames()
