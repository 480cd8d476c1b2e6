#!/usr/bin/env bash
# Drives the bash completions of completion/ the way bash does: sources a
# script, sets COMP_WORDS and COMP_CWORD, calls the function that the script
# registered with complete, and compares COMPREPLY (sorted) with the words
# written out in the table. Host file names come back as they are (bash
# quotes them itself under -o filenames). The CP/M names come from a fixture
# image made with the built programs, read through the listing, through a
# stand-in imgcheck that shows the arguments it was given, and through the
# real imgcheck when it is built beside imgferry.
# usage: completion.sh completion-folder imgferry imgblank
set -u
scripts=$1 ferry=$2 blank=$3
bindir=$(dirname "$ferry")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fails=0
die() { echo "$*"; exit 1; }

# The fixture: DRIVEH with files of users 0, 3, 44 and 255, and a lower-case name
# that no argument can reach; work.img with one file; host files beside.
mkdir sub bin
printf 'x\n' >notes.txt; printf 'x\n' >readme.txt; printf 'x\n' >noext
printf 'x\n' >'a b.txt'; printf 'x\n' >other.txt; printf 'x\n' >far.txt
printf 'x\n' >w.txt; printf 'x\n' >max.txt; printf '\311\0' >prog.com
"$blank" DRIVEH work.img || die "imgblank failed"
"$ferry" -w notes.txt readme.txt noext 'a b.txt' &&
	"$ferry" -b -w prog.com &&
	"$ferry" -u 3 -w other.txt &&
	"$ferry" -u 300 -w far.txt &&
	"$ferry" -u -1 -w max.txt &&
	"$ferry" -d work.img -w w.txt || die "imgferry -w failed"
# Entry 63: user 0, name "lower", type "txt", no records.
printf '\0lower   txt\0\0\0\0' | dd of=DRIVEH bs=1 seek=$((63 * 32)) conv=notrunc status=none
[[ $("$ferry" -l | grep -c lower) == 1 ]] || die "the fixture lacks its lower-case entry"

# Only what the completion may run is on its PATH: imgferry, and imgcheck
# when a case puts it there.
ln -s "$ferry" bin/imgferry

