#!/usr/bin/env bash
# The corpus benchmark, over the benchmark corpus and the natural one
# (qztgen --bench, --bench --natural), each as interleaved pairs
# (bench/pairs.py): qzt2bmp against the I/O floor, against a script and on a
# lower-case copy of the corpus; bmp2qzt over the bitmaps it wrote,
# unchanged and with 1% of them edited, against its own I/O floor; then the
# micro-benchmarks of the row loops. Each corpus: 2,000 backgrounds and
# 4,000 textures made by the sample generator. Installs what it needs
# (Debian).
#
#   bash bench/run.sh      (QZT_BENCH_DIR: where to work; QZT_BENCH_BACKGROUNDS,
#                           QZT_BENCH_TEXTURES: each corpus's size;
#                           QZT_BENCH_PAIRS: 7 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/start.sh
bench_start bench

fail() { echo "bench: $*" >&2; exit 1; }
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

pairs="/usr/bin/python3 bench/pairs.py --pairs ${QZT_BENCH_PAIRS:-7} --json $work/pairs.json"
size=("${QZT_BENCH_BACKGROUNDS:-2000}" "${QZT_BENCH_TEXTURES:-4000}")

for corpus in today natural; do
	c=$work/corpus lc=$work/corpus-lower kind=()
	[ $corpus = today ] || kind=(--natural)
	./build-bench/qztgen --bench "${kind[@]}" "$c" "${size[@]}"
	./build-bench/qztgen --bench --lower "${kind[@]}" "$lc" "${size[@]}"
	inputs=$(wc -l <"$c/manifest.tsv")
	mkdir "$work/qzt" "$work/qzt-lower" "$work/floor" "$work/script"
	cp build-bench/qzt2bmp "$work/qzt/"
	cp build-bench/qzt2bmp "$work/qzt-lower/"
	qzt="$work/qzt/qzt2bmp '$c/BG/*.BG' >/dev/null && $work/qzt/qzt2bmp '$c/TEX/*.TEX' >/dev/null"
	lower="$work/qzt-lower/qzt2bmp '$lc/bg/*.bg' >/dev/null && $work/qzt-lower/qzt2bmp '$lc/tex/*.tex' >/dev/null"
	floor="build-bench/bench/qzt_floor $c/manifest.tsv $work/floor"
	script="/usr/bin/python3 bench/reference.py $work/script '$c/BG/*.BG' '$c/TEX/*.TEX'"

	echo "== $corpus corpus: $inputs inputs, $(du -sh "$c" | cut -f1), and its lower-case copy"
	$pairs "$corpus: qzt2bmp / its I/O floor" "$floor" "$qzt"
	$pairs "$corpus: the script / qzt2bmp" "$qzt" "$script"
	$pairs "$corpus: qzt2bmp, lower-case corpus / upper-case" "$qzt" "$lower"
	rm -r "$work/floor"

	# The same bitmaps from the script and from the lower-case corpus as from
	# qzt2bmp on the upper-case one.
	diff -rq -x qzt2bmp "$work/qzt" "$work/script"
	echo "== script and qzt2bmp bitmaps identical ($(ls "$work/script" | wc -l) files)"
	diff -rq "$work/qzt" "$work/qzt-lower"
	echo "== lower-case and upper-case corpus bitmaps identical"
	rm -r "$work/script" "$work/qzt-lower" "$lc"

	bg_kb=$(peak "$work/qzt/qzt2bmp" "$c/BG/*.BG")
	tex_kb=$(peak "$work/qzt/qzt2bmp" "$c/TEX/*.TEX")
	few_kb=$(peak "$work/qzt/qzt2bmp" "$c/BG/B0000*.BG")
	rm -r "$work/qzt"

	# bmp2qzt reads the bitmaps from the folder that holds it and writes there
	# what it rebuilds: both programs in one folder, its bitmaps made first.
	r=$work/rebuild rf=$work/floor-rebuild
	mkdir "$r" "$rf"
	cp build-bench/qzt2bmp build-bench/bmp2qzt "$r/"
	"$r/qzt2bmp" "$c/BG/*.BG" >/dev/null
	"$r/qzt2bmp" "$c/TEX/*.TEX" >/dev/null
	rebuild="$r/bmp2qzt '$c/BG/*.BG' '$c/TEX/*.TEX' >/dev/null"
	rfloor="build-bench/bench/qzt_floor --rebuild $c/manifest.tsv $r $rf"
	written() { find "$r" -maxdepth 1 -type f ! -name '*.BMP' ! -name qzt2bmp ! -name bmp2qzt -printf '%f\n' | LC_ALL=C sort; }
	summary() { "$r/bmp2qzt" "$c/BG/*.BG" "$c/TEX/*.TEX" | tail -n 1; }

	got=$(summary) || fail "bmp2qzt failed on unchanged bitmaps"
	[ "$got" = "0 written, $inputs unchanged, 0 failed" ] || fail "unchanged bitmaps: $got"
	[ -z "$(written)" ] || fail "unchanged bitmaps, yet written: $(written | head -n 3)"
	echo "== bmp2qzt on unchanged bitmaps: $got"
	$pairs "$corpus: bmp2qzt / its I/O floor, unchanged" "$rfloor" "$rebuild"
	same_kb=$(peak "$r/bmp2qzt" "$c/BG/*.BG" "$c/TEX/*.TEX")

	# One bitmap in a hundred edited, once; each timed run starts from the
	# folder as it was then, without the files an earlier run wrote.
	/usr/bin/python3 bench/edit.py "$c/manifest.tsv" "$r" 100 >"$work/edited.txt"
	edited=$(wc -l <"$work/edited.txt")
	reset="rm -f $r/*.TEX $r/*.BG"
	got=$(summary) || fail "bmp2qzt failed on edited bitmaps"
	[ "$got" = "$edited written, $((inputs - edited)) unchanged, 0 failed" ] || fail "edited bitmaps: $got"
	diff <(written) <(sed 's|.*/||' "$work/edited.txt" | LC_ALL=C sort) || fail "not the files edited"
	echo "== bmp2qzt on $edited edited inputs: $got"
	$pairs "$corpus: bmp2qzt / its I/O floor, 1% edited" "$rfloor $work/edited.txt" "$rebuild" \
		"rm -f $rf/*" "$reset"
	rm -f "$r"/*.TEX "$r"/*.BG
	edit_kb=$(peak "$r/bmp2qzt" "$c/BG/*.BG" "$c/TEX/*.TEX")
	rm -rf "$r" "$rf" "$c"

	/usr/bin/python3 - "$bg_kb" "$tex_kb" "$few_kb" "$same_kb" "$edit_kb" "$corpus" <<'PY'
import sys
mib = [int(kb) / 1024 for kb in sys.argv[1:6]]
print(f"{sys.argv[6]}: qzt2bmp peak memory {mib[0]:.1f} MiB on the backgrounds, {mib[1]:.1f} MiB on the textures, "
      f"{mib[2]:.1f} MiB on 10 files; bmp2qzt {mib[3]:.1f} MiB unchanged, {mib[4]:.1f} MiB with 1% edited")
PY
done

echo "== row loops, one core"
build-bench/bench/qzt_micro --benchmark_min_time=0.5
