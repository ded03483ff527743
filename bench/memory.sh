#!/usr/bin/env bash
# Peak memory of both programs (/usr/bin/time): over 1,000 and over 100,000
# small backgrounds, in one folder and as 100 folders of 1,000 (-r), without
# and with a work folder (-o), giving the bytes a file costs; then the
# rebuilds of large backgrounds, whose bound is the original's size plus the
# bitmap's plus 16 MB: a 179 MB background from its edited 269 MB bitmap, a
# 448 MB one from an RLE8 bitmap of 1,080 bytes, and a 44.8 MB one from its
# PNG, plain and interlaced, and from an interlaced one cut to 68 bytes.
#
#   bash bench/memory.sh      (QZT_BENCH_DIR: where to work, 2.5 GB;
#                              QZT_BENCH_BIN: the folder of the programs to
#                              measure, build-bench/ by default)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/start.sh
bench_start memory

peak() { { /usr/bin/time -f %M "$@" 2>&1 >/dev/null || true; } | tail -n 1; }  # a run that fails has its peak too
fail() { echo "bench: $*" >&2; exit 1; }
r=$work/bin d=$work/big
mkdir "$r" "$d"
bin=${QZT_BENCH_BIN:-build-bench}
cp "$bin/qzt2bmp" "$bin/bmp2qzt" "$r/"

# COUNT backgrounds of 2 x 224 pixels: in DIR itself, or in DIR's 100
# folders with -r; each name its own.
make_files() {
	/usr/bin/python3 - "$@" <<'PY'
import os, sys
d, n, tree = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "tree"
os.makedirs(d)
open(f"{d}/00QZT1.BIN", "wb").write(bytes(319508))
row = bytes([0x12, 0x34, 0x56, 0x78]) * 224
for i in range(n):
    sub = f"{d}/F{i % 100:02d}" if tree else d
    os.makedirs(sub, exist_ok=True)
    open(f"{sub}/S{i:06d}.BG", "wb").write(row)
PY
}

# The peaks of both programs over COUNT files laid out as LAYOUT, without
# and with -o: four numbers, in kB.
peaks() {
	local n=$1 layout=$2 c=$work/c-$1-$2 o=$work/o
	make_files "$c" "$n" "$layout"
	local pat=("$c/*.BG") flags=()
	[ "$layout" = folder ] || { pat=("$c"); flags=(-r); }
	rm -rf "$o" && mkdir "$o" && cp "$r/qzt2bmp" "$r/bmp2qzt" "$o/"
	local q b qo bo
	q=$(peak "$o/qzt2bmp" "${flags[@]}" "${pat[@]}")
	b=$(peak "$o/bmp2qzt" "${flags[@]}" "${pat[@]}")
	case $("$o/bmp2qzt" "${flags[@]}" "${pat[@]}" | tail -n 1) in
	"0 written, "*" unchanged, 0 failed") ;;
	*) fail "$n files, $layout: not all unchanged" ;;
	esac
	qo=$(peak "$o/qzt2bmp" "${flags[@]}" -o "$work/w" "${pat[@]}")
	bo=$(peak "$o/bmp2qzt" "$work/w")
	rm -rf "$c" "$o" "$work/w"
	echo "$q $b $qo $bo"
}

for layout in folder tree; do
	read -r q1 b1 qo1 bo1 < <(peaks 1000 $layout)
	read -r q2 b2 qo2 bo2 < <(peaks 100000 $layout)
	/usr/bin/python3 - "$layout" "$q1" "$b1" "$qo1" "$bo1" "$q2" "$b2" "$qo2" "$bo2" <<'PY'
import sys
layout, k = sys.argv[1], [int(v) for v in sys.argv[2:]]
for i, what in enumerate(("qzt2bmp", "bmp2qzt", "qzt2bmp -o", "bmp2qzt -o")):
    a, b = k[i] * 1024 / 1e6, k[i + 4] * 1024 / 1e6
    print(f"{layout:6} {what:11} 1,000 files {a:5.1f} MB, 100,000 {b:5.1f} MB: "
          f"{b - a:+5.1f} MB, {(b - a) * 1e6 / 99000:4.0f} bytes a file")
PY
done

# The big ones, each alone with the catalogue it needs.
head -c 319508 /dev/zero >"$d/00QZT1.BIN"
/usr/bin/python3 - "$d" "$r" <<'PY'
import struct, sys
d, r = sys.argv[1:]
with open(f"{d}/HUGE.BG", "wb") as f:  # 400,000 x 224
    row = bytes([0x12, 0x34]) * 400000
    for _ in range(224):
        f.write(row)
