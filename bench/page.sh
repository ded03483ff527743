#!/usr/bin/env bash
# The work folder's page: a work folder of 20,000 images made from the
# benchmark corpus (the generator's mix of shared and own palettes), then
# the time a run into it takes to write its record and page (one file
# converted into it, against the same into an empty folder), the same at
# half the images (the page is written in time linear in them), the page's
# size, and the time headless Chromium takes to load it: with its
# thumbnails (headless Chromium loads every one, lazy or not), without
# them, and a page of nothing. Installs what it needs (Debian).
#
#   bash bench/page.sh     (QZT_BENCH_DIR: where to work; QZT_BENCH_BACKGROUNDS,
#                           QZT_BENCH_TEXTURES: the corpus's size, 2,000 and
#                           10,920 by default: 20,016 images)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/start.sh
bench_start page-bench qzt2bmp qztgen

mean() { /usr/bin/python3 -c "import json,sys; r={x['command']: x for x in json.load(open(sys.argv[1]))['results']}; print('%.3f' % r[sys.argv[2]]['mean'])" "$@"; }

q=build-bench/qzt2bmp
bgs=${QZT_BENCH_BACKGROUNDS:-2000} texs=${QZT_BENCH_TEXTURES:-10920}
./build-bench/qztgen --bench "$work/corpus" "$bgs" "$texs" >/dev/null
./build-bench/qztgen --bench "$work/half" $((bgs / 2)) $((texs / 2)) >/dev/null
"$q" -r -o "$work/w" "$work/corpus" >/dev/null
"$q" -r -o "$work/h" "$work/half" >/dev/null
mkdir "$work/empty"
images=$(grep -c '^bitmap' "$work/w/qzt2bmp-record.tsv")
half=$(grep -c '^bitmap' "$work/h/qzt2bmp-record.tsv")
sleep 3  # past the two seconds after which the record trusts its stamps
one=BG/B00001.BG
"$q" -r -o "$work/w" "$work/corpus/$one" >/dev/null
"$q" -r -o "$work/h" "$work/half/$one" >/dev/null

echo "== a run into a work folder of $images images, and of $half, against one into an empty folder"
hyperfine --warmup 1 --min-runs 10 --export-json "$work/write.json" \
	-n full "$q -r -o $work/w $work/corpus/$one >/dev/null" \
	-n half "$q -r -o $work/h $work/half/$one >/dev/null" \
	--prepare "rm -rf $work/empty/*" -n empty "$q -r -o $work/empty $work/corpus/$one >/dev/null"
grep -q "<figure" "$work/w/index.html" || { echo "bench: no page written" >&2; exit 1; }

echo '<!DOCTYPE html><title>nothing</title>' >"$work/nothing.html"
chrome="chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir=$work/profile --dump-dom"
echo "== headless Chromium loading the page, and a page of nothing"
hyperfine --warmup 1 --min-runs 5 --export-json "$work/load.json" \
	-n page "$chrome file://$work/w/index.html >/dev/null 2>&1" \
	-n text "$chrome --blink-settings=imagesEnabled=false file://$work/w/index.html >/dev/null 2>&1" \
	-n nothing "$chrome file://$work/nothing.html >/dev/null 2>&1"

full=$(mean "$work/write.json" full) halfs=$(mean "$work/write.json" half) empty=$(mean "$work/write.json" empty)
page=$(mean "$work/load.json" page) text=$(mean "$work/load.json" text) nothing=$(mean "$work/load.json" nothing)
/usr/bin/python3 - "$images" "$half" "$(stat -c %s "$work/w/index.html")" "$(stat -c %s "$work/h/index.html")" \
	"$full" "$halfs" "$empty" "$page" "$text" "$nothing" <<'PY'
import sys
images, half, size, hsize = map(int, sys.argv[1:5])
full, halfs, empty, page, text, nothing = map(float, sys.argv[5:])
print(f"page of {images} images: {size / 1e6:.2f} MB (target < 8); of {half}: {hsize / 1e6:.2f} MB")
print(f"record and page, {images} images: {full - empty:.3f} s over a run into an empty folder; "
      f"{half} images: {halfs - empty:.3f} s (ratio {(full - empty) / max(halfs - empty, 1e-9):.2f}, linear: 2)")
print(f"Chromium loads the page in {page:.2f} s with every thumbnail, {text:.2f} s without them; "
      f"a page of nothing {nothing:.2f} s")
PY
