#!/usr/bin/env bash
# Installs what the tests need (Debian), builds everything with warnings as
# errors and runs every test: the Linux build; the Windows build, run under
# Wine; the pickers in a virtual display; the Linux suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer; each fuzzer for a bounded
# time (QZT_FUZZ_SECONDS, 100 by default); the release files of this
# tree, built into build-dist (dist/ is left to real releases) and checked;
# and the demo of HEAD on a bare Debian 12 (tools/fresh.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Every tool the tests need is installed below: a test that finds one
# missing fails rather than skips.
export CI=${CI:-1}

. tools/need.sh
qzt_need_group build windows release test

echo "== Windows build"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DQZT_WERROR=ON >/dev/null
cmake --build build-win -j"$jobs"

echo "== Linux build and tests, and the Windows program under Wine"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQZT_WERROR=ON -DQZT_WINE_EXE="$PWD/build-win/qzt2bmp.exe" \
	-DQZT_WINE_PROBE="$PWD/build-win/wine_probe.exe" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== the same tests under ASan and UBSan"
# A sanitizer report gives status 86, which no test expects.
export ASAN_OPTIONS=exitcode=86:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:exitcode=86:print_stacktrace=1
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DQZT_WERROR=ON -DQZT_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -j"$jobs" --output-on-failure

echo "== the fuzzers"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZT_FUZZ=ON \
	-DBUILD_TESTING=OFF -DQZT_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
fz=$(mktemp -d)
trap 'rm -rf "$fz"' EXIT
./build-fuzz/fuzz/fuzz_seeds "$fz/seeds"
./build-fuzz/fuzz/fuzz_seeds --bmp "$fz/bmp-seeds"
./build-fuzz/fuzz/fuzz_seeds --pal "$fz/pal-seeds"
./build-fuzz/fuzz/fuzz_seeds --png "$fz/png-seeds"
# TARGET SEEDS MAX_LEN [SECONDS]. Any crash, leak, timeout or sanitizer
# report ends libFuzzer with a non-zero status.
fuzz() {
	local seconds=${4:-${QZT_FUZZ_SECONDS:-100}}
	echo "== $1 for $seconds s"
	mkdir "$fz/corpus-$1"
	(cd "$fz" && "$OLDPWD/build-fuzz/fuzz/$1" -max_total_time="$seconds" -max_len="$3" \
		-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "corpus-$1" "$2" 2>&1 | tail -n 15)
}
fuzz fuzz_convert seeds 90000
fuzz fuzz_roundtrip seeds 90000
fuzz fuzz_bmp bmp-seeds 65536
fuzz fuzz_png png-seeds 65536
# The palette readers are small and fast: a quarter of the time covers them.
fuzz fuzz_palfile pal-seeds 16384 $(((${QZT_FUZZ_SECONDS:-100} + 3) / 4))

echo "== release files, installed and run"
QZT_RELEASE_DIRTY=1 bash tools/release.sh build-dist
bash tools/check-release.sh build-dist

echo "== the demo of HEAD on a bare Debian 12"
if [ -n "${QZT_FRESH_ROOT:-}" ]; then
	echo "== SKIPPED the bare Debian 12: this is one (tools/fresh.sh --check)"
elif [ "$(id -u)" -eq 0 ] || { command -v sudo >/dev/null && { sudo -n true 2>/dev/null || [ -t 0 ]; }; }; then
	bash tools/fresh.sh
else
	echo "== SKIPPED the bare Debian 12: that needs root or sudo"
fi
echo "== all checks passed"
