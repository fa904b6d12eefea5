#!/usr/bin/env python3
"""Reads the resources of a Windows executable back and compares them with what the window needs.

    check_resources.py [--class-names] EXE...

The resource compiler decides some bytes on its own (default styles, how a dialog font or a control
class is written, the width of a control id), so the script is not proof enough: this reads what the
.exe holds. Exit status 0 when every check passes; otherwise every difference is listed.

--class-names accepts a predefined control class written by name instead of by ordinal: llvm-rc, the
stand-in for rc.exe here, keeps the names (the dialog manager takes either).
"""

import struct
import sys
import xml.etree.ElementTree as ElementTree

# Resource types.
RT_BITMAP, RT_ICON, RT_MENU, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 2, 3, 4, 5, 6, 14, 16, 24

# Window, dialog and control styles, with the values Windows gives them.
WS_POPUP, WS_CHILD, WS_VISIBLE = 0x80000000, 0x40000000, 0x10000000
WS_CAPTION, WS_BORDER, WS_VSCROLL, WS_SYSMENU = 0x00C00000, 0x00800000, 0x00200000, 0x00080000
WS_MINIMIZEBOX, WS_GROUP, WS_TABSTOP = 0x00020000, 0x00020000, 0x00010000
DS_SETFONT, DS_MODALFRAME = 0x40, 0x80
WS_EX_TRANSPARENT, WS_EX_CLIENTEDGE, WS_EX_APPWINDOW = 0x20, 0x200, 0x40000
SS_LEFT, SS_ICON, SS_LEFTNOWORDWRAP, SS_ETCHEDVERT, SS_NOPREFIX, SS_SUNKEN = 0x0, 0x3, 0xC, 0x11, 0x80, 0x1000
BS_PUSHBUTTON, BS_DEFPUSHBUTTON, BS_GROUPBOX, BS_BITMAP, BS_MULTILINE = 0x0, 0x1, 0x7, 0x80, 0x2000
LBS_NOTIFY, LBS_NOINTEGRALHEIGHT = 0x1, 0x100
LVS_REPORT, LVS_SINGLESEL, LVS_SHOWSELALWAYS, LVS_NOSORTHEADER = 0x1, 0x4, 0x8, 0x8000
ES_MULTILINE, ES_AUTOVSCROLL, ES_AUTOHSCROLL, ES_READONLY = 0x4, 0x40, 0x80, 0x800

# Predefined control classes, as the template's ordinals.
BUTTON, EDIT, STATIC, LISTBOX = 0x80, 0x81, 0x82, 0x83
CLASS_ORDINALS = {"button": BUTTON, "edit": 0x81, "static": STATIC, "listbox": LISTBOX, "scrollbar": 0x84,
                  "combobox": 0x85}  # fmt: skip

CHILD = WS_CHILD | WS_VISIBLE
IMAGE_BUTTON = CHILD | BS_PUSHBUTTON | BS_BITMAP | BS_MULTILINE | WS_TABSTOP
SUNKEN_VALUE = CHILD | SS_LEFT | SS_SUNKEN | WS_GROUP


class Control:
    def __init__(self, cls, id, text, x, y, cx, cy, style, exstyle=0):
        self.fields = dict(cls=cls, id=id, text=text, x=x, y=y, cx=cx, cy=cy, style=style, exstyle=exstyle,
                           help_id=0)  # fmt: skip


class Dialog:
    def __init__(self, style, exstyle, rect, caption, font, controls):
        x, y, cx, cy = rect
        self.fields = dict(style=style, exstyle=exstyle, x=x, y=y, cx=cx, cy=cy, caption=caption, menu="",
                           cls="", font=font, help_id=0)  # fmt: skip
        self.controls = controls


ABOUT_BOX = Dialog(
    DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, (0, 0, 177, 62), "About",
    ("arial", 9, 0, 0, 1),
    [
        Control(STATIC, -1, 128, 24, 13, 20, 20, CHILD | SS_ICON),
        Control(STATIC, -1, "Ulvarin Pellory Version 1.3", 49, 11, 114, 8,
                CHILD | SS_LEFT | SS_NOPREFIX | WS_GROUP),
        Control(STATIC, -1, "Copyright (C) 2026", 49, 22, 100, 8, CHILD | SS_LEFT | WS_GROUP),
        Control(BUTTON, 1, "OK", 64, 40, 50, 14, CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP,
                WS_EX_CLIENTEDGE),
    ],
)  # fmt: skip

