#!/usr/bin/env python3
"""Prints the working folder and the target of a Windows shortcut (.lnk), one a line.

    shortcut_fields.py SHORTCUT.lnk
"""
import struct, sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 20)[0]
pos = 76
if flags & 0x1:  # item ID list
    pos += 2 + struct.unpack_from("<H", data, pos)[0]
target = ""
if flags & 0x2:  # link info, holding the target's local path
    size, header, info_flags, _, base = struct.unpack_from("<5I", data, pos)
    if info_flags & 0x1:
        end = data.index(b"\0", pos + base)
        target = data[pos + base:end].decode("latin-1")
    pos += size
strings = {}
for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "args"), (0x40, "icon")):
    if flags & bit:
        count = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        width = 2 if flags & 0x80 else 1
        raw = data[pos:pos + count * width]
        strings[name] = raw.decode("utf-16-le" if width == 2 else "latin-1")
        pos += count * width
print(strings.get("workdir", ""))
print(target)
