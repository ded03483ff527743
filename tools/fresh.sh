#!/usr/bin/env bash
# Proves the README's first command on a bare machine: a minimal Debian 12
# root (mmdebstrap --variant=apt: nothing but apt), a clean clone of HEAD in
# it, and bash tools/demo.sh run there under chroot. Fails unless the demo
# ends with its bitmaps and the two put-back summaries. With --check it runs
# bash tools/check.sh there instead: do that before a release.
#   bash tools/fresh.sh [--check]
# Needs root (or sudo). The bare root is made once and kept, as a tarball,
# in $QZT_FRESH_CACHE (/var/cache/qzt2bmp-fresh unless set), with the
# packages apt downloads; each run unpacks a copy of its own, and unmounts
# and removes it at the end, also after a failure or Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=demo
case ${1:-} in
'') ;;
--check) mode=check ;;
*) echo "usage: bash tools/fresh.sh [--check]" >&2; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
	exec sudo QZT_FRESH_CACHE="${QZT_FRESH_CACHE:-}" QZT_FUZZ_SECONDS="${QZT_FUZZ_SECONDS:-}" bash "$0" "$@"
fi

. tools/need.sh
qzt_need mmdebstrap git
commit=$(git rev-parse --verify HEAD)
cache=${QZT_FRESH_CACHE:-/var/cache/qzt2bmp-fresh}
# The root fetches from the apt sources this machine is set up with for
# Debian 12 (each file whose entries name bookworm), never a host of our own
# choosing.
mirrors=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
	[ -f "$f" ] && grep -Eq '^[^#]*(^deb|Suites:).*[[:space:]]bookworm([[:space:]]|$)' "$f" && mirrors+=("$f")
done
[ ${#mirrors[@]} -gt 0 ] || { echo "fresh: no apt source for bookworm in /etc/apt" >&2; exit 1; }
base=$cache/bookworm-apt.tar
mkdir -p "$cache/archives/partial"
if [ ! -f "$base" ]; then
	echo "== making the bare root (once): $base"
	rm -f "$base.part"
	mmdebstrap --variant=apt --format=tar --quiet bookworm "$base.part" "${mirrors[@]}"
	mv "$base.part" "$base"
fi

root=$(realpath "$(mktemp -d "$cache/root.XXXXXX")")
mounts=()
# Ends what still runs inside the root, unmounts, and only then removes it:
# rm stays on the root's own file system, so a mount left behind is never
# walked into.
cleanup() {
	local status=$? p m i
	trap - EXIT INT TERM
	for p in /proc/[0-9]*; do
		[ "$(readlink "$p/root" 2>/dev/null)" != "$root" ] || kill -KILL "${p#/proc/}" 2>/dev/null || true
	done
	for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
		m=${mounts[i]}
		umount -R "$m" 2>/dev/null || umount -R -l "$m" || { echo "fresh: cannot unmount $m; $root is left" >&2; exit 1; }
	done
	rm -rf --one-file-system "$root"
	exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

tar -xf "$base" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# /dev is bound with its own mounts (pts, shm), as a slave, so that
# unmounting it here can never unmount the machine's.
mkdir -p "$root/proc" "$root/dev" "$root/var/cache/apt/archives"
mount -t proc proc "$root/proc"
mounts+=("$root/proc")
mount --rbind /dev "$root/dev"
mounts+=("$root/dev")
mount --make-rslave "$root/dev"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
mounts+=("$root/var/cache/apt/archives")
git clone --quiet --no-hardlinks --no-checkout . "$root/src"
git -C "$root/src" checkout --quiet --detach "$commit"
echo "== $commit in a bare Debian 12 root: bash tools/$mode.sh"

# What the machine's user would have: a plain login environment, and a
# mark that keeps check.sh from making a root within this one.
run() {
	chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
		LANG=C.UTF-8 TERM="${TERM:-dumb}" QZT_FUZZ_SECONDS="${QZT_FUZZ_SECONDS:-}" QZT_FRESH_ROOT=1 bash -c "cd /src && $1"
}
if [ "$mode" = check ]; then
	# The README's test command is run as CI runs it, apt's lists fetched.
	run "apt-get update -q && bash tools/check.sh"
	echo "== fresh root: bash tools/check.sh passed"
	exit 0
fi
log=$root/demo.log
run "bash tools/demo.sh" 2>&1 | tee "$log"
tail -n 4 "$log" | sed 's/\r$//' >"$log.end"
{
	read -r bitmaps && read -r header && read -r bg && read -r tex
} <"$log.end" || true
summary='^[0-9]+ written, [0-9]+ unchanged, 0 failed$'
if ! [[ ${bitmaps:-} =~ ^==\ [1-9][0-9]*\ bitmaps\ in\ /src/demo/bin/$ && ${header:-} == "== putting"* &&
	${bg:-} =~ $summary && ${tex:-} =~ $summary ]]; then
	echo "fresh: the demo did not end with its bitmaps and the two put-back summaries" >&2
	exit 1
fi
echo "== fresh root: bash tools/demo.sh passed"
