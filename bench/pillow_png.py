#!/usr/bin/python3
"""Pillow's default PNGs of the bitmaps in BMPDIR, the figures to hold ours
against: for RGB and indexed apart, the images, their file bytes, the bytes
of their IDAT chunks and the seconds Pillow took (one core, each BMP
opened, converted and saved to memory).

    /usr/bin/python3 bench/pillow_png.py BMPDIR
"""
import io
import os
import struct
import sys
import time

from PIL import Image


def idat_bytes(png):
    at, total = 8, 0
    while at < len(png):
        n, kind = struct.unpack(">I4s", png[at:at + 8])
        if kind == b"IDAT":
            total += n
        at += 12 + n
    return total


def main():
    src = sys.argv[1]
    totals = {}
    for name in sorted(os.listdir(src)):
        if not name.endswith(".BMP"):
            continue
        t0 = time.perf_counter()
        im = Image.open(os.path.join(src, name))
        out = io.BytesIO()
        im.save(out, format="PNG")
        t = time.perf_counter() - t0
        kind = "indexed" if im.mode == "P" else "rgb"
        png = out.getvalue()
        k = totals.setdefault(kind, [0, 0, 0, 0.0])
        k[0] += 1
        k[1] += len(png)
        k[2] += idat_bytes(png)
        k[3] += t
    print("%-8s %6s %11s %11s %8s" % ("kind", "images", "file bytes", "IDAT bytes", "seconds"))
    for kind in ("rgb", "indexed"):
        if kind in totals:
            print("%-8s %6d %11d %11d %8.2f" % (kind, *totals[kind]))


main()
