# Sourced by the scripts that install what they need (Debian; sudo when not
# root). qzt_need PACKAGE...: installs those missing. qzt_need_group
# GROUP...: the same for every package of those groups in tools/packages.
qzt_need() {
	local missing=() p
	for p in "$@"; do
		dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
	done
	[ ${#missing[@]} -eq 0 ] && return 0
	local sudo=""
	[ "$(id -u)" -eq 0 ] || sudo=sudo
	$sudo apt-get update
	DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# qzt_packages GROUP...: prints the packages of those groups, one a line.
qzt_packages() {
	local list want p groups
	list=$(dirname "${BASH_SOURCE[0]}")/packages
	[ -f "$list" ] || { echo "need.sh: no $list" >&2; return 1; }
	while read -r p groups; do
		case $p in '' | '#'*) continue ;; esac
		for want in "$@"; do
			case " $groups " in *" $want "*) echo "$p"; break ;; esac
		done
	done <"$list"
}

qzt_need_group() {
	local packages
	packages=$(qzt_packages "$@") || return 1
	[ -n "$packages" ] || { echo "need.sh: no package in group $*" >&2; return 1; }
	# shellcheck disable=SC2086
	qzt_need $packages
}
