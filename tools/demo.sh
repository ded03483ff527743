#!/usr/bin/env bash
# Builds qzt2bmp and bmp2qzt, writes the synthetic sample disc, converts all
# of it, and puts the bitmaps back, untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/need.sh
qzt_need cmake g++ make zlib1g-dev libz-mingw-w64-dev
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
rm -rf demo && mkdir -p demo/bin
echo "== samples written to demo/disc:"
./build/qztgen demo/disc
cp build/qzt2bmp build/bmp2qzt demo/bin/
echo "== converting (bitmaps go beside the program, in demo/bin):"
demo/bin/qzt2bmp 'demo/disc/BG/*'
demo/bin/qzt2bmp 'demo/disc/TEX/*.TEX'
echo "== $(ls demo/bin/*.BMP | wc -l) bitmaps in $(pwd)/demo/bin/"
echo "== putting the untouched bitmaps back (bmp2qzt writes only what was edited):"
demo/bin/bmp2qzt 'demo/disc/BG/*' | tail -n 1
demo/bin/bmp2qzt 'demo/disc/TEX/*.TEX' | tail -n 1
