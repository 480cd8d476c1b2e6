#!/usr/bin/env bash
# Drives the bash completions of completion/ the way bash does: sources a
# script, sets COMP_WORDS and COMP_CWORD, calls the function that the script
# registered with complete, and compares COMPREPLY (sorted) with the words
# written out in the table. Host file names come back as they are (bash
# quotes them itself under -o filenames). The CP/M names come from a fixture
# image made with the built programs, read through the listing, through a
# stand-in imgcheck that shows the arguments it was given, and through the
# real imgcheck when it is built beside imgferry. The format names after -f
# come from the built-in table and from definition files made here; the
# user's own files are kept out by HOME and the variables below.
# usage: completion.sh completion-folder imgferry imgblank
set -u
scripts=$1 ferry=$2 blank=$3
bindir=$(dirname "$ferry")
unset IMGFERRY_FORMATS XDG_CONFIG_HOME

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
# sub/cf.img: two hd1k slices, README.TXT in slice 0 and OTHER.TXT in slice 1.
"$blank" -f hd1k -s 0 sub/cf.img && "$blank" -f hd1k -s 1 sub/cf.img &&
	"$ferry" -f hd1k -d sub/cf.img -w readme.txt &&
	"$ferry" -f hd1k -s 1 -d sub/cf.img -w other.txt || die "the hd1k fixture failed"
# sub/game.dsk: a cpc-data DSK container with README.TXT.
"$blank" -f cpc-data sub/game.dsk &&
	"$ferry" -f cpc-data -d sub/game.dsk -w readme.txt || die "the cpc-data fixture failed"

# Definition files: the one that IMGFERRY_FORMATS names, with a comment, a
# name after blanks, a built-in name and a name defined twice (each listed
# once), a name cut by "#" and a last line without its newline; and the
# user's files under XDG_CONFIG_HOME and HOME.
mkdir -p sub/xdg/imgferry sub/home/.config/imgferry
{
	printf '# formats of the test\n\n'
	printf 'kaypro4 spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1 size=409600\n'
	printf ' \ttabbed spt=26\r\n'
	printf 'hd1k spt=1\n'
	printf 'kaypro4 spt=1\n'
	printf 'cut#comment spt=1\n'
	printf 'last spt=1'
} >sub/formats
printf 'kxdg spt=1\n' >sub/xdg/imgferry/formats
printf 'khome spt=1\n' >sub/home/.config/imgferry/formats
export HOME=$work/sub/home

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
	comp 'NOEXT NOTES.TXT' imgferry -a +r N         # -a takes a value, then names
	comp '' imgferry -a ''                          # the value itself: nothing
	comp 'NOEXT NOTES.TXT' imgferry -n NEW N        # -n takes the new name, then the old
	comp '' imgferry -n ''                          # the new name itself: nothing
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
	# The names of the format and slice given, wherever -f and -s stand.
	comp 'README.TXT' imgferry -f hd1k -d sub/cf.img ''
	comp 'OTHER.TXT' imgferry -f hd1k -s 1 -d sub/cf.img ''
	comp 'OTHER.TXT' imgferry -s 1 -d sub/cf.img -f hd1k -e ''
	comp 'OTHER.TXT' imgferry -fhd1k -s1 -dsub/cf.img O
	comp '' imgferry -d sub/cf.img ''              # as a data image: no names
	comp '' imgferry -f hd1k -s 2 -d sub/cf.img '' # no slice 2
	comp 'README.TXT' imgferry -f cpc-data -d sub/game.dsk ''
	comp '' imgferry -d sub/game.dsk ''            # a container is no data image
}
names

# Options, option values and host files.
comp '-A -H -a -b -d -e -f -l -n -o -s -u -v -w' imgferry -
comp '-A -H -a -b -d -e -f -l -n -o -s -u -v -w' imgferry -b -
comp '-A -H -a -b -d -e -f -l -n -o -s -u -v -w' imgferry -f hd1k -s 1 -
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
comp 'noext notes.txt' imgferry -f hd1k -s 1 -w n
comp 'noext notes.txt' imgferry -fkaypro2 -s1 -w n
comp '' imgferry -f hd1k -s ''                 # a slice number: nothing to offer
comp '' imgferry -s1 -f hd1k -s2 -w -u ''
comp 'plus3 plus3,basic plus3,bin,' imgferry -w -A p  # a header's kind and type
comp 'noext notes.txt' imgferry -w -A amsdos n       # its value is no host file