MAIN_WINDOW = Dialog(
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
    WS_EX_APPWINDOW, (0, 0, 343, 256), "Ulvarin Pellory", ("arial", 9, 400, 0, 1),
    [
        Control(BUTTON, -1, "", 73, 40, 79, 100, CHILD | BS_GROUPBOX),
        Control(STATIC, -1, "Device List", 81, 49, 40, 10, CHILD | SS_LEFT | WS_GROUP),
        Control(LISTBOX, 1001, "", 79, 60, 64, 74,
                CHILD | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                WS_EX_TRANSPARENT),
        Control(STATIC, -1, "", 67, 44, 1, 205, CHILD | SS_ETCHEDVERT | SS_SUNKEN),
        Control("SysListView32", 1081, "List1", 79, 158, 249, 66,
                CHILD | WS_BORDER | WS_TABSTOP | LVS_REPORT),
        Control(BUTTON, -1, "", 155, 40, 180, 100, CHILD | BS_GROUPBOX),
        Control(STATIC, -1, "Basic Infomation", 163, 49, 55, 10, CHILD | SS_LEFT | WS_GROUP,
                WS_EX_TRANSPARENT),
        Control(STATIC, -1, "Firmware Version:", 163, 67, 60, 10, CHILD | SS_LEFT | WS_GROUP),
        Control(STATIC, -1, "Description:", 163, 81, 60, 10, CHILD | SS_LEFT | WS_GROUP),
        Control(STATIC, -1, "MAC Address:", 163, 95, 60, 10, CHILD | SS_LEFT | WS_GROUP),
        Control(STATIC, -1, "IP Address:", 163, 109, 60, 10, CHILD | SS_LEFT | WS_GROUP),
        Control(STATIC, -1, "Protocol:", 163, 122, 60, 10, CHILD | SS_LEFT | WS_GROUP, WS_EX_TRANSPARENT),
        Control(STATIC, 1016, "", 230, 66, 95, 10, SUNKEN_VALUE),
        Control(STATIC, 1018, "", 230, 80, 95, 10, CHILD | SS_LEFTNOWORDWRAP | SS_SUNKEN | WS_GROUP),
        Control(STATIC, 1020, "", 230, 95, 95, 10, SUNKEN_VALUE),
        Control(STATIC, 1017, "", 230, 109, 95, 10, SUNKEN_VALUE),
        Control(STATIC, 1043, "", 230, 123, 95, 10, SUNKEN_VALUE),
        Control(STATIC, -1, "Disk Infomation", 83, 147, 52, 9, CHILD | SS_LEFT | WS_GROUP, WS_EX_TRANSPARENT),
        Control(BUTTON, -1, "", 73, 139, 262, 92, CHILD | BS_GROUPBOX),
        Control(BUTTON, 1005, "Search Device", 7, 45, 55, 48, IMAGE_BUTTON, WS_EX_TRANSPARENT),
        Control(BUTTON, 1006, "Device Setting", 7, 103, 55, 48, IMAGE_BUTTON, WS_EX_TRANSPARENT),
        Control(BUTTON, 1080, "File Explorer", 7, 160, 55, 48, IMAGE_BUTTON),
        Control(BUTTON, 1007, "Setup Wizard", 7, 6, 55, 48, IMAGE_BUTTON & ~WS_VISIBLE),
        Control(BUTTON, 1008, "About", 230, 234, 50, 15, IMAGE_BUTTON),
        Control(BUTTON, 1011, "Quit", 285, 234, 50, 15, IMAGE_BUTTON),
    ],
)  # fmt: skip

WAKE_DIALOG = Dialog(
    DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, (0, 0, 300, 150), "Wake a Device",
    ("arial", 9, 400, 0, 1),
    [
        Control(STATIC, -1, "Remembered devices that the last search did not find:", 7, 7, 286, 9,
                CHILD | SS_LEFT),
        Control("SysListView32", 1150, "", 7, 18, 286, 78,
                CHILD | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP),
        Control(STATIC, 1151, "", 7, 101, 286, 26, CHILD | SS_LEFT | SS_NOPREFIX),
        Control(BUTTON, 1152, "&Wake", 189, 130, 50, 14, CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP),
        Control(BUTTON, 2, "Close", 243, 130, 50, 14, CHILD | BS_PUSHBUTTON | WS_TABSTOP),
    ],
)  # fmt: skip

