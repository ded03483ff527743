#!/usr/bin/env bash
# The PNG benchmark: qzt2bmp --png over the benchmark corpus against
# ImageMagick (mogrify -format png on qzt2bmp's BMPs) and Pillow (each BMP
# opened and saved as a PNG), on the same images; against its own floor
# (the I/O floor plus zlib compressing the same rows at the same level);
# bmp2qzt over the PNGs against its time over the BMPs; the file sizes and
# the peak memory. Installs what it needs (Debian).
#
#   bash bench/png.sh      (QZT_BENCH_DIR: where to work; QZT_BENCH_BACKGROUNDS,
#                           QZT_BENCH_TEXTURES: the corpus's size)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/need.sh
qzt_need cmake g++ make libbenchmark-dev libstb-dev hyperfine python3-pil imagemagick time
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j8 >/dev/null

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
mean() { /usr/bin/python3 -c "import json,sys; r={x['command']: x for x in json.load(open(sys.argv[1]))['results']}; print('%.3f' % r[sys.argv[2]]['mean'])" "$@"; }

base=${QZT_BENCH_DIR:-$([ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/qzt-png-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
c=$work/corpus
./build-bench/qztgen --bench "$c" "${QZT_BENCH_BACKGROUNDS:-2000}" "${QZT_BENCH_TEXTURES:-4000}"
mkdir "$work/bmp" "$work/png" "$work/floor" "$work/levels"
cp build-bench/qzt2bmp build-bench/bmp2qzt "$work/bmp/"
cp build-bench/qzt2bmp build-bench/bmp2qzt "$work/png/"
"$work/bmp/qzt2bmp" "$c/BG/*.BG" >/dev/null
"$work/bmp/qzt2bmp" "$c/TEX/*.TEX" >/dev/null
bmps=$(ls "$work/bmp" | grep -c '\.BMP$')

# Pillow's run: every BMP opened and saved as a PNG, its defaults.
cat >"$work/pillow.py" <<'EOF'
import os, sys
from PIL import Image
src, dst = sys.argv[1:]
for n in sorted(os.listdir(src)):
    if n.endswith(".BMP"):
        Image.open(os.path.join(src, n)).save(os.path.join(dst, n[:-4] + ".PNG"))
EOF
prep_magick="rm -rf $work/magick && mkdir $work/magick && cp $work/bmp/*.BMP $work/magick/"
prep_pillow="rm -rf $work/pillow && mkdir $work/pillow"
prep_ours="rm -f $work/png/*.PNG"
ours="$work/png/qzt2bmp --png '$c/BG/*.BG' >/dev/null && $work/png/qzt2bmp --png '$c/TEX/*.TEX' >/dev/null"
floor="build-bench/bench/qzt_floor $c/manifest.tsv $work/floor"

echo "== corpus: $(wc -l <"$c/manifest.tsv") inputs, $bmps bitmaps"
hyperfine --warmup 1 --min-runs 3 --export-json "$work/convert.json" \
	--prepare "$prep_ours" -n qzt2bmp-png "$ours" \
	--prepare "$prep_magick" -n mogrify "cd $work/magick && mogrify -format png *.BMP" \
	--prepare "$prep_pillow" -n pillow "/usr/bin/python3 $work/pillow.py $work/bmp $work/pillow" \
	--prepare true -n floor "$floor"

# The compression alone: the same rows through zlib at our level, in memory
# (qzt_png_levels' best of three).
levels=$(build-bench/bench/qzt_png_levels "$work/bmp" "$work/levels" 6)
echo "$levels"
zlib_s=$(echo "$levels" | awk '{ s += $4 } END { printf "%.3f", s }')

ours_bytes=$(cat "$work/png"/*.PNG | wc -c)
pillow_bytes=$(cat "$work/pillow"/*.PNG | wc -c)
magick_bytes=$(cat "$work/magick"/*.png | wc -c)

# bmp2qzt over the same corpus, every bitmap unchanged, as BMPs and as PNGs.
back_bmp="$work/bmp/bmp2qzt '$c/BG/*.BG' '$c/TEX/*.TEX' >/dev/null"
back_png="$work/png/bmp2qzt '$c/BG/*.BG' '$c/TEX/*.TEX' >/dev/null"
hyperfine --warmup 1 --min-runs 3 --export-json "$work/back.json" -n bmp "$back_bmp" -n png "$back_png"

ours_kb=$(peak "$work/png/qzt2bmp" --png "$c/TEX/*.TEX")
ours_bg_kb=$(peak "$work/png/qzt2bmp" --png "$c/BG/*.BG")
back_kb=$(peak "$work/png/bmp2qzt" "$c/BG/*.BG" "$c/TEX/*.TEX")

o=$(mean "$work/convert.json" qzt2bmp-png) m=$(mean "$work/convert.json" mogrify)
p=$(mean "$work/convert.json" pillow) f=$(mean "$work/convert.json" floor)
bb=$(mean "$work/back.json" bmp) bp=$(mean "$work/back.json" png)
/usr/bin/python3 - "$o" "$m" "$p" "$f" "$zlib_s" "$bb" "$bp" "$ours_bytes" "$pillow_bytes" "$magick_bytes" \
	"$ours_kb" "$ours_bg_kb" "$back_kb" <<'EOF'
import sys
o, m, p, f, z, bb, bp = map(float, sys.argv[1:8])
ob, pb, mb, k1, k2, k3 = map(int, sys.argv[8:])
print("== qzt2bmp --png %.2f s; mogrify %.2f s (%.1f x); Pillow %.2f s (%.1f x)" % (o, m, m / o, p, p / o))
print("== floor: I/O %.2f s + zlib %.2f s = %.2f s; qzt2bmp --png / floor %.2f" % (f, z, f + z, o / (f + z)))
print("== bytes: ours %d, Pillow's %d (%.4f), ImageMagick's %d" % (ob, pb, ob / pb, mb))
print("== bmp2qzt over PNGs %.2f s, over BMPs %.2f s: %.2f" % (bp, bb, bp / bb))
print("== peak: qzt2bmp --png %.1f MiB (textures), %.1f MiB (backgrounds); bmp2qzt over PNGs %.1f MiB"
      % (k1 / 1024, k2 / 1024, k3 / 1024))
EOF
