#!/bin/sh
# The package check where cpack cannot make the package (here a cpack that
# always fails, as cpack does without the file utility): where lintian is
# there, lintdeb.sh must fail, neither pass nor skip. Skips (77) where
# lintian is absent, as lintdeb.sh does.
# usage: lintdeb_nopackage.sh lintdeb.sh build-folder program ...
lintdeb=$1
shift
if ! command -v lintian >/dev/null; then
	echo "lintian not found: the package check is not checked"
	exit 77
fi
sh "$lintdeb" false "$@"
status=$?
if [ $status -ne 1 ]; then
	echo "lintdeb.sh ended with status $status where cpack could not make the package"
	exit 1
fi
