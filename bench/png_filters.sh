#!/usr/bin/env bash
# The PNG filter benchmark: the benchmark corpus and the natural one
# (qztgen --bench --natural), each converted to BMPs by qzt2bmp; Pillow's
# default PNGs of those bitmaps (bench/pillow_png.py), then on one core
# (taskset, the CPU in QZT_BENCH_CPU, 2 by default) every choice of
# bench/png_filters.cpp at the writer's zlib settings, and the settings
# tried for RGB rows. Installs what it needs (Debian).
#
#   bash bench/png_filters.sh   (QZT_BENCH_DIR: where to work; QZT_BENCH_BACKGROUNDS,
#                                QZT_BENCH_TEXTURES: each corpus's size, 500 and 1000
#                                by default)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/start.sh
bench_start filters

one="taskset -c ${QZT_BENCH_CPU:-2}"
f=build-bench/bench/qzt_png_filters
for corpus in today natural; do
	c=$work/$corpus b=$work/bmp-$corpus kind=()
	[ $corpus = today ] || kind=(--natural)
	./build-bench/qztgen --bench "${kind[@]}" "$c" \
		"${QZT_BENCH_BACKGROUNDS:-500}" "${QZT_BENCH_TEXTURES:-1000}"
	mkdir "$b"
	cp build-bench/qzt2bmp "$b/"
	"$b/qzt2bmp" "$c/BG/*.BG" >/dev/null
	"$b/qzt2bmp" "$c/TEX/*.TEX" >/dev/null
	rm -r "$c"
	echo "== $corpus corpus: Pillow's default PNGs"
	$one /usr/bin/python3 bench/pillow_png.py "$b"
	echo "== $corpus corpus: every choice at the writer's settings"
	$one "$f" "$b"
	echo "== $corpus corpus: RGB rows at other settings"
	$one "$f" --rgb --filtered --mem 9 "$b" minsum-no-avg | sed 2d
	for z in "--filtered" "--mem 9" "--level 5" "--level 7"; do
		# shellcheck disable=SC2086
		$one "$f" --rgb $z "$b" none minsum minsum-no-avg | sed 2d
	done
	for u in 6 5 4; do
		$one "$f" --rgb --filtered --unfiltered-level $u "$b" adaptive | sed 2d
	done
	rm -r "$b"
done
