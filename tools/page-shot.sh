#!/usr/bin/env bash
# Makes doc/index-page.png, the README's picture of a work folder's page:
# the synthetic sample disc (tools/qztgen) converted with -r into a work
# folder, one bitmap edited and the folder converted again, then headless
# Chromium's screenshots of the page's top and of its first palette, one
# above the other. Installs what it needs (Debian).
#
#   bash tools/page-shot.sh [OUT]     (OUT: doc/index-page.png)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/need.sh
qzt_need_group build bench
out=${1:-doc/index-page.png}
cmake -S . -B build-shot -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-shot -j"$(nproc)" --target qzt2bmp qztgen >/dev/null

work=$(mktemp -d -t qzt2bmp-sample.XXXXXX)
trap 'rm -rf "$work"' EXIT
q=$PWD/build-shot/qzt2bmp
./build-shot/qztgen "$work/disc" >/dev/null
# Run in the folder above it, so that the page names the work folder WORK.
(cd "$work" && "$q" -r -o WORK disc >/dev/null)
# An edit, kept by the next conversion: the page marks both.
printf '\377\377\377\377' | dd of="$work/WORK/TEX/KFACE.BMP" bs=1 seek=2000 conv=notrunc status=none
(cd "$work" && "$q" -r -o WORK disc >/dev/null)

chrome() {
	chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
		--no-first-run --user-data-dir="$work/profile" --window-size=1200,"$1" "${@:2}" 2>/dev/null
}
# Where the first palette lies, and how tall the page is, said by a copy
# of the page that tells them in its title.
page=$work/WORK/index.html
sed 's|</body>|<script>document.title=Math.round(document.getElementById("p0").getBoundingClientRect().top)+" "+document.documentElement.scrollHeight</script></body>|' \
	"$page" >"$work/WORK/measure.html"
read -r top height < <(chrome 900 --dump-dom "file://$work/WORK/measure.html" | sed -n 's|.*<title>\([0-9]* [0-9]*\)</title>.*|\1|p')
[ -n "$height" ] || { echo "page-shot: the page could not be measured" >&2; exit 1; }
chrome "$height" --screenshot="$work/full.png" "file://$page" >/dev/null
convert "$work/full.png" -crop 1200x760+0+0 +repage "$work/top.png"
convert "$work/full.png" -crop 1200x470+0+"$((top - 4))" +repage "$work/palette.png"
convert "$work/top.png" "$work/palette.png" -append -strip "$out"
echo "$out"
