#!/usr/bin/env python3
"""The fastest pefile-based reading of the redirection table that a Python user would write, the
peer that apiset_table.read_table is measured against. It reads what bench/pefile_table.py reads
and raises where that does (ValueError or struct.error), but:
  - pefile only finds the .apiset section, which is then read through a memoryview, no slice
    copied: struct.iter_unpack walks the entry table, codecs.utf_16_le_decode each string;
  - each host is decoded once per place (offset and length) in the section;
  - aliases of distinct names that no other entry names are followed to their host directly,
    which is what the queue of bench/pefile_table.py gives them too, in any order; the queue is
    kept for any other case;
  - names are sorted as str, which is their code-unit order unless a name holds a character
    beyond U+FFFF (its length in code points then falls short of its units): then by units.
  pefile_table_tuned.py MODULE     prints the number of API sets"""

import codecs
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
decode = codecs.utf_16_le_decode


class BeyondBmp(Exception):
    """A name with a surrogate pair, which str order puts elsewhere than code-unit order."""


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


def win7(raw, flags):
    size = len(raw)
    if size < 8:
        raise ValueError("namespace too short")
    count = U32.unpack_from(raw, 4)[0]
    if count * 12 % (1 << 32) > size or 8 + 12 * count > size:
        raise ValueError("entry table out of range")
    hosts, index, aliases, texts = {}, {}, [], {}
    value = W7_VALUE.unpack_from
    for name_offset, name_length, values in W7_ENTRY.iter_unpack(raw[8:8 + 12 * count]):
        key = name_offset << 32 | name_length
        name = texts.get(key)
        if name is None:
            if name_offset > size or name_length > size - name_offset:
                raise ValueError("string out of range")
            units = name_length >> 1
            name = texts[key] = decode(raw[name_offset:name_offset + 2 * units],
                                       "surrogatepass", True)[0]
            if len(name) != units:
                flags.append(BeyondBmp)
        if values > size or size - values < 20:
            raise ValueError("values out of range")
        value_count, ref, _, host_offset, host_length = value(raw, values)
        key = host_offset << 32 | host_length
        host = texts.get(key)
        if host is None:
            if host_offset > size or host_length > size - host_offset:
                raise ValueError("string out of range")
            host = texts[key] = decode(raw[host_offset:host_offset + (host_length & ~1)],
                                       "surrogatepass", True)[0]
        index.setdefault(name_offset, name)
        if value_count == 1:
            if name not in hosts:
                hosts[name] = host
        elif value_count == 2:
            aliases.append((name, ref))
        else:
            raise ValueError("value count invalid")
    if not aliases:
        return hosts
    targets = {}
    for name, ref in aliases:
        if ref not in index:
            raise ValueError("alias target missing")
        targets[name] = index[ref]
    if len(targets) < len(aliases) or not targets.keys().isdisjoint(hosts):
        return queued(hosts, index, aliases)
    # Each alias name has one target: its host is its chain's end, whatever the queue's order.
    for name in targets:
        chain = []
        while name not in hosts:
            chain.append(name)
            name = targets.get(name)
            if name is None or len(chain) > len(targets):
                raise ValueError("alias cycle")
        host = hosts[name]
        for link in chain:
            hosts[link] = host
    return hosts


def queued(hosts, index, aliases):
    """bench/pefile_table.py's queue: an alias takes its target's host once that has one."""
    queue = deque(aliases)
    waiting = 0
    while queue:
        name, ref = queue.popleft()
        if index[ref] in hosts:
            hosts.setdefault(name, hosts[index[ref]])
            waiting = 0
        else:
            queue.append((name, ref))
            waiting += 1
            if waiting > len(queue):
                raise ValueError("alias cycle")
    return hosts


def win10(raw, flags):
    size = len(raw)
    if size < W10_HEADER.size:
        raise ValueError("namespace too short")
    _, _, _, count, entries, _, _ = W10_HEADER.unpack_from(raw, 0)
    if entries > size or 24 * count > size - entries:
        raise ValueError("entry table out of range")
    hosts, known = {}, {}
    host_at = W10_HOST.unpack_from
    for _, name_offset, name_length, _, values, value_count in \
            W10_ENTRY.iter_unpack(raw[entries:entries + 24 * count]):
        if name_offset > size or name_length > size - name_offset:
            raise ValueError("string out of range")
        units = name_length >> 1
        name = decode(raw[name_offset:name_offset + 2 * units], "surrogatepass", True)[0]
        if len(name) != units:
            flags.append(BeyondBmp)
        if values > size or 20 * value_count > size - values:
            raise ValueError("values out of range")
        if value_count:
            host_offset, host_length = host_at(raw, values + 12)
            key = host_offset << 32 | host_length
            host = known.get(key)
            if host is None:
                if host_offset > size or host_length > size - host_offset:
                    raise ValueError("string out of range")
                host = known[key] = decode(raw[host_offset:host_offset + (host_length & ~1)],
                                           "surrogatepass", True)[0]
        else:
            host = ""
        if name not in hosts:
            hosts[name] = host
    return hosts


def units_key(item):
    # Big-endian code units compare as the numbers do.
    return item[0].encode("utf-16-be", "surrogatepass")


def read_table(data):
    raw = section_data(data)
    flags = []
    try:
        hosts = win7(raw, flags)
    except (ValueError, struct.error):
        if len(raw) < 4 or U32.unpack_from(raw, 0)[0] != 6:
            raise
        flags = []
        hosts = win10(raw, flags)
    if flags:
        return sorted(hosts.items(), key=units_key)
    return sorted(hosts.items())


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as module:
        print(len(read_table(module.read())))