comp 'work.img' imgblank wo
comp "$hostfiles" imgblank DRIVEH ''
comp '-w' imgdisk -
comp 'work.img' imgdisk -w wo
comp '' imgdisk work.img -
comp 'w.txt work.img' imgdisk -w work.img w
comp '-1 -f -s -u' imgcheck -
comp '-1 -f -s -u' imgcheck -u3 -
comp '-1 -f -s -u' imgcheck -u 3 -
comp '-1 -f -s -u' imgcheck -f hd1k -s 1 -
comp '' imgcheck -s ''
comp '' imgcheck -1s ''
comp 'work.img' imgcheck -f hd1k -s 1 wo
comp 'work.img' imgcheck -1fhd1k -s1 wo
comp '' imgcheck -u ''
comp '' imgcheck -1u ''
comp 'work.img' imgcheck -u 3 wo
comp 'work.img' imgcheck -1 -- wo
comp '' imgcheck work.img -
comp '-f -s' imgblank -
comp '-f' imgblank -f
comp '' imgblank -f hd1k -s ''
comp 'work.img' imgblank -f hd1k wo
comp 'work.img' imgblank -f hd1k -s 1 wo
comp 'work.img' imgblank -s 1 -f hd1k wo
comp "$hostfiles" imgblank DRIVEH -f ''        # after a file, -f is a file
comp "$hostfiles" imgblank -x -f ''
comp "$hostfiles" imgblank -x hd1k -f ''      # -x is a file, so are the rest
comp "$hostfiles" imgblank -fhd1k ''

# The format names after -f: the built-in ones, then those of the definition
# files, searched as the programs search them. A system file would add its
# own names, so these cases need a machine without one.
builtin='cpc-data cpc-system data hd1k hd512 ibm-3740 kaypro2 osborne1 pcw z80pack-hd'
formats()
{
	local all='cpc-data cpc-system cut data hd1k hd512 ibm-3740 kaypro2 kaypro4 last osborne1 pcw tabbed z80pack-hd'
	# imgferry and imgcheck take auto too: the format the image tells.
	local any="auto $all"
	export IMGFERRY_FORMATS=$work/sub/formats
	comp "$any" imgferry -f ''
	comp 'auto' imgferry -f a
	comp '-fauto' imgferry -fa
	comp 'hd1k hd512' imgferry -f h
	comp '-fhd1k -fhd512' imgferry -fh
	comp 'kaypro2 kaypro4' imgferry -d work.img -u 3 -f k
	comp "$any" imgferry -s 1 -f ''              # -s takes a value too
	comp "$any" imgferry -s1 -b -f ''
	comp "$any" imgcheck -f ''
	comp '-1fauto' imgcheck -1fa
	comp 'kaypro2 kaypro4' imgcheck -u 3 -f k
	comp '-fhd1k -fhd512' imgcheck -fh
	comp '-1fhd1k -1fhd512' imgcheck -1fh
	comp 'hd1k hd512' imgcheck -1f h
	comp 'hd1k hd512' imgcheck -s 1 -f h
	comp "$all" imgblank -f ''
	comp 'hd1k hd512' imgblank -s 1 -f h
	comp 'last' imgblank -f hd1k -f l
	# The user's file: IMGFERRY_FORMATS, else XDG_CONFIG_HOME, else HOME.
	comp 'kaypro2 kaypro4' imgferry -f k
	XDG_CONFIG_HOME=$work/sub/xdg comp 'kaypro2 kaypro4' imgferry -f k
	IMGFERRY_FORMATS='' XDG_CONFIG_HOME=$work/sub/xdg comp 'kaypro2' imgferry -f k
	unset IMGFERRY_FORMATS
	XDG_CONFIG_HOME=$work/sub/xdg comp 'kaypro2 kxdg' imgcheck -f k
	XDG_CONFIG_HOME='' comp 'kaypro2 khome' imgblank -f k
	comp 'kaypro2 khome' imgferry -f k
	HOME='' comp "auto $builtin" imgferry -f ''
	comp '' imgblank -f a
	# imgcheck and imgblank load the names from imgferry's completion beside
	# them, in a bash that has loaded nothing else, from any folder.
	local name got
	for name in imgcheck imgblank; do
		got=$(cd / && HOME='' bash --norc --noprofile -c '
			source "$1/$2" || exit 1
			COMP_WORDS=("$2" -f "") COMP_CWORD=2
			"_$2" "$2" "" -f
			printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd" "' _ "$scripts" "$name")
		local want=$builtin
		[[ $name == imgcheck ]] && want="auto $builtin"
		[[ $got == "$want" ]] ||
			{ printf 'FAIL: %s alone, -f\n  want: %s\n  got:  %s\n' "$name" "$want" "$got"; ((++fails)); }
	done
}
if [[ -e /etc/imgferry/formats ]]; then
	echo "/etc/imgferry/formats exists: the cases of format names are skipped"
else
	formats
fi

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
comp 'X.COM' imgferry -s 1 -d cf.img -f hd1k ''
want='-1|-u|0|--|DRIVEH|-1|-u|0|--|DRIVEH|-1|-u|44|--|work.img|-1|-f|hd1k|-s|1|-u|0|--|cf.img|'
[[ $(cat bin/imgcheck.args) == "$want" ]] ||
	{ printf 'FAIL: imgcheck called as %s\n  want %s\n' "$(cat bin/imgcheck.args)" "$want"; ((++fails)); }
rm bin/imgcheck

if [[ -x $bindir/imgcheck ]]; then
	ln -s "$bindir/imgcheck" bin/imgcheck
	names
fi

((fails == 0)) || { echo "$fails completion cases failed"; exit 1; }
