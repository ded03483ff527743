#!/bin/sh
# writable_data.sh OBJECT...: fails when an object of the codecs or the
# game's model (the folders codec/ and game/) holds writable data: a symbol
# in .data, .bss or .data.rel. Their tables are read-only (.rodata,
# .data.rel.ro); state belongs to a run. The compiler's own references for
# exceptions (DW.ref.*) and a sanitizer's marks beside each global
# (__odr_asan.*, __asan_*, __ubsan_*) are not ours.
status=0
for o in "$@"; do
	case $o in */codec/*|*/game/*) ;; *) continue ;; esac
	found=$(objdump -t "$o" | awk '$3 != "d" && $0 ~ /[ \t]\.(data|bss)/ && $0 !~ /\.data\.rel\.ro/ && $0 !~ /DW\.ref\./ && $0 !~ /__odr_asan|__asan_|__ubsan_/')
	if [ -n "$found" ]; then
		echo "$o holds writable data:"
		echo "$found"
		status=1
	fi
done
[ $# -gt 0 ] || { echo "no objects given"; exit 1; }
exit $status
