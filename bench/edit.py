#!/usr/bin/env python3
"""Edits one bitmap in every EVERY of the corpus, in place, as a user would
before putting them back with bmp2qzt, and prints the path of each input
whose bitmap was edited, one a line.

    edit.py MANIFEST BMPDIR EVERY

The bitmaps are taken in manifest order, the first one and then every
EVERY-th. Sixteen pixels of the middle row change (fewer in a narrower
image): 8-bit bitmaps get the next index of another colour (an index of
the same colour is no change to the game, and bmp2qzt writes nothing for
it), 24-bit ones bit 3 of green flipped, which moves the colour to another
5-bit value. An input none of whose pixels could change is not printed.
"""
import struct
import sys


def edit(path):
    """True when a pixel changed colour."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        off, = struct.unpack_from("<I", data, 10)
        w, h, _, bits = struct.unpack_from("<iiHH", data, 18)
        stride = (w * bits + 31) // 32 * 4
        row = off + (h // 2) * stride
        colour = lambda i: data[54 + 4 * i:57 + 4 * i]
        changed = False
        for x in range(min(16, w)):
            if bits == 8:
                v = data[row + x]
                n = (v + 1) % 256
                while n != v and colour(n) == colour(v):
                    n = (n + 1) % 256
                data[row + x] = n
                changed |= n != v
            elif bits == 24:
                data[row + 3 * x + 1] ^= 8
                changed = True
            else:
                sys.exit(f"{path}: {bits}-bit bitmap not edited")
        f.seek(0)
        f.write(data)
        return changed


def main():
    manifest, bmpdir, every = sys.argv[1], sys.argv[2], int(sys.argv[3])
    k = 0
    for line in open(manifest):
        fields = line.rstrip("\n").split("\t")
        edited = False
        for name in fields[1::2]:
            if k % every == 0:
                edited |= edit(f"{bmpdir}/{name}")
            k += 1
        if edited:
            print(fields[0])


if __name__ == "__main__":
    main()
