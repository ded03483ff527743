#!/usr/bin/env bash
# Builds the release files from the committed tree, each in a fresh build
# directory of its own: the Debian package (build-release) and the Windows
# zip (build-release-win, cross-built with mingw-w64). Both are left in DIR,
# dist/ unless given: bash tools/release.sh [DIR]
# A release is built from a commit; QZT_RELEASE_DIRTY=1 builds one anyway.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-dist}

if ! changes=$(git status --porcelain); then
	echo "release: cannot read the state of the tree with git" >&2
	exit 1
fi
if [ -n "$changes" ] && [ "${QZT_RELEASE_DIRTY:-0}" != 1 ]; then
	echo "release: uncommitted changes (commit them, or set QZT_RELEASE_DIRTY=1):" >&2
	printf '%s\n' "$changes" >&2
	exit 1
fi

. tools/need.sh
qzt_need cmake g++ make dpkg-dev g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
jobs=$(nproc)
rm -rf build-release build-release-win
mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.zip

echo "== Debian package"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release -j"$jobs"
(cd build-release && cpack -G DEB)
cp build-release/*.deb "$out"/

echo "== Windows zip"
cmake -S . -B build-release-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release-win -j"$jobs"
(cd build-release-win && cpack -G ZIP)
cp build-release-win/*.zip "$out"/

echo "== release files:"
for f in "$out"/*.deb "$out"/*.zip; do
	echo "$(cd "$(dirname "$f")" && pwd)/$(basename "$f")"
done