SEARCH_SETTINGS = Dialog(
    DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, (0, 0, 300, 232), "Search Settings",
    ("arial", 9, 400, 0, 1),
    [
        Control(STATIC, -1, "Interfaces of this PC. Check up to four: they take slots 1 to 4, in this order. "
                "None checked: the first five rows are searched.", 7, 7, 286, 18, CHILD | SS_LEFT),
        Control("SysListView32", 1100, "", 7, 27, 286, 82,
                CHILD | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER
                | WS_TABSTOP),
        Control(STATIC, -1, "Targets, asked directly: an IPv4 address, or a block from /20 to /32.",
                7, 115, 286, 9, CHILD | SS_LEFT),
        Control(LISTBOX, 1101, "", 7, 126, 200, 62,
                CHILD | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP),
        Control(EDIT, 1102, "", 213, 126, 80, 13, CHILD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
        Control(BUTTON, 1103, "&Add", 213, 143, 80, 14, CHILD | BS_PUSHBUTTON | WS_TABSTOP),
        Control(BUTTON, 1104, "&Remove", 213, 161, 80, 14, CHILD | BS_PUSHBUTTON | WS_TABSTOP),
        Control(STATIC, -1, "OK saves the settings for this window and the command line, and searches again.",
                7, 194, 286, 9, CHILD | SS_LEFT),
        Control(BUTTON, 1, "OK", 187, 211, 50, 14, CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP),
        Control(BUTTON, 2, "Cancel", 243, 211, 50, 14, CHILD | BS_PUSHBUTTON | WS_TABSTOP),
    ],
)  # fmt: skip

SEARCH_REPORT = Dialog(
    DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, (0, 0, 340, 226), "Search Report",
    ("arial", 9, 400, 0, 1),
    [
        Control(EDIT, 1110, "", 7, 7, 326, 192,
                CHILD | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP),
        Control(BUTTON, 1, "Close", 283, 205, 50, 14, CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP),
    ],
)  # fmt: skip

DIALOGS = {100: ABOUT_BOX, 102: MAIN_WINDOW, 200: SEARCH_SETTINGS, 201: SEARCH_REPORT, 250: WAKE_DIALOG}
MENUS = {252}  # the device menu
STRINGS = {101: "About Kestrin (&A)", 103: "Socket init failed", 202: "Search Settings...", 203: "Search Report...",
           204: "No device found. Search Report in the window menu (Alt+Space) says why.",
           251: "Wake a Device..."}
ICON_ID = 128
ICON_IMAGES = [(16, 4), (16, 8), (32, 4), (32, 8)]  # (size, bits per pixel), in the icon's order
BITMAPS = {145: (780, 600)} | {n: (100, 90) for n in (147, 148, 149, 152, 154, 155, 156, 157)} | {
    158: (90, 25), 159: (90, 25)}  # fmt: skip
# Each face drawn again for high DPI: at 150 % as 260-269 and at 200 % as 270-279, in this order.
SCALED_FACES = [147, 148, 149, 152, 154, 155, 156, 157, 158, 159]
for first_id, scale in ((260, 1.5), (270, 2)):
    for offset, face in enumerate(SCALED_FACES):
        BITMAPS[first_id + offset] = tuple(int(round(side * scale)) for side in BITMAPS[face])
# Each inactive face is its active face washed out: a darker tile, the picture and caption faint.
FACE_TWINS = {154: 147, 155: 148, 156: 149, 157: 152} | {264: 260, 265: 261, 266: 262, 267: 263} | {
    274: 270, 275: 271, 276: 272, 277: 273}  # fmt: skip
VERSION = (1, 2, 0, 0)
VERSION_TABLES = ["000004b0", "080404b0"]
VERSION_NAMES = ["FileDescription", "InternalName", "ProductName", "OriginalFilename", "LegalCopyright"]
PRODUCT_NAME = "Ulvarin Pellory"


class Malformed(Exception):
    pass


class Reader:
    """Bounds-checked little-endian reads from one block of bytes."""

    def __init__(self, data, pos=0, end=None):
        self.data, self.pos, self.end = data, pos, len(data) if end is None else end

    def take(self, count):
        if count < 0 or count > self.end - self.pos:
            raise Malformed(f"{count} bytes wanted at {self.pos}, the block ends at {self.end}")
        chunk = self.data[self.pos : self.pos + count]
        self.pos += count
        return chunk

    def unpack(self, fmt):
        values = struct.unpack("<" + fmt, self.take(struct.calcsize("<" + fmt)))
        return values if len(values) > 1 else values[0]

    def align(self, base=0):
        self.pos = min(self.end, base + ((self.pos - base + 3) & ~3))

    def text(self):
        """A zero-terminated UTF-16 string."""
        units = []
        while (unit := self.unpack("H")) != 0:
            units.append(unit)
        return struct.pack(f"<{len(units)}H", *units).decode("utf-16-le", errors="replace")

    def name_or_ordinal(self):
        first = self.unpack("H")
        if first == 0:
            return ""
        if first == 0xFFFF:
            return self.unpack("H")
        self.pos -= 2
        return self.text()


# ----------------------------------------------------------------------------------------------------
# The PE file's resource tree: {(type, name): [(language, bytes), ...]}.


def read_resources(data):
    r = Reader(data, 0x3C)
    pe = r.unpack("I")
    r.pos = pe
    if r.take(4) != b"PE\0\0":
        raise Malformed("no PE signature")
    _machine, sections, _time, _symbols, _count, optional_size, _flags = r.unpack("HHIIIHH")
    optional = r.pos
    magic = r.unpack("H")
    directories = optional + {0x10B: 96, 0x20B: 112}.get(magic, 0)
    if directories == optional:
        raise Malformed(f"unknown optional header {magic:#x}")
    r.pos = directories - 4
    if r.unpack("I") <= 2:
        return {}
    r.pos = directories + 2 * 8
    resource_rva, _size = r.unpack("II")
    r.pos = optional + optional_size
    table = [r.unpack("8sIIII")[1:5] for _ in range(sections)]  # size, rva, raw size, raw offset

    def offset_of(rva, length=0):
        for virtual_size, virtual_address, raw_size, raw_offset in table:
            mapped = min(max(virtual_size, 1), raw_size)
            if virtual_address <= rva and rva + length <= virtual_address + mapped:
                offset = raw_offset + rva - virtual_address
                if offset + length > len(data):
                    raise Malformed(f"RVA {rva:#x}+{length} lies beyond the end of the file")
                return offset
        raise Malformed(f"RVA {rva:#x}+{length} lies in no section's file data")

    if resource_rva == 0:
        return {}
    root = offset_of(resource_rva)

    def entries(directory):
        d = Reader(data, root + directory)
        d.take(12)
        named, numbered = d.unpack("HH")
        for _ in range(named + numbered):
            name, target = d.unpack("II")
            if name & 0x80000000:
                s = Reader(data, root + (name & 0x7FFFFFFF))
                name = s.take(s.unpack("H") * 2).decode("utf-16-le", errors="replace")
            yield name, target

    resources = {}
    for type_id, type_dir in entries(0):
        for name, name_dir in entries(type_dir & 0x7FFFFFFF):
            for language, leaf in entries(name_dir & 0x7FFFFFFF):
                if leaf & 0x80000000:
                    raise Malformed(f"resource {type_id}/{name} has a fourth directory level")
                rva, size = Reader(data, root + leaf).unpack("II")
                start = offset_of(rva, size)
                resources.setdefault((type_id, name), []).append((language, data[start : start + size]))
    return resources


# ----------------------------------------------------------------------------------------------------
# Decoders of the resource formats.


def decode_dialog(blob):
    r = Reader(blob)
    version, signature = r.unpack("HH")
    if (version, signature) != (1, 0xFFFF):
        raise Malformed("not an extended dialog template")
    help_id, exstyle, style, count, x, y, cx, cy = r.unpack("IIIHhhhh")
    frame = dict(style=style, exstyle=exstyle, x=x, y=y, cx=cx, cy=cy, help_id=help_id)
    frame["menu"] = r.name_or_ordinal()
    frame["cls"] = r.name_or_ordinal()
    frame["caption"] = r.text()
    frame["font"] = None
    if style & DS_SETFONT:
        points, weight, italic, charset = r.unpack("HHBB")
        frame["font"] = (r.text(), points, weight, italic, charset)
    controls = []
    for _ in range(count):
        r.align()
        help_id, exstyle, style, x, y, cx, cy, control_id = r.unpack("IIIhhhhi")
        cls = r.name_or_ordinal()
        text = r.name_or_ordinal()
        r.take(r.unpack("H"))
        controls.append(dict(cls=cls, id=control_id, text=text, x=x, y=y, cx=cx, cy=cy, style=style,
                             exstyle=exstyle, help_id=help_id))  # fmt: skip
    return frame, controls


def decode_string_block(block_id, blob):
    r = Reader(blob)
    strings = {}
    for index in range(16):
        length = r.unpack("H")
        if length:
            strings[(block_id - 1) * 16 + index] = r.take(length * 2).decode("utf-16-le", errors="replace")
    return strings


def decode_bitmap_info(blob):
    """BITMAPINFOHEADER: (width, height, planes, bits per pixel, compression)."""
    size, width, height, planes, bits, compression = Reader(blob).unpack("IiiHHI")
    if size < 40:
        raise Malformed(f"bitmap header of {size} bytes")
    return width, height, planes, bits, compression


def brightness_and_contrast(blob):
    """Mean and standard deviation of the luminance of a 24-bit DIB's pixels."""
    width, height = decode_bitmap_info(blob)[:2]
    stride = (width * 3 + 3) & ~3
    pixels = blob[struct.unpack_from("<I", blob)[0] :]
    values = []
    for row in range(abs(height)):
        line = pixels[row * stride : row * stride + width * 3]
        for i in range(0, len(line) - 2, 3):
            values.append(0.114 * line[i] + 0.587 * line[i + 1] + 0.299 * line[i + 2])
    mean = sum(values) / max(len(values), 1)
    deviation = (sum((v - mean) ** 2 for v in values) / max(len(values), 1)) ** 0.5
    return mean, deviation


def decode_version(blob):
    """VS_VERSIONINFO as nested (key, value, children) nodes."""

    def node(r):
        start = r.pos
        length, value_length, kind = r.unpack("HHH")
        if length < 6 or length > r.end - start:
            raise Malformed(f"version node of {length} bytes at {start}")
        inner = Reader(r.data, r.pos, start + length)
        key = inner.text()
        inner.align()
        if kind == 1:  # text: its length counts characters (or, from some compilers, bytes)
            value = Reader(r.data, inner.pos, start + length).text() if value_length else ""
            inner.pos = min(inner.end, inner.pos + value_length * 2)
        else:
            value = inner.take(min(value_length, inner.end - inner.pos))
        inner.align()
        children = []
        while inner.end - inner.pos >= 6:
            children.append(node(inner))
            inner.align()
        r.pos = start + length
        return key, value, children

    return node(Reader(blob))


# ----------------------------------------------------------------------------------------------------
# The checks.


class Checker:
    def __init__(self, path, class_names=False):
        self.path = path
        self.class_names = class_names
        self.failures = []
        self.count = 0

    def expect(self, what, actual, expected):
        self.count += 1
        if actual != expected:
            shown = [f"{v:#x}" if isinstance(v, int) and what.endswith("style") else repr(v)
                     for v in (actual, expected)]  # fmt: skip
            self.failures.append(f"{what}: {shown[0]}, expected {shown[1]}")

    def one(self, resources, type_id, name):
        """The one copy of a resource: two languages of one id would make the loader pick one."""
        copies = resources.get((type_id, name), [])
        self.expect(f"copies of resource {type_id}/{name}", len(copies), 1)
        return copies[0][1] if copies else None

    def run(self, resources):
        self.check_inventory(resources)
        for dialog_id, expected in DIALOGS.items():
            self.check_dialog(dialog_id, self.one(resources, RT_DIALOG, dialog_id), expected)
        self.check_strings(resources)
        self.check_icon(resources)
        for bitmap_id, size in BITMAPS.items():
            blob = self.one(resources, RT_BITMAP, bitmap_id)
            if blob is not None:
                width, height, planes, bits, compression = decode_bitmap_info(blob)
                self.expect(f"bitmap {bitmap_id} size", (width, height), size)
                self.expect(f"bitmap {bitmap_id} format (planes, bits, compression)",
                            (planes, bits, compression), (1, 24, 0))  # fmt: skip
                stride = (width * 3 + 3) & ~3
                self.expect(f"bitmap {bitmap_id} holds its pixels",
                            len(blob) >= 40 + stride * abs(height), True)  # fmt: skip
        for inactive, active in FACE_TWINS.items():
            self.check_washed_out(resources, inactive, active)
        self.check_version(self.one(resources, RT_VERSION, 1))
        self.check_manifest(self.one(resources, RT_MANIFEST, 1))

    def check_inventory(self, resources):
        # Nothing beyond the window's resources: a stray second manifest or string would change what
        # Windows loads.
        expected = {(RT_DIALOG, n) for n in DIALOGS} | {(RT_BITMAP, n) for n in BITMAPS}
        expected |= {(RT_MENU, n) for n in MENUS}
        expected |= {(RT_GROUP_ICON, ICON_ID), (RT_VERSION, 1), (RT_MANIFEST, 1)}
        expected |= {(RT_STRING, n // 16 + 1) for n in STRINGS}
        actual = {key for key in resources if key[0] != RT_ICON}
        self.expect("resources present", sorted(actual, key=str), sorted(expected, key=str))

    def check_dialog(self, dialog_id, blob, expected):
        if blob is None:
            return
        frame, controls = decode_dialog(blob)
        for field, value in expected.fields.items():
            self.expect(f"dialog {dialog_id} {field}", frame[field], value)
        self.expect(f"dialog {dialog_id} control count", len(controls), len(expected.controls))
        for index, (actual, wanted) in enumerate(zip(controls, expected.controls)):
            control_id, text = wanted.fields["id"], wanted.fields["text"]
            label = f"dialog {dialog_id} control #{index + 1} ({control_id}, {text!r})"
            for field, value in wanted.fields.items():
                found = actual[field]
                if field == "cls" and isinstance(found, str):
                    # Window class names are matched without regard to case (windres upper-cases them).
                    found = found.casefold()
                    if self.class_names:
                        found = CLASS_ORDINALS.get(found, found)
                    value = value.casefold() if isinstance(value, str) else value
                self.expect(f"{label} {field}", found, value)

    def check_strings(self, resources):
        strings = {}
        for (type_id, block_id), copies in resources.items():
            if type_id == RT_STRING:
                for _language, blob in copies:
                    strings |= decode_string_block(block_id, blob)
        self.expect("string table", strings, STRINGS)

    def check_icon(self, resources):
        group = self.one(resources, RT_GROUP_ICON, ICON_ID)
        if group is None:
            return
        r = Reader(group)
        reserved, kind, count = r.unpack("HHH")
        self.expect(f"icon {ICON_ID} header (reserved, type)", (reserved, kind), (0, 1))
        images = []
        for _ in range(count):
            width, height, colours, _reserved, planes, bits, size, image_id = r.unpack("BBBBHHIH")
            label = f"icon {ICON_ID} image {image_id}"
            blob = self.one(resources, RT_ICON, image_id)
            if blob is None:
                continue
            self.expect(f"{label} size in the group", len(blob), size)
            dib_width, dib_height, dib_planes, dib_bits, compression = decode_bitmap_info(blob)
            # The DIB's height covers the colour image and the mask below it.
            self.expect(f"{label} DIB", (dib_width, dib_height, dib_planes, compression),
                        (width, 2 * height, 1, 0))  # fmt: skip
            self.expect(f"{label} group entry (planes, bits, colours)", (planes, bits, colours),
                        (1, dib_bits, (1 << dib_bits) % 256))  # fmt: skip
            images.append((width, dib_bits) if width == height else (width, height, dib_bits))
        self.expect(f"icon {ICON_ID} images (size, bits per pixel)", images, ICON_IMAGES)

    def check_washed_out(self, resources, inactive, active):
        looks = {}
        for bitmap_id in (inactive, active):
            blob = resources.get((RT_BITMAP, bitmap_id), [(0, b"")])[0][1]
            if len(blob) < 40 or decode_bitmap_info(blob)[3] != 24:
                return  # reported by the bitmap checks
            looks[bitmap_id] = brightness_and_contrast(blob)
        (dim, flat), (bright, lively) = looks[inactive], looks[active]
        self.expect(f"bitmap {inactive} darker than {active}", dim < bright, True)
        self.expect(f"bitmap {inactive} at most half the contrast of {active}", flat <= lively / 2, True)

    def check_version(self, blob):
        if blob is None:
            return
        key, fixed, children = decode_version(blob)
        self.expect("version block key", key, "VS_VERSION_INFO")
        if len(fixed) < 52:
            self.expect("version block fixed part length", len(fixed), 52)
            return
        f = struct.unpack("<13I", fixed[:52])
        self.expect("version signature", f[0], 0xFEEF04BD)
        version = ((f[2] >> 16), f[2] & 0xFFFF, f[3] >> 16, f[3] & 0xFFFF)
        product = ((f[4] >> 16), f[4] & 0xFFFF, f[5] >> 16, f[5] & 0xFFFF)
        self.expect("file version", version, VERSION)
        self.expect("product version", product, VERSION)
        self.expect("flags mask, flags, OS, type, subtype", f[6:11], (0x3F, 0, 0x4, 0x1, 0))
        blocks = {k: kids for k, _v, kids in children}
        tables = {key: {name: value for name, value, _ in strings}
                  for key, _value, strings in blocks.get("StringFileInfo", [])}  # fmt: skip
        self.expect("version string tables", sorted(tables), VERSION_TABLES)
        for table_key in VERSION_TABLES:
            values = tables.get(table_key, {})
            version_text = f"{VERSION[0]}, {VERSION[1]}"
            self.expect(f"{table_key} FileVersion", values.get("FileVersion"), version_text)
            self.expect(f"{table_key} ProductVersion", values.get("ProductVersion"), version_text)
            self.expect(f"{table_key} ProductName", values.get("ProductName"), PRODUCT_NAME)
            for name in VERSION_NAMES:
                self.expect(f"{table_key} {name} present", bool(values.get(name)), True)
        translations = [value for name, value, _ in blocks.get("VarFileInfo", []) if name == "Translation"]
        self.expect("Translation", translations, [struct.pack("<HH", 0x0804, 1200)])

    def check_manifest(self, blob):
        if blob is None:
            return
        try:
            root = ElementTree.fromstring(blob)
        except ElementTree.ParseError as error:
            self.expect("manifest is XML", str(error), "")
            return
        local = lambda element: element.tag.rsplit("}", 1)[-1]
        levels = [e.attrib for e in root.iter() if local(e) == "requestedExecutionLevel"]
        self.expect("manifest execution level", levels, [{"level": "asInvoker", "uiAccess": "false"}])
        dpi = [(e.text or "").strip() for e in root.iter() if local(e) == "dpiAware"]
        self.expect("manifest dpiAware", dpi, ["true"])
        dependencies = [e.attrib.get("name") for e in root.iter() if local(e) == "assemblyIdentity"
                        and e.attrib.get("name") != root.attrib.get("name")]  # fmt: skip
        self.expect("manifest dependencies", [local(e) for e in root.iter() if local(e) == "dependency"], [])
        self.expect("manifest common-controls identities",
                    [n for n in dependencies if n and "common-controls" in n.lower()], [])  # fmt: skip


def check(path, class_names=False):
    checker = Checker(path, class_names)
    try:
        with open(path, "rb") as f:
            resources = read_resources(f.read())
        checker.run(resources)
    except (Malformed, OSError) as error:
        checker.failures.append(f"unreadable: {error}")
    for failure in checker.failures:
        print(f"{path}: {failure}")
    print(f"{path}: {checker.count - len(checker.failures)} of {checker.count} checks passed")
    return not checker.failures


def main():
    arguments = sys.argv[1:]
    class_names = "--class-names" in arguments
    paths = [a for a in arguments if a != "--class-names"]
    if not paths:
        sys.exit(__doc__)
    results = [check(path, class_names) for path in paths]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
