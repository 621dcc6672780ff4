#!/usr/bin/env python3
"""The yardstick for the program's speed: a straightforward decoder of the same behaviour in
Python. Reads MODULE (the program finds apisetschema.dll itself; this is given its path), decodes
the API set namespace of its .apiset section in the layout of Windows 7 and 8, resolving aliases
by running the queue, or, when that fails on a first field of 6, in the layout of Windows 10 and
11 (every name with its first value's host, empty without values), and writes
"name => host" lines in code-unit order of the names with CR LF, one write per line. Status 1
when the module does not decode, 3 when a code unit above 0xFF or a write error stops the
report, 0 otherwise.
  apiset_table.py MODULE"""

import os
import sys
from collections import deque


class Malformed(Exception):
    pass


def u16(image, position):
    if position + 2 > len(image):
        raise Malformed()
    return int.from_bytes(image[position:position + 2], "little")


def u32(image, position):
    if position + 4 > len(image):
        raise Malformed()
    return int.from_bytes(image[position:position + 4], "little")


def find_section(image, name):
    lfanew = u32(image, 60)
    count = u16(image, lfanew + 6)
    table = lfanew + 24 + u16(image, lfanew + 20)
    for i in range(count):
        header = table + 40 * i
        if header + len(name) > len(image):
            raise Malformed()
        if image[header:header + len(name)] == name:
            return header
    raise Malformed()


def decode(image):
    header = find_section(image, b".apiset")
    try:
        return decode_win7(image, header)
    except Malformed:
        if u32(image, u32(image, header + 20)) != 6:
            raise
        return decode_win10(image, header)


def raw_data(image, header):
    size = u32(image, header + 16)
    base = u32(image, header + 20)
    if base + size > len(image):
        raise Malformed()
    return base, size


def decode_win10(image, header):
    base, size = raw_data(image, header)

    def field(offset):
        if offset + 4 > size:
            raise Malformed()
        return u32(image, base + offset)

    def string(offset, length):
        if offset + length > size:
            raise Malformed()
        return image[base + offset:base + offset + length // 2 * 2]

    if size < 28:
        raise Malformed()
    count = field(12)
    table = field(16)
    if table + 24 * count > size:
        raise Malformed()
    hosts = {}
    for i in range(count):
        entry = table + 24 * i
        name = string(field(entry + 4), field(entry + 8))
        values = field(entry + 16)
        value_count = field(entry + 20)
        if values + 20 * value_count > size:
            raise Malformed()
        host = b""
        if value_count > 0:
            host = string(field(values + 12), field(values + 16))
        hosts.setdefault(name, host)
    return hosts


def decode_win7(image, header):
    size = u32(image, header + 16)
    base = u32(image, header + 20)
    if base > len(image) or size > len(image) - base or size < 8:
        raise Malformed()
    entry_count = u32(image, base + 4)
    if (entry_count * 12) & 0xFFFFFFFF > size:
        raise Malformed()

    def string(offset, length):
        return image[base + offset:base + offset + length // 2 * 2]

    hosts = {}  # name (UTF-16LE bytes) -> host (UTF-16LE bytes)
    index = {}  # name offset -> name
    queue = deque()
    for i in range(entry_count):
        entry = base + 8 + 12 * i
        if entry + 12 > len(image):
            raise Malformed()
        name_offset = u32(image, entry)
        name_length = u32(image, entry + 4)
        values_offset = u32(image, entry + 8)
        if name_offset > size or name_length > size - name_offset:
            raise Malformed()
        if values_offset > size or size - values_offset < 20:
            raise Malformed()
        name = string(name_offset, name_length)
        values = base + values_offset
        host_offset = u32(image, values + 12)
        host_length = u32(image, values + 16)
        if host_offset > size or host_length > size - host_offset:
            raise Malformed()
        index.setdefault(name_offset, name)
        value_count = u32(image, values)
        if value_count == 1:
            hosts.setdefault(name, string(host_offset, host_length))
        elif value_count == 2:
            queue.append((name, u32(image, values + 4)))
        else:
            raise Malformed()

    # Turn by turn; a sweep that resolves nothing leaves entries that never resolve.
    waiting = 0
    while queue:
        name, offset = queue.popleft()
        if offset not in index:
            raise Malformed()
        target = index[offset]
        if target in hosts:
            hosts.setdefault(name, hosts[target])
            waiting = 0
        else:
            queue.append((name, offset))
            waiting += 1
            if waiting > len(queue):
                raise Malformed()
    return hosts


def units_key(text):
    # Big-endian bytes compare as the code units do.
    return text.decode("utf-16-le", "surrogatepass").encode("utf-16-be", "surrogatepass")


def line_bytes(text):
    """The bytes of text, and whether all of it can be written."""
    out = bytearray()
    for k in range(0, len(text), 2):
        unit = text[k] | text[k + 1] << 8
        if unit > 0xFF:
            return bytes(out), False
        out += b"\r\n" if unit == 0x0A else bytes((unit,))
    return bytes(out), True


def main():
    with open(sys.argv[1], "rb") as module:
        image = module.read()
    try:
        hosts = decode(image)
    except Malformed:
        return 1
    for name in sorted(hosts, key=units_key):
        line = bytearray()
        complete = True
        for part in (name, " => ".encode("utf-16-le"), hosts[name]):
            text, complete = line_bytes(part)
            line += text
            if not complete:
                break
        if complete:
            line += b"\r\n"
        try:
            while line:
                line = line[os.write(1, line):]
        except OSError:
            return 3
        if not complete:
            return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
