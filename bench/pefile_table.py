#!/usr/bin/env python3
"""A yardstick for the Python module apiset_table: the redirection table decoded with Debian's
pefile, which finds the .apiset section, and struct, which reads the namespace's fields. It gives
what apiset_table.read_table gives on a sound module, the same (name, host) pairs in code-unit
order, with the layout of Windows 7 and 8 tried first and that of Windows 10 and 11 when it
fails on a first field of 6; on a module that does not decode it raises ValueError.
  pefile_table.py MODULE     prints the number of API sets"""

import struct
import sys
from collections import deque

import pefile

U32 = struct.Struct("<I")
W7_ENTRY = struct.Struct("<III")  # name offset, name length, values offset
W7_VALUE = struct.Struct("<IIIII")  # count; value 0: ref offset, ref length, host offset, length
W10_HEADER = struct.Struct("<IIIIIII")
W10_ENTRY = struct.Struct("<IIIIII")  # flags, name offset, length, hashed length, values, count
W10_HOST = struct.Struct("<II")  # in a value entry, at 12: host offset, host length


def section_data(data):
    """The raw data of the .apiset section, as pefile finds it."""
    pe = pefile.PE(data=data, fast_load=True)
    for section in pe.sections:
        if section.Name.startswith(b".apiset"):
            start, size = section.PointerToRawData, section.SizeOfRawData
            if start > len(data) or size > len(data) - start:
                raise ValueError("raw data out of range")
            return memoryview(data)[start:start + size]
    raise ValueError("section missing")


def text(raw, offset, length):
    if offset > len(raw) or length > len(raw) - offset:
        raise ValueError("string out of range")
    return bytes(raw[offset:offset + length // 2 * 2])


def win7(raw):
    if len(raw) < 8:
        raise ValueError("namespace too short")
    count = U32.unpack_from(raw, 4)[0]
    if count * 12 % (1 << 32) > len(raw) or 8 + 12 * count > len(raw):
        raise ValueError("entry table out of range")
    hosts, index, queue = {}, {}, deque()
    for i in range(count):
        name_offset, name_length, values = W7_ENTRY.unpack_from(raw, 8 + 12 * i)
        name = text(raw, name_offset, name_length)
        if values > len(raw) or len(raw) - values < 20:
            raise ValueError("values out of range")
        value_count, ref, _, host_offset, host_length = W7_VALUE.unpack_from(raw, values)
        host = text(raw, host_offset, host_length)
        index.setdefault(name_offset, name)
        if value_count == 1:
            hosts.setdefault(name, host)
        elif value_count == 2:
            queue.append((name, ref))
        else:
            raise ValueError("value count invalid")
    waiting = 0
    while queue:
        name, ref = queue.popleft()
        if ref not in index:
            raise ValueError("alias target missing")
        if index[ref] in hosts:
            hosts.setdefault(name, hosts[index[ref]])
            waiting = 0
        else:
            queue.append((name, ref))
            waiting += 1
            if waiting > len(queue):
                raise ValueError("alias cycle")
    return hosts


def win10(raw):
    if len(raw) < W10_HEADER.size:
        raise ValueError("namespace too short")
    _, _, _, count, entries, _, _ = W10_HEADER.unpack_from(raw, 0)
    if entries > len(raw) or 24 * count > len(raw) - entries:
        raise ValueError("entry table out of range")
    hosts = {}
    for i in range(count):
        _, name_offset, name_length, _, values, value_count = \
            W10_ENTRY.unpack_from(raw, entries + 24 * i)
        name = text(raw, name_offset, name_length)
        if values > len(raw) or 20 * value_count > len(raw) - values:
            raise ValueError("values out of range")
        host = b""
        if value_count:
            host = text(raw, *W10_HOST.unpack_from(raw, values + 12))
        hosts.setdefault(name, host)
    return hosts


def read_table(data):
    raw = section_data(data)
    try:
        hosts = win7(raw)
    except (ValueError, struct.error):
        if len(raw) < 4 or U32.unpack_from(raw, 0)[0] != 6:
            raise
        hosts = win10(raw)
    # Big-endian code units compare as the numbers do.
    order = sorted(hosts, key=lambda n: n.decode("utf-16-le", "surrogatepass")
                   .encode("utf-16-be", "surrogatepass"))
    return [(n.decode("utf-16-le", "surrogatepass"),
             hosts[n].decode("utf-16-le", "surrogatepass")) for n in order]


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as module:
        print(len(read_table(module.read())))
