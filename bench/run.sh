#!/usr/bin/env bash
# The corpus benchmark: qzt2bmp against the I/O floor and against a script,
# on 2,000 backgrounds and 4,000 textures made by the sample generator, then
# the micro-benchmarks of the two row loops. Installs what it needs (Debian).
#
#   bash bench/run.sh      (QZT_BENCH_DIR: where to work; QZT_BENCH_BACKGROUNDS,
#                           QZT_BENCH_TEXTURES: the corpus's size)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/need.sh
qzt_need cmake g++ make libbenchmark-dev hyperfine python3-numpy python3-pil time
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null

# In memory where the machine has it (about 2.5 GB): a disk's write-back
# makes the timings swing by a factor of three from run to run.
base=${QZT_BENCH_DIR:-$([ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/qzt-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
c=$work/corpus
./build-bench/qztgen --bench "$c" "${QZT_BENCH_BACKGROUNDS:-2000}" "${QZT_BENCH_TEXTURES:-4000}"
mkdir "$work/qzt" "$work/floor" "$work/script"
cp build-bench/qzt2bmp "$work/qzt/"
qzt="$work/qzt/qzt2bmp '$c/BG/*.BG' >/dev/null && $work/qzt/qzt2bmp '$c/TEX/*.TEX' >/dev/null"
floor="build-bench/bench/qzt_floor $c/manifest.tsv $work/floor"
script="/usr/bin/python3 bench/reference.py $work/script '$c/BG/*.BG' '$c/TEX/*.TEX'"

echo "== corpus: $(wc -l <"$c/manifest.tsv") inputs, $(du -sh "$c" | cut -f1)"
hyperfine --warmup 1 --min-runs 5 --export-json "$work/times.json" \
	-n qzt2bmp "$qzt" -n floor "$floor" -n script "$script"

# The same bitmaps from the script as from qzt2bmp.
rm "$work/qzt/qzt2bmp"
diff -rq "$work/qzt" "$work/script" && echo "== script and qzt2bmp bitmaps identical ($(ls "$work/qzt" | wc -l) files)"

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
cp build-bench/qzt2bmp "$work/qzt/"
bg_kb=$(peak "$work/qzt/qzt2bmp" "$c/BG/*.BG")
tex_kb=$(peak "$work/qzt/qzt2bmp" "$c/TEX/*.TEX")
few_kb=$(peak "$work/qzt/qzt2bmp" "$c/BG/B0000*.BG")

/usr/bin/python3 - "$work/times.json" "$bg_kb" "$tex_kb" "$few_kb" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
q, f, s = r["qzt2bmp"], r["floor"], r["script"]
print("== ratios (means of the runs above)")
print(f"qzt2bmp / floor, wall:      {q['mean'] / f['mean']:.3f}   (target <= 1.15)")
print(f"script / qzt2bmp, wall:     {s['mean'] / q['mean']:.1f}   (target >= 2)")
print(f"script / qzt2bmp, user CPU: {s['user'] / q['user']:.1f}   (target >= 20)")
print(f"qzt2bmp peak memory: {int(sys.argv[2]) / 1024:.1f} MiB on 2,000 backgrounds, "
      f"{int(sys.argv[3]) / 1024:.1f} MiB on the textures, {int(sys.argv[4]) / 1024:.1f} MiB on 10 files (target <= 8)")
PY

echo "== row loops, one core"
build-bench/bench/qzt_micro --benchmark_min_time=0.5
