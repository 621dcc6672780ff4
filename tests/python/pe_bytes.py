"""PE images written for the tests: a binary's import, delay-load and export directories, for
the tests of its imports in Python and in the page."""

import struct

DATA_RVA = 0x2000


def pe_image(imports=(), delays=(), forwarders=(), export_name=None, plus=False):
    """A PE image of headers and one data section at DATA_RVA: import descriptors of imports,
    delay-load descriptors of delays, and an export directory (named export_name) whose address
    table holds forwarders, an empty one an export of code."""
    data = bytearray()

    def put(text):
        at = DATA_RVA + len(data)
        data.extend(text.encode("latin-1") + b"\0")
        return at

    def align():
        data.extend(bytes(-len(data) % 4))

    directories = [(0, 0)] * 16
    if imports:
        names = [put(n) for n in imports]
        align()
        directories[1] = (DATA_RVA + len(data), 20 * (len(names) + 1))
        for n in names:
            data.extend(struct.pack("<5I", 0, 0, 0, n, 0))
        data.extend(bytes(20))
    if delays:
        names = [put(n) for n in delays]
        align()
        directories[13] = (DATA_RVA + len(data), 32 * (len(names) + 1))
        for n in names:
            data.extend(struct.pack("<8I", 1, n, 0, 0, 0, 0, 0, 0))
        data.extend(bytes(32))
    if forwarders or export_name:
        align()
        directory = DATA_RVA + len(data)
        table = directory + 40
        data.extend(bytes(40 + 4 * len(forwarders)))
        # The forwarders' strings follow, within the directory's range.
        strings = [put(f) if f else 0x1000 for f in forwarders]
        name = put(export_name) if export_name else 0
        start = directory - DATA_RVA
        struct.pack_into("<10I", data, start, 0, 0, 0, name, 1, len(strings), 0, table, 0, 0)
        struct.pack_into(f"<{len(strings)}I", data, start + 40, *strings)
        directories[0] = (directory, DATA_RVA + len(data) - directory)
    optional_size = 240 if plus else 224
    headers = bytearray(0x400)
    struct.pack_into("<H", headers, 0, 0x5A4D)
    struct.pack_into("<I", headers, 60, 0x40)  # e_lfanew
    struct.pack_into("<IHHIIIHH", headers, 0x40, 0x4550, 0x8664 if plus else 0x14C, 1, 0, 0, 0,
                     optional_size, 0)
    optional = 0x40 + 24
    struct.pack_into("<H", headers, optional, 0x20B if plus else 0x10B)
    struct.pack_into("<I", headers, optional + 60, 0x400)  # SizeOfHeaders
    count = optional + (108 if plus else 92)
    struct.pack_into("<I", headers, count, 16)
    for d, (rva, size) in enumerate(directories):
        struct.pack_into("<II", headers, count + 4 + 8 * d, rva, size)
    section = optional + optional_size
    headers[section:section + 8] = b".data\0\0\0"
    struct.pack_into("<IIII", headers, section + 8, len(data), DATA_RVA, len(data), 0x400)
    return bytes(headers + data)
