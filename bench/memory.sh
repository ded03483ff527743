#!/usr/bin/env bash
# bmp2qzt's peak memory: over 20,000 files with every bitmap there, against
# 4,350 of them; rebuilding a 179 MB background from its edited 269 MB
# bitmap; and a 448 MB background from an RLE8 bitmap of 1,080 bytes. The
# bound for a rebuild is the original's size plus the bitmap's plus 16 MB.
#
#   bash bench/memory.sh      (QZT_BENCH_DIR: where to work, 2.5 GB)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/need.sh
qzt_need cmake g++ make libstb-dev python3 time
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
base=${QZT_BENCH_DIR:-$([ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/qzt-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT
c=$work/corpus r=$work/bin d=$work/big
mkdir "$r" "$d"
cp build-bench/qzt2bmp build-bench/bmp2qzt "$r/"

./build-bench/qztgen --bench "$c" 6000 14000 >/dev/null
"$r/qzt2bmp" "$c/BG/*.BG" >/dev/null
"$r/qzt2bmp" "$c/TEX/*.TEX" >/dev/null
all=$(peak "$r/bmp2qzt" "$c/BG/*.BG" "$c/TEX/*.TEX")
few=$(peak "$r/bmp2qzt" "$c/BG/B00*.BG" "$c/TEX/T00*.TEX")
rm -rf "$c" "$r"/*.BMP

# The big ones, each alone with the catalogue it needs.
head -c 319508 /dev/zero >"$d/00QZT1.BIN"
python3 - "$d" "$r" <<'PY'
import struct, sys
d, r = sys.argv[1:]
with open(f"{d}/HUGE.BG", "wb") as f:  # 400,000 x 224
    row = bytes([0x12, 0x34]) * 400000
    for _ in range(224):
        f.write(row)
open(f"{d}/WIDE.BG", "wb").truncate(1000000 * 448)  # 1,000,000 x 224
table = b"".join(bytes([i, i, 255 - i, 0]) for i in range(256))
off, px = 14 + 40 + 1024, b"\x00\x01"  # end of bitmap: every pixel index 0
head = b"BM" + struct.pack("<IHHI", off + len(px), 0, 0, off)
head += struct.pack("<IiiHHIIiiII", 40, 1000000, 224, 1, 8, 1, len(px), 0, 0, 256, 0)
open(f"{r}/WIDE.BMP", "wb").write(head + table + px)
PY
"$r/qzt2bmp" "$d/HUGE.BG" >/dev/null
python3 -c "f = open('$r/HUGE.BMP', 'r+b'); f.seek(154); f.write(b'\xff\0\0')"
huge=$(peak "$r/bmp2qzt" "$d/HUGE.BG")
[ -f "$r/HUGE.BG" ] || { echo "bench: HUGE.BG not rebuilt" >&2; exit 1; }
rm "$r/HUGE.BG" "$r/HUGE.BMP"
wide=$(peak "$r/bmp2qzt" "$d/WIDE.BG")
[ -f "$r/WIDE.BG" ] || { echo "bench: WIDE.BG not rebuilt" >&2; exit 1; }

python3 - "$all" "$few" "$huge" "$wide" <<'PY'
import sys
a, f, h, w = (int(k) * 1024 / 1e6 for k in sys.argv[1:])
print(f"bmp2qzt peak: {a:.1f} MB over 20,000 files, {f:.1f} MB over 4,350 (target <= 8)")
print(f"179 MB background from a 269 MB bitmap: {h:.0f} MB (bound {179.2 + 268.8 + 16:.0f})")
print(f"448 MB background from a 1,080-byte RLE8 bitmap: {w:.0f} MB (bound {448 + 16:.0f})")
PY
