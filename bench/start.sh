# Sourced by every benchmark from the project's root. bench_start NAME
# [TARGET...]: installs what the benchmarks need (Debian), builds
# build-bench (those targets, or all), and makes $work, a folder of its own
# in QZT_BENCH_DIR, removed at exit. QZT_BENCH_DIR is /dev/shm by default
# where it is writable: a disk's write-back makes the timings swing by a
# factor of three from run to run.
bench_start() {
	local name=$1 base
	shift
	. tools/need.sh
	qzt_need_group build bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	cmake --build build-bench -j"$(nproc)" ${1:+--target "$@"} >/dev/null
	base=${QZT_BENCH_DIR:-$([ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
	work=$(mktemp -d "$base/qzt-$name-XXXXXX")
	trap 'rm -rf "$work"' EXIT
}
