#!/bin/sh
# Makes the Debian package of this build with cpack, checks that it holds
# every program of the family with its manual page and completion, and the
# page of the formats, and runs lintian on it, which must report no error
# and no warning. Skips (77) where lintian or dpkg-deb is absent.
# usage: lintdeb.sh cpack build-folder program ...
cpack=$1 build=$2
shift 2
for tool in lintian dpkg-deb; do
	if ! command -v "$tool" >/dev/null; then
		echo "$tool not found: the package is not checked"
		exit 77
	fi
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
	cat "$out/cpack.log"
	exit 1
fi
deb=$(ls "$out"/*.deb)

status=0
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$out/contents"
for name; do
	for file in usr/bin/$name usr/share/man/man1/$name.1.gz \
		usr/share/bash-completion/completions/$name; do
		if ! grep -qx "\./$file" "$out/contents"; then
			echo "the package lacks /$file"
			status=1
		fi
	done
done
for file in usr/share/doc/imgferry/copyright usr/share/doc/imgferry/changelog.gz \
	usr/share/man/man5/imgformats.5.gz; do
	grep -qx "\./$file" "$out/contents" || { echo "the package lacks /$file"; status=1; }
done

# lintian says once that it would rather not run as root.
lintian --fail-on error,warning "$deb" 2>"$out/lintian.err" || status=1
grep -v '^running with root privileges is not recommended!$' "$out/lintian.err" >&2
exit $status