open(f"{d}/WIDE.BG", "wb").truncate(1000000 * 448)  # 1,000,000 x 224
with open(f"{d}/SKY.BG", "wb") as f:  # 100,000 x 224, a gradient across
    f.write(b"".join(bytes([(x * 32 // 100000) >> 3 & 3, ((x * 32 // 100000) & 7) << 5]) for x in range(100000)) * 224)
table = b"".join(bytes([i, i, 255 - i, 0]) for i in range(256))
off, px = 14 + 40 + 1024, b"\x00\x01"  # end of bitmap: every pixel index 0
head = b"BM" + struct.pack("<IHHI", off + len(px), 0, 0, off)
head += struct.pack("<IiiHHIIiiII", 40, 1000000, 224, 1, 8, 1, len(px), 0, 0, 256, 0)
open(f"{r}/WIDE.BMP", "wb").write(head + table + px)
PY
"$r/qzt2bmp" "$d/HUGE.BG" >/dev/null
/usr/bin/python3 -c "f = open('$r/HUGE.BMP', 'r+b'); f.seek(154); f.write(b'\xff\0\0')"
huge=$(peak "$r/bmp2qzt" "$d/HUGE.BG")
[ -f "$r/HUGE.BG" ] || fail "HUGE.BG not rebuilt"
rm "$r/HUGE.BG" "$r/HUGE.BMP"
wide=$(peak "$r/bmp2qzt" "$d/WIDE.BG")
[ -f "$r/WIDE.BG" ] || fail "WIDE.BG not rebuilt"
rm "$r/WIDE.BG" "$r/WIDE.BMP"

# SKY.BG's PNG untouched, plain and interlaced (each Adam7 pass unfiltered,
# made here: ImageMagick's policy refuses images this wide), and the
# interlaced one cut to its signature, IHDR and 23 bytes of one IDAT.
"$r/qzt2bmp" --png "$d/SKY.BG" >/dev/null
plain=$(peak "$r/bmp2qzt" "$d/SKY.BG") plain_len=$(stat -c %s "$r/SKY.PNG")
/usr/bin/python3 - "$d/SKY.BG" "$r/SKY.PNG" <<'PY'
import struct, sys, zlib
import numpy as np
v = np.fromfile(sys.argv[1], dtype=">u2").reshape(224, -1).astype(np.uint16)
h, w = v.shape
rgb = np.stack([(v & 31) << 3, (v >> 5 & 31) << 3, (v >> 10 & 31) << 3], axis=-1).astype(np.uint8)
raw = []
for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
    p = rgb[y0::dy, x0::dx]
    if p.size:
        raw.append(np.concatenate([np.zeros((p.shape[0], 1), np.uint8), p.reshape(p.shape[0], -1)], axis=1).tobytes())
def chunk(t, data):
    return struct.pack(">I", len(data)) + t + data + struct.pack(">I", zlib.crc32(t + data))
ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 1)
open(sys.argv[2], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"".join(raw), 1))
                              + chunk(b"IEND", b""))
PY
[ "$("$r/bmp2qzt" "$d/SKY.BG" | tail -n 1)" = "0 written, 1 unchanged, 0 failed" ] || fail "interlaced SKY.PNG"
adam7=$(peak "$r/bmp2qzt" "$d/SKY.BG") adam7_len=$(stat -c %s "$r/SKY.PNG")
/usr/bin/python3 - "$r/SKY.PNG" <<'PY'
import struct, sys, zlib
p = sys.argv[1]
b = open(p, "rb").read()
at = 8
while b[at + 4:at + 8] != b"IDAT":
    at += 12 + struct.unpack(">I", b[at:at + 4])[0]
data = b[at + 8:at + 8 + 23]
idat = struct.pack(">I", 23) + b"IDAT" + data + struct.pack(">I", zlib.crc32(b"IDAT" + data))
open(p, "wb").write(b[:33] + idat)
PY
cut=$(peak "$r/bmp2qzt" "$d/SKY.BG")

/usr/bin/python3 - "$huge" "$wide" "$plain" "$plain_len" "$adam7" "$adam7_len" "$cut" <<'PY'
import sys
h, w, p, pl, a, al, c = (int(v) for v in sys.argv[1:])
mb = lambda kb: kb * 1024 / 1e6
sky = 100000 * 448 / 1e6
print(f"179 MB background from a 269 MB bitmap: {mb(h):.1f} MB (bound {179.2 + 268.8 + 16:.1f})")
print(f"448 MB background from a 1,080-byte RLE8 bitmap: {mb(w):.1f} MB (bound {448 + 16:.1f})")
print(f"44.8 MB background, its PNG untouched: {mb(p):.1f} MB (bound {sky + pl / 1e6 + 16:.1f})")
print(f"the same interlaced: {mb(a):.1f} MB (bound {sky + al / 1e6 + 16:.1f})")
print(f"the same cut to 68 bytes: {mb(c):.1f} MB (bound {sky + 16:.1f})")
PY
