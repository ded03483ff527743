#!/usr/bin/env bash
# The PNG benchmark, over the benchmark corpus and the natural one (qztgen
# --bench, --bench --natural), each as interleaved pairs (bench/pairs.py):
# qzt2bmp --png against Pillow (each BMP opened and saved as a PNG, its
# defaults) and ImageMagick (mogrify -format png on qzt2bmp's BMPs), on the
# same images; bmp2qzt over the untouched PNGs against its time over the
# same images as BMPs, without a record and with one (the work folder of
# qzt2bmp -o); zlib's inflate alone over the PNGs (qzt_inflate), the file
# sizes by kind against Pillow's, and the peak memory. Installs what it
# needs (Debian).
#
#   bash bench/png.sh      (QZT_BENCH_DIR: where to work; QZT_BENCH_BACKGROUNDS,
#                           QZT_BENCH_TEXTURES: each corpus's size, 1,000 and
#                           2,000 by default; QZT_BENCH_PAIRS: 7 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/start.sh
bench_start png-bench

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
fail() { echo "bench: $*" >&2; exit 1; }
pairs="/usr/bin/python3 bench/pairs.py --pairs ${QZT_BENCH_PAIRS:-7} --json $work/pairs.json"

# Pillow's run: every BMP opened and saved as a PNG, its defaults.
cat >"$work/pillow.py" <<'EOF'
import os, sys
from PIL import Image
src, dst = sys.argv[1:]
for n in sorted(os.listdir(src)):
    if n.endswith(".BMP"):
        Image.open(os.path.join(src, n)).save(os.path.join(dst, n[:-4] + ".PNG"))
EOF
# Bytes of the PNGs in a folder, backgrounds and textures apart (by the
# depth of the BMP of the same name in the folder given second, whatever
# kind of PNG another program chose).
cat >"$work/sizes.py" <<'EOF'
import os, sys
t = {24: 0, 8: 0}
for n in os.listdir(sys.argv[1]):
    if n.upper().endswith(".PNG"):
        bmp = open(os.path.join(sys.argv[2], n[:-4] + ".BMP"), "rb").read(30)
        t[bmp[28]] += os.path.getsize(os.path.join(sys.argv[1], n))
print(t[24], t[8])
EOF

for corpus in today natural; do
	c=$work/$corpus b=$work/bmp p=$work/png wb=$work/work-bmp wp=$work/work-png kind=()
	[ $corpus = today ] || kind=(--natural)
	./build-bench/qztgen --bench "${kind[@]}" "$c" "${QZT_BENCH_BACKGROUNDS:-1000}" "${QZT_BENCH_TEXTURES:-2000}"
	inputs=$(wc -l <"$c/manifest.tsv")
	mkdir "$b" "$p"
	cp build-bench/qzt2bmp build-bench/bmp2qzt "$b/"
	cp build-bench/qzt2bmp build-bench/bmp2qzt "$p/"
	for f in "$c/BG/*.BG" "$c/TEX/*.TEX"; do
		"$b/qzt2bmp" "$f" >/dev/null
		"$b/qzt2bmp" -o "$wb" "$f" >/dev/null
		"$b/qzt2bmp" -o "$wp" --png "$f" >/dev/null
	done
	echo "== $corpus corpus: $inputs inputs, $(ls "$b" | grep -c '\.BMP$') bitmaps"

	ours="$p/qzt2bmp --png '$c/BG/*.BG' >/dev/null && $p/qzt2bmp --png '$c/TEX/*.TEX' >/dev/null"
	$pairs "$corpus: Pillow / qzt2bmp --png" "$ours" "/usr/bin/python3 $work/pillow.py $b $work/pillow" \
		"rm -f $p/*.PNG" "rm -rf $work/pillow && mkdir $work/pillow"
	$pairs "$corpus: ImageMagick / qzt2bmp --png" "$ours" "cd $work/magick && mogrify -format png *.BMP" \
		"rm -f $p/*.PNG" "rm -rf $work/magick && mkdir $work/magick && cp $b/*.BMP $work/magick/"
	read -r ours_bg ours_tex < <(/usr/bin/python3 "$work/sizes.py" "$p" "$b")
	read -r pil_bg pil_tex < <(/usr/bin/python3 "$work/sizes.py" "$work/pillow" "$b")
	read -r mag_bg mag_tex < <(/usr/bin/python3 "$work/sizes.py" "$work/magick" "$b")
	echo "$corpus bytes (backgrounds + textures): ours $ours_bg + $ours_tex, Pillow $pil_bg + $pil_tex," \
		"ImageMagick $mag_bg + $mag_tex"
	/usr/bin/python3 -c "import sys; o, p = [int(v) for v in sys.argv[1:3]], [int(v) for v in sys.argv[3:5]]
print('$corpus ours / Pillow: backgrounds %.4f, textures %.4f, all %.4f' % (o[0] / p[0], o[1] / p[1], sum(o) / sum(p)))" \
		"$ours_bg" "$ours_tex" "$pil_bg" "$pil_tex"
	rm -rf "$work/pillow" "$work/magick"

	# bmp2qzt, every bitmap untouched: without a record, from the folder
	# that holds it; with one, given the work folder.
	for d in "$b" "$p"; do
		got=$("$d/bmp2qzt" "$c/BG/*.BG" "$c/TEX/*.TEX" | tail -n 1)
		[ "$got" = "0 written, $inputs unchanged, 0 failed" ] || fail "$d: $got"
	done
	for d in "$wb" "$wp"; do
		got=$("$b/bmp2qzt" "$d" | tail -n 1)
		[ "$got" = "0 written, $inputs unchanged, 0 failed" ] || fail "$d: $got"
	done
	back_b="$b/bmp2qzt '$c/BG/*.BG' '$c/TEX/*.TEX' >/dev/null" back_p="$p/bmp2qzt '$c/BG/*.BG' '$c/TEX/*.TEX' >/dev/null"
	$pairs "$corpus: bmp2qzt over PNGs / over BMPs" "$back_b" "$back_p"
	$pairs "$corpus: the same with a record" "$b/bmp2qzt $wb >/dev/null" "$b/bmp2qzt $wp >/dev/null"
	$pairs "$corpus: PNGs with a record / BMPs without" "$back_b" "$b/bmp2qzt $wp >/dev/null"
	echo "$corpus: zlib alone: $(build-bench/bench/qzt_inflate "$p")"

	kb=$(peak "$p/qzt2bmp" --png "$c/BG/*.BG") kt=$(peak "$p/qzt2bmp" --png "$c/TEX/*.TEX")
	kbk=$(peak "$p/bmp2qzt" "$c/BG/*.BG" "$c/TEX/*.TEX")
	echo "$corpus peak: qzt2bmp --png $((kb / 1024)) MiB (backgrounds), $((kt / 1024)) MiB (textures);" \
		"bmp2qzt over PNGs $((kbk / 1024)) MiB"
	rm -rf "$c" "$b" "$p" "$wb" "$wp"
done
