#!/usr/bin/env bash
# Checks the release files that tools/release.sh left in DIR (dist/ unless
# given) against the version and the QZT_PROGRAMS list of CMakeLists.txt:
# - the Debian package holds the programs, their gzipped manual pages, the
#   user's guide as README, the changelog and Debian's copyright file, and
#   nothing else; lintian finds no error and no warning in it, and its
#   programs are hardened and stripped; it installs with dpkg (root, or
#   sudo), each program answers --version from PATH, and the package is
#   removed again;
# - the manual pages, in the source tree and in the package, hold no
#   placeholder and render at 80 columns without a warning;
# - the Windows zip holds the programs, README.txt (the user's guide cut
#   by tools/windows-readme.awk), LICENSE.txt and the two command files,
#   and nothing else, the texts with CRLF line ends; each program,
#   unpacked, answers --version under Wine in a fresh prefix, where no DLL
#   of the compiler's could be found.
#   bash tools/check-release.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${1:-dist}

. tools/need.sh
qzt_need_group release
qzt_need wine wine64

version=$(sed -n 's/^project(qzt2bmp VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
programs=$(sed -n 's/^set(QZT_PROGRAMS \(.*\))$/\1/p' CMakeLists.txt)
if [ -z "$version" ] || [ -z "$programs" ]; then
	echo "check-release: no version or no QZT_PROGRAMS list found in CMakeLists.txt" >&2
	exit 1
fi
deb=$dist/qzt2bmp_${version}_$(dpkg --print-architecture).deb
zip=$dist/qzt2bmp-${version}-windows-x86_64.zip
for f in "$deb" "$zip"; do
	[ -f "$f" ] || { echo "check-release: no $f (bash tools/release.sh makes it)" >&2; exit 1; }
done

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# expect_version PROGRAM COMMAND...: COMMAND --version prints "PROGRAM VERSION"
# alone (a CRLF line end allowed) and exits 0.
expect_version() {
	local program=$1 out status=0
	shift
	out=$(timeout 300 "$@" --version </dev/null) || status=$?
	out=${out%$'\r'}
	if [ "$status" -eq 0 ] && [ "$out" = "$program $version" ]; then
		echo "ok: $* --version: $out"
	else
		fail "'$* --version' printed '$out' (status $status); expected '$program $version', the version in CMakeLists.txt"
	fi
}

# same_list WHAT EXPECTED ACTUAL: the two lists of names agree, in any order.
same_list() {
	diff -u --label expected --label "$1" <(sort <<<"$2") <(sort <<<"$3") || fail "$1 holds other files than it should"
}

tmp=$(mktemp -d)
sudo=""
installed=0
cleanup() {
	[ "$installed" -eq 0 ] || $sudo dpkg -r qzt2bmp >/dev/null || true
	[ ! -d "$tmp/wine" ] || WINEPREFIX=$tmp/wine wineserver -k 2>/dev/null || true
	rm -rf "$tmp"
}
trap cleanup EXIT

echo "== $deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is $(dpkg-deb -f "$deb" Version), not $version"
doc=/usr/share/doc/qzt2bmp
want=$doc/copyright$'\n'$doc/README$'\n'$doc/changelog.gz
for p in $programs; do
	want+=$'\n'"/usr/bin/$p"$'\n'"/usr/share/man/man1/$p.1.gz"
done
same_list "$(basename "$deb")" "$want" "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\.\(.*[^/]\)$|\1|p')"
mkdir "$tmp/deb"
dpkg-deb -x "$deb" "$tmp/deb"
for p in $programs; do
	page=$tmp/deb/usr/share/man/man1/$p.1.gz
	gzip -dc "$page" | grep '^\.TH ' | grep -qF "\"$p $version\"" ||
		fail "the .TH line of $p.1 does not say \"$p $version\""
	for f in "man/$p.1" "$page"; do
		! gzip -dcf "$f" | grep -n '@[A-Za-z_]*@' || fail "$f holds a placeholder"
		warned=$(MANWIDTH=80 man --warnings -l "$f" 2>&1 >/dev/null)
		[ -z "$warned" ] || fail "$f: man --warnings at 80 columns: $warned"
	done
done
cmp -s "$tmp/deb$doc/README" doc/guide.txt || fail "$doc/README is not doc/guide.txt"
[ "$(gzip -dc "$tmp/deb$doc/changelog.gz" | head -n 1)" = "qzt2bmp ($version) unstable; urgency=medium" ] ||
	fail "changelog.gz: its latest entry is not $version's"
# Every error and warning of lintian fails, and the notes that the programs
# lack a hardening or were not stripped whole.
findings=$(lintian --display-info "$deb" 2>&1 | grep -E '^[EW]: |^I: [^ ]+ (hardening-|binary-has-unneeded-section)' || true)
if [ -n "$findings" ]; then
	fail "lintian on $(basename "$deb"):"$'\n'"$findings"
else
	echo "ok: lintian: no error, no warning, hardened and stripped"
fi
# The licence text of the copyright file, unindented, is LICENSE's after its copyright line.
copyright=$tmp/deb/usr/share/doc/qzt2bmp/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
	fail "copyright: not in Debian's machine-readable format"
grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" "$copyright" || fail "copyright: not LICENSE's holder"
[ "$(sed '1,/^License: Expat$/d; s/^ //; s/^\.$//' "$copyright")" = "$(sed '1,/^Copyright (c) /d' LICENSE | sed 1d)" ] ||
	fail "copyright: its licence text is not that of LICENSE"

if [ "$(dpkg-query -W -f='${db:Status-Status}' qzt2bmp 2>/dev/null)" = installed ]; then
	echo "== SKIPPED installing the package: qzt2bmp is installed here already, and is left alone"
elif [ "$(id -u)" -ne 0 ] && ! { command -v sudo >/dev/null && { sudo -n true 2>/dev/null || [ -t 0 ]; }; }; then
	echo "== SKIPPED installing the package: that needs root or sudo"
else
	[ "$(id -u)" -eq 0 ] || sudo=sudo
	$sudo dpkg -i "$deb"
	installed=1
	hash -r
	listed=$(dpkg -L qzt2bmp)
	for f in $want; do
		grep -qxF "$f" <<<"$listed" && [ -f "$f" ] || fail "$f is not installed by the package"
	done
	for p in $programs; do
		[ "$(command -v "$p")" = "/usr/bin/$p" ] || fail "$p from PATH is '$(command -v "$p")', not the package's /usr/bin/$p"
		[ "$(man -w "$p")" = "/usr/share/man/man1/$p.1.gz" ] || fail "man -w $p gives '$(man -w "$p")', not the package's page"
		expect_version "$p" "$p"
	done
	$sudo dpkg -r qzt2bmp
	installed=0
	for f in $want; do
		[ ! -e "$f" ] || fail "$f is left behind by dpkg -r"
	done
fi

echo "== $zip"
want="README.txt"$'\n'"LICENSE.txt"$'\n'"Convert into WORK.cmd"$'\n'"Put back from WORK.cmd"
for p in $programs; do
	want+=$'\n'"$p.exe"
done
same_list "$(basename "$zip")" "$want" "$(unzip -Z1 "$zip")"
unzip -q "$zip" -d "$tmp/zip"
awk -f tools/windows-readme.awk doc/guide.txt | sed 's/\r$//' >"$tmp/README.cut"
for text in "$tmp/README.cut:README.txt" LICENSE:LICENSE.txt "src/platform/convert-into-work.cmd:Convert into WORK.cmd" \
	"src/platform/put-back-from-work.cmd:Put back from WORK.cmd"; do
	source=${text%:*} text=${text#*:}
	lines=$(tr -cd '\n' <"$tmp/zip/$text" | wc -c)
	crlf=$(grep -c $'\r$' "$tmp/zip/$text" || true)
	[ "$lines" -eq "$crlf" ] || fail "$text: $((lines - crlf)) of its $lines lines end in a bare LF"
	sed 's/\r$//' "$tmp/zip/$text" | cmp -s - "$source" || fail "$text is not $source with CRLF line ends"
done
export WINEPREFIX=$tmp/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout 300 wineboot -i >/dev/null 2>&1 || { echo "check-release: wineboot failed" >&2; exit 1; }
for p in $programs; do
	expect_version "$p" wine "$tmp/zip/$p.exe"
done

if [ "$failed" -ne 0 ]; then
	echo "== release check FAILED" >&2
	exit 1
fi
echo "== release files checked"
