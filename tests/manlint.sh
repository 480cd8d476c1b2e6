#!/bin/sh
# Lints the manual pages with mandoc; skips (77) where mandoc is absent.
mandoc=$1
shift
if [ -z "$mandoc" ] || [ ! -x "$mandoc" ]; then
	echo "mandoc not found: manual pages not linted"
	exit 77
fi
"$mandoc" -Tlint -W warning "$@"
