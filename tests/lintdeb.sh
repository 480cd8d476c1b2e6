#!/bin/sh
# Makes the Debian package of this build with cpack, checks that it holds
# every program of the family with its manual page and completion, and the
# page of the formats, that its Depends line names the package of every
# library its programs need, and libc6 alone unless SANITIZED is 1, that
# cpack refuses to make a package that declares no Depends (what a machine
# without dpkg-shlibdeps would make), and runs lintian on it, which must report no error and no warning. Skips (77)
# where lintian is absent; where lintian is there, a package that cpack
# cannot make, or a missing dpkg-deb, is a failure.
# usage: lintdeb.sh cpack build-folder program ...
cpack=$1 build=$2
shift 2
if ! command -v lintian >/dev/null; then
	echo "lintian not found: the package is not checked"
	exit 77
fi
if ! command -v dpkg-deb >/dev/null; then
	echo "dpkg-deb not found: the package cannot be read"
	exit 1
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out/made" >"$out/cpack.log" 2>&1; then
	cat "$out/cpack.log"
	echo "cpack could not make the package"
	exit 1
fi
deb=$(ls "$out"/made/*.deb 2>/dev/null)
[ -f "$deb" ] || { echo "cpack made no single .deb: ${deb:-none}"; exit 1; }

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

# Depends names libc6, and the package of each library that a program of
# the package needs (NEEDED in its dynamic section), as dpkg knows it for
# this machine's architecture.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The package names of the Depends line, one a line, without versions.
echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//; s/:.*//; s/[[:space:]]//g' | grep . >"$out/depends"
grep -qx libc6 "$out/depends" || { echo "the package's Depends does not name libc6"; status=1; }
# The programs need the C library alone (tests/linkage.sh), so the package
# depends on libc6 alone, but in a sanitized build (SANITIZED=1).
if [ "${SANITIZED:-0}" != 1 ] && [ "$(cat "$out/depends")" != libc6 ]; then
	echo "the package's Depends names more than libc6"
	status=1
fi
arch=$(dpkg --print-architecture)
dpkg-deb -x "$deb" "$out/root"
for program in "$out"/root/usr/bin/*; do
	readelf -d "$program" >"$out/dynamic" || { echo "readelf cannot read ${program#"$out/root"}"; status=1; continue; }
	for soname in $(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' "$out/dynamic"); do
		owner=$(dpkg-query -S "*/$soname" 2>/dev/null | sed -n "s/^\([^:,]*\):$arch: .*/\1/p" | head -n 1)
		if [ -z "$owner" ]; then
			echo "${program#"$out/root"} needs $soname, which no installed package of $arch holds"
			status=1
		elif ! grep -qx "$owner" "$out/depends"; then
			echo "${program#"$out/root"} needs $soname of $owner, which Depends does not name"
			status=1
		fi
	done
done

# Without dpkg-shlibdeps cpack quietly makes a package with no Depends line;
# turning it off here makes the same package, which must be refused.
if "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out/bare" \
	-D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF >"$out/bare.log" 2>&1; then
	echo "cpack made a package that declares no Depends"
	status=1
elif ! grep -q 'apt-get install dpkg-dev' "$out/bare.log"; then
	cat "$out/bare.log"
	echo "cpack refused the package without Depends, but did not say to install dpkg-dev"
	status=1
fi
for left in "$out"/bare/*.deb; do
	[ -f "$left" ] && { echo "a package without Depends was left: ${left##*/}"; status=1; }
done

# lintian says once that it would rather not run as root.
lintian --fail-on error,warning "$deb" 2>"$out/lintian.err" || status=1
grep -v '^running with root privileges is not recommended!$' "$out/lintian.err" >&2
exit $status
