#!/bin/sh
# Each program needs the C library alone (NEEDED in its dynamic section):
# every other library is one more to map and start on each run, for a few
# symbols the program can do without. And its run's object, all zero at
# the start, lies in .bss, which costs the run nothing until it is used:
# one member that starts as anything else moves the whole object into
# .data, hundreds of KB read from the program's file. Skips (77) without
# readelf, and in a sanitized build, whose programs need the sanitizers'
# runtimes.
# usage: linkage.sh sanitized program ...
sanitized=$1
shift
if [ "$sanitized" = 1 ]; then
	echo "a sanitized build needs the sanitizers' runtimes: not checked"
	exit 77
fi
if ! command -v readelf >/dev/null; then
	echo "readelf not found: the programs' libraries are not checked"
	exit 77
fi
status=0
for program; do
	needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' ')
	if [ "$needed" != "libc.so.6 " ]; then
		echo "${program##*/} needs ${needed:-nothing}; it should need libc.so.6 alone"
		status=1
	fi
	data=$(readelf -S -W "$program" | awk '{ for (i = 1; i < NF; i++) if ($i == ".data") print $(i + 4) }')
	data=$((0x${data:-0}))
	if [ "$data" -gt 4096 ]; then
		echo "${program##*/} has $data bytes of .data; its run's object should start in .bss"
		status=1
	fi
done
exit $status
