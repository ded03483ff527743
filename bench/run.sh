#!/usr/bin/env bash
# The corpus benchmark: qzt2bmp against the I/O floor, against a script and
# on a lower-case copy of the corpus; bmp2qzt over the bitmaps it wrote,
# unchanged and with 1% of them edited, against its own I/O floor; then the
# micro-benchmarks of the two row loops. The corpus: 2,000 backgrounds and
# 4,000 textures made by the sample generator. Installs what it needs (Debian).
#
#   bash bench/run.sh      (QZT_BENCH_DIR: where to work; QZT_BENCH_BACKGROUNDS,
#                           QZT_BENCH_TEXTURES: the corpus's size)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/need.sh
qzt_need cmake g++ make libbenchmark-dev libstb-dev hyperfine python3-numpy python3-pil time
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null

fail() { echo "bench: $*" >&2; exit 1; }
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

# In memory where the machine has it (about 3 GB): a disk's write-back
# makes the timings swing by a factor of three from run to run.
base=${QZT_BENCH_DIR:-$([ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/qzt-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
c=$work/corpus lc=$work/corpus-lower
size=("${QZT_BENCH_BACKGROUNDS:-2000}" "${QZT_BENCH_TEXTURES:-4000}")
./build-bench/qztgen --bench "$c" "${size[@]}"
./build-bench/qztgen --bench --lower "$lc" "${size[@]}"
inputs=$(wc -l <"$c/manifest.tsv")
mkdir "$work/qzt" "$work/qzt-lower" "$work/floor" "$work/script"
cp build-bench/qzt2bmp "$work/qzt/"
cp build-bench/qzt2bmp "$work/qzt-lower/"
qzt="$work/qzt/qzt2bmp '$c/BG/*.BG' >/dev/null && $work/qzt/qzt2bmp '$c/TEX/*.TEX' >/dev/null"
lower="$work/qzt-lower/qzt2bmp '$lc/bg/*.bg' >/dev/null && $work/qzt-lower/qzt2bmp '$lc/tex/*.tex' >/dev/null"
floor="build-bench/bench/qzt_floor $c/manifest.tsv $work/floor"
script="/usr/bin/python3 bench/reference.py $work/script '$c/BG/*.BG' '$c/TEX/*.TEX'"

echo "== corpus: $inputs inputs, $(du -sh "$c" | cut -f1), and its lower-case copy"
# Ten runs at least: the two corpora's times are compared to within 10%.
hyperfine --warmup 1 --min-runs 10 --export-json "$work/times.json" \
	-n qzt2bmp "$qzt" -n lower-case "$lower" -n floor "$floor" -n script "$script"
rm -r "$work/floor"

# The same bitmaps from the script and from the lower-case corpus as from
# qzt2bmp on the upper-case one.
diff -rq -x qzt2bmp "$work/qzt" "$work/script"
echo "== script and qzt2bmp bitmaps identical ($(ls "$work/script" | wc -l) files)"
diff -rq "$work/qzt" "$work/qzt-lower"
echo "== lower-case and upper-case corpus bitmaps identical"
rm -r "$work/script" "$work/qzt-lower"

bg_kb=$(peak "$work/qzt/qzt2bmp" "$c/BG/*.BG")
tex_kb=$(peak "$work/qzt/qzt2bmp" "$c/TEX/*.TEX")
few_kb=$(peak "$work/qzt/qzt2bmp" "$c/BG/B0000*.BG")

# bmp2qzt reads the bitmaps from the folder that holds it and writes there
# what it rebuilds: both programs in one folder, its bitmaps made first.
r=$work/rebuild rf=$work/floor-rebuild
mkdir "$r" "$rf"
cp build-bench/qzt2bmp build-bench/bmp2qzt "$r/"
"$r/qzt2bmp" "$c/BG/*.BG" >/dev/null
"$r/qzt2bmp" "$c/TEX/*.TEX" >/dev/null
rebuild="$r/bmp2qzt '$c/BG/*.BG' '$c/TEX/*.TEX'"
rfloor="build-bench/bench/qzt_floor --rebuild $c/manifest.tsv $r $rf"
written() { find "$r" -maxdepth 1 -type f ! -name '*.BMP' ! -name qzt2bmp ! -name bmp2qzt -printf '%f\n' | LC_ALL=C sort; }
summary() { "$r/bmp2qzt" "$c/BG/*.BG" "$c/TEX/*.TEX" | tail -n 1; }

got=$(summary) || fail "bmp2qzt failed on unchanged bitmaps"
[ "$got" = "0 written, $inputs unchanged, 0 failed" ] || fail "unchanged bitmaps: $got"
[ -z "$(written)" ] || fail "unchanged bitmaps, yet written: $(written | head -n 3)"
echo "== bmp2qzt on unchanged bitmaps: $got"
hyperfine --warmup 1 --min-runs 5 --export-json "$work/unchanged.json" \
	-n bmp2qzt "$rebuild >/dev/null" -n floor "$rfloor"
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
hyperfine --warmup 1 --min-runs 5 --export-json "$work/edited.json" \
	--prepare "$reset" -n bmp2qzt "$rebuild >/dev/null" \
	--prepare "rm -f $rf/*" -n floor "$rfloor $work/edited.txt"
rm -f "$r"/*.TEX "$r"/*.BG
edit_kb=$(peak "$r/bmp2qzt" "$c/BG/*.BG" "$c/TEX/*.TEX")

/usr/bin/python3 - "$work" "$bg_kb" "$tex_kb" "$few_kb" "$same_kb" "$edit_kb" <<'PY'
import json, sys
def runs(name):
    return {x["command"]: x for x in json.load(open(f"{sys.argv[1]}/{name}.json"))["results"]}
r, same, edit = runs("times"), runs("unchanged"), runs("edited")
q, lc, f, s = r["qzt2bmp"], r["lower-case"], r["floor"], r["script"]
mib = [int(kb) / 1024 for kb in sys.argv[2:]]
print("== ratios (means of the runs above)")
print(f"qzt2bmp / floor, wall:      {q['mean'] / f['mean']:.3f}   (target <= 1.15)")
print(f"script / qzt2bmp, wall:     {s['mean'] / q['mean']:.1f}   (target >= 2)")
print(f"script / qzt2bmp, user CPU: {s['user'] / q['user']:.1f}   (target >= 20)")
print(f"lower-case / upper-case corpus, qzt2bmp wall: {lc['mean'] / q['mean']:.3f}   (target <= 1.1)")
print(f"qzt2bmp peak memory: {mib[0]:.1f} MiB on 2,000 backgrounds, "
      f"{mib[1]:.1f} MiB on the textures, {mib[2]:.1f} MiB on 10 files (target <= 8)")
for what, t in (("unchanged", same), ("1% edited", edit)):
    print(f"bmp2qzt / its floor, {what}, wall: {t['bmp2qzt']['mean'] / t['floor']['mean']:.3f}   (target <= 1.3)")
print(f"bmp2qzt peak memory: {mib[3]:.1f} MiB unchanged, {mib[4]:.1f} MiB with 1% edited (target <= 8)")
PY

echo "== row loops, one core"
build-bench/bench/qzt_micro --benchmark_min_time=0.5
