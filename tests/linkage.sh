#!/bin/sh
# Each program needs the C library alone (NEEDED in its dynamic section):
# every other library is one more to map and start on each run, for a few
# symbols the program can do without. Skips (77) without readelf, and in a
# sanitized build, whose programs need the sanitizers' runtimes.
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
done
exit $status
