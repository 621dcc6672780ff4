"""Points a PE image's delay-load import directory (data directory 13) at its descriptor table,
the symbol probe_delay_descriptors, as GNU ld leaves that directory empty; then strips the image.
    python3 set_delay_directory.py NM STRIP IMAGE
NM and STRIP are the image's architecture's binutils."""

import struct
import subprocess
import sys

DESCRIPTOR_SIZE = 32
DELAY_DIRECTORY = 13


def main(nm, strip, image_path):
    symbols = subprocess.run([nm, image_path], check=True, capture_output=True, text=True).stdout
    found = [int(line.split()[0], 16) for line in symbols.splitlines()
             if line.split()[-1].lstrip("_") == "probe_delay_descriptors"]
    if len(found) != 1:
        sys.exit(f"{image_path}: no single probe_delay_descriptors symbol")
    image = bytearray(open(image_path, "rb").read())
    pe, = struct.unpack_from("<I", image, 60)
    optional = pe + 24
    magic, = struct.unpack_from("<H", image, optional)
    if magic == 0x20B:
        base, = struct.unpack_from("<Q", image, optional + 24)
        directories = optional + 112
    else:
        base, = struct.unpack_from("<I", image, optional + 28)
        directories = optional + 96
    # The table holds one descriptor and its terminator.
    struct.pack_into("<II", image, directories + 8 * DELAY_DIRECTORY, found[0] - base,
                     2 * DESCRIPTOR_SIZE)
    open(image_path, "wb").write(image)
    subprocess.run([strip, image_path], check=True)


if __name__ == "__main__":
    main(*sys.argv[1:])
