#!/bin/sh
# Checks that every C++ file of the tree is as clang-format, with the
# tree's .clang-format, would write it; skips (77) where clang-format is
# absent. $1: the clang-format program (empty if none), $2: the tree.
clangformat=$1
tree=$2
if [ -z "$clangformat" ] || [ ! -x "$clangformat" ]; then
	echo "clang-format not found: the layout of the code is not checked"
	exit 77
fi
# Another version lays some constructs out otherwise: the layout is the one
# of Debian 12's clang-format 14.
case $("$clangformat" --version) in
*" version 14."*) ;;
*)
	echo "clang-format is not version 14: the layout of the code is not checked"
	exit 77
	;;
esac
cd "$tree" || exit 1
status=0
for f in $(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h'); do
	"$clangformat" --dry-run -Werror "$f" || status=1
done
exit $status
