#!/usr/bin/env python3
"""The conversion as a user would script it with NumPy and Pillow, for the
benchmark to measure qzt2bmp against. Produces the same bitmaps.

    reference.py OUTDIR PATTERN...

Each PATTERN is a path whose last part may hold * and ?, matched without
regard to case. Only what the benchmark corpus needs is handled: no
messages, no picker, nothing for files that cannot be converted.
"""
import fnmatch
import io
import os
import struct
import sys

import numpy as np
from PIL import Image


def find_catalogue(directory):
    d = os.path.abspath(directory)
    while True:
        names = {n.upper(): n for n in os.listdir(d)}
        for variant, name in ((1, "00QZT1.BIN"), (2, "00QZT2.BIN")):
            if name in names:
                with open(os.path.join(d, names[name]), "rb") as f:
                    return f.read(319508).ljust(319508, b"\0"), variant
        if d == "/":
            sys.exit("no catalogue")
        d = os.path.dirname(d)


def parse_table(cat, offset, count):
    """(exact names, 7-character prefixes) -> [(w, h), ...] in table order."""
    exact, prefix = {}, {}
    for i in range(count):
        e = cat[offset + 26 * i: offset + 26 * i + 26]
        w, h = struct.unpack(">hh", e[:4])
        key = e[10:17].split(b"\0")[0]
        sizes = [(max(w, 0), max(h, 0))] * max(e[23], 1)
        target = prefix if len(key) == 7 else exact
        target.setdefault(key, []).extend(sizes)
    return exact, prefix


def table_sizes(table, name):
    exact, prefix = table
    key = name.encode("latin-1")
    return exact.get(key, []) + prefix.get(key[:7], [])


def rgb(words):
    """colour15 words (big-endian) to an array of (r, g, b) bytes."""
    v = np.frombuffer(words, dtype=">u2").astype(np.uint16)
    out = np.empty((v.size, 3), dtype=np.uint8)
    out[:, 0] = (v & 31) << 3
    out[:, 1] = ((v >> 5) & 31) << 3
    out[:, 2] = ((v >> 10) & 31) << 3
    return out


def save(image, path):
    """Pillow's BMP, with the two header fields qzt2bmp leaves at zero."""
    buf = io.BytesIO()
    image.save(buf, "BMP", dpi=(0, 0))
    data = bytearray(buf.getvalue())
    data[34:38] = b"\0\0\0\0"  # image size
    data[50:54] = b"\0\0\0\0"  # important colours
    with open(path, "wb") as f:
        f.write(data)


def read(path, n=None):
    with open(path, "rb") as f:
        return f.read() if n is None else f.read(n)


def texture_sizes(tables, name, size, src):
    """(sizes, palette or None) for a texture name."""
    main, extra = tables
    sizes = table_sizes(main, name)
    if sizes:
        shared = {"K": "K_KIHON.PL", "Y": "Y_KIHON.PL"}.get(name[:1])
        return sizes, read(os.path.join(src, shared), 512) if shared else None
    sizes = table_sizes(extra, name)
    if sizes:
        return sizes, None
    if name.startswith("Z7"):
        pal = read(os.path.join(src, name.split(".")[0] + ".PL"), 512)
        return ([(64, 864)] if name[2:3] == "3" else [(320, 224)] * 3), pal
    if name.startswith("Z5"):
        if name[5:6] == "0":
            return [(184, 224)], None
        return [(120, 64)] * 3 + [(112, 96)] * 3, None
    if name.startswith("ZB"):
        return [(16, 236)], None
    if name.startswith("BG"):
        return [(320, 224)], None
    if name.startswith("OP"):
        return [{40832: (240, 168), 72192: (320, 224), 81152: (240, 336)}.get(size, (8, 32))], None
    return [], None


def convert(path, name, tables, out):
    data = read(path)
    name = name.upper()
    stem, _, ext = name.partition(".")
    if ext.startswith("BG"):
        w = len(data) // 448
        pixels = rgb(data[: w * 448]).reshape(224, w, 3)
        save(Image.fromarray(pixels, "RGB"), os.path.join(out, stem + ".BMP"))
        return
    if not ext.startswith("TE"):
        return
    src = os.path.dirname(path)
    sizes, palette = texture_sizes(tables, name, len(data), src)
    if not sizes:
        return
    if palette is None:
        if name[3:4] == "_" and "A" <= name[5:6] <= "\x7f":
            palette = read(os.path.join(src, name.split("_")[0] + "_A00.TEX"), 512)
        else:
            palette, data = data[:512], data[512:]
    colours = rgb(palette.ljust(512, b"\0")).tobytes()
    at = 0
    for k, (w, h) in enumerate(sizes[:36]):
        px = np.frombuffer(data[at: at + w * h].ljust(w * h, b"\0"), dtype=np.uint8).reshape(h, w)
        at += w * h
        image = Image.fromarray(px, "P")
        image.putpalette(colours)
        suffix = "" if len(sizes) == 1 else "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[k]
        save(image, os.path.join(out, stem + suffix + ".BMP"))


def main():
    out, patterns = sys.argv[1], sys.argv[2:]
    for pattern in patterns:
        directory, _, last = pattern.rpartition("/")
        directory = directory or "."
        cat, variant = find_catalogue(directory)
        tables = (parse_table(cat, 254504 if variant == 1 else 252840, 529), parse_table(cat, 46012, 6))
        names = [n for n in os.listdir(directory) if fnmatch.fnmatchcase(n.upper(), last.upper())]
        for name in sorted(names, key=lambda n: (n.upper().encode(), n.encode())):
            path = os.path.join(directory, name)
            if not os.path.isdir(path):
                convert(path, name, tables, out)


if __name__ == "__main__":
    main()