# comp WANT WORD... : completes the last WORD of the command line.
comp()
{
	local want=$1 fn got
	shift
	COMP_WORDS=("$@")
	COMP_CWORD=$(($# - 1))
	COMP_LINE="$*"
	COMP_POINT=${#COMP_LINE}
	COMPREPLY=()
	fn=$(complete -p "$1" 2>/dev/null) || { echo "FAIL: no completion for $1"; ((++fails)); return; }
	fn=${fn#*-F } fn=${fn%% *}
	PATH=$work/bin "$fn" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
	got=$( ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ')
	if [[ $got != "$want" ]]; then
		printf 'FAIL: %s\n  want: %s\n  got:  %s\n' "$*" "$want" "$got"
		((++fails))
	fi
}

for name in imgferry imgblank imgdisk imgcheck; do
	# shellcheck disable=SC1090
	source "$scripts/$name" || die "$scripts/$name does not load"
done

user0='A\ B.TXT NOEXT NOTES.TXT PROG.COM README.TXT'
hostfiles='DRIVEH a b.txt bin far.txt max.txt noext notes.txt other.txt prog.com readme.txt sub w.txt work.img'

# The CP/M names of an image, as the listing or imgcheck gives them.
names()
{
	comp "$user0" imgferry ''
	comp 'NOEXT NOTES.TXT' imgferry N
	comp 'NOEXT NOTES.TXT' imgferry no
	comp "$user0" imgferry -e ''
	comp "$user0" imgferry -b -v ''
	comp 'NOEXT NOTES.TXT' imgferry -ew N          # -ew is erasure
	comp 'NOEXT NOTES.TXT' imgferry -bw N          # -bw is extraction
	comp 'NOEXT NOTES.TXT' imgferry -o out N
	comp 'OTHER.TXT' imgferry -u 3 -e ''
	comp 'OTHER.TXT' imgferry -u3 ''
	comp 'FAR.TXT' imgferry -u 300 ''              # user byte 44
	comp 'FAR.TXT' imgferry -u ' -212' ''          # -212 & 255 = 44
	comp 'MAX.TXT' imgferry -u 99999999999999999999 ''    # strtol: LONG_MAX
	comp 'MAX.TXT' imgferry -u 9223372036854775807 ''
	comp "$user0" imgferry -u -9223372036854775808 ''     # LONG_MIN: byte 0
	comp "$user0" imgferry -u -99999999999999999999 ''
	comp "$user0" imgferry -u '' ''                # an empty -u is user 0
	comp "$user0" imgferry -u x ''                 # no digit: user 0
	comp '' imgferry -u 7 ''
	comp 'W.TXT' imgferry -d work.img ''
	comp 'W.TXT' imgferry -dwork.img -e ''
	comp 'README.TXT' imgferry NOTES.TXT R         # a second file argument
	comp '' imgferry -d missing.img ''
	comp '' imgferry -l ''                          # list mode takes no names
	comp '' imgferry -l -u 0 ''
}
names

# Options, option values and host files.
comp '-b -d -e -l -o -u -v -w' imgferry -
comp '-b -d -e -l -o -u -v -w' imgferry -b -
comp '-b' imgferry -b
comp '' imgferry NOTES.TXT -                   # no options after a file argument
comp 'work.img' imgferry -d wo
comp "$hostfiles" imgferry -d ''
comp '-dwork.img' imgferry -dwo
comp 'other.txt' imgferry -o ot
comp '' imgferry -u ''
comp 'noext notes.txt' imgferry -w n
comp 'noext notes.txt' imgferry -w -e n        # replacement reads host files
comp 'noext notes.txt' imgferry -wb n          # -wb is text insertion
comp 'noext notes.txt' imgferry -we n
comp 'noext notes.txt' imgferry -w notes.txt n
comp 'noext notes.txt' imgferry -d work.img -u 3 -w n

comp 'work.img' imgblank wo
comp "$hostfiles" imgblank DRIVEH ''
comp '-w' imgdisk -
comp 'work.img' imgdisk -w wo
comp '' imgdisk work.img -
comp 'w.txt work.img' imgdisk -w work.img w
comp '-1 -u' imgcheck -
comp '-1 -u' imgcheck -u3 -
comp '-1 -u' imgcheck -u 3 -
comp '' imgcheck -u ''
comp '' imgcheck -1u ''
comp 'work.img' imgcheck -u 3 wo
comp 'work.img' imgcheck -1 -- wo
comp '' imgcheck work.img -

# With imgcheck on PATH its -1 list is used: a stand-in shows how it is
# called and answers with a name beginning with "-", which cannot come first.
cat >bin/imgcheck <<'STUB'
#!/bin/sh
printf '%s|' "$@" >>"${0%/*}/imgcheck.args"
printf '%s\n' -DASH.TXT X.COM
STUB
chmod +x bin/imgcheck
comp 'X.COM' imgferry ''
comp '-DASH.TXT X.COM' imgferry X.COM ''
comp 'X.COM' imgferry -u 300 -d work.img ''
want='-1|-u|0|--|DRIVEH|-1|-u|0|--|DRIVEH|-1|-u|44|--|work.img|'
[[ $(cat bin/imgcheck.args) == "$want" ]] ||
	{ printf 'FAIL: imgcheck called as %s\n  want %s\n' "$(cat bin/imgcheck.args)" "$want"; ((++fails)); }
rm bin/imgcheck

if [[ -x $bindir/imgcheck ]]; then
	ln -s "$bindir/imgcheck" bin/imgcheck
	names
fi

((fails == 0)) || { echo "$fails completion cases failed"; exit 1; }
