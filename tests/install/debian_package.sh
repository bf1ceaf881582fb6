#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package as a packager would (dpkg-buildpackage -b from a
# copy of the source tree) and holds it to Debian's checks: lintian with no
# error and no warning, compressed man pages, the hardening flags, and the
# files it must and must not hold. Skips (status 77), saying why, where the
# tools or the build's packages are missing: scripts/setup does not install
# them, since the build takes minutes.
set -euo pipefail
source_tree=$1
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in dpkg-buildpackage dh lintian readelf; do
  command -v "$tool" >/dev/null || skip "$tool is missing (apt-get install dpkg-dev debhelper lintian binutils)"
done
if ! unmet=$(cd "$source_tree" && dpkg-checkbuilddeps 2>&1); then
  skip "the build's packages are missing: ${unmet#*: } (apt-get build-dep .)"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
# The tree as it stands, without build folders or anything git ignores.
(cd "$source_tree" && git ls-files -z --cached --others --exclude-standard) |
  (cd "$source_tree" && tar --null -T - -cf -) | tar -C "$work/src" -xf -

fail() { echo "FAIL: $*" >&2; exit 1; }
start=$SECONDS
source "$source_tree/scripts/jobs.sh"
(cd "$work/src" && dpkg-buildpackage -b -us -uc -j"$jobs") >"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log" >&2; fail "dpkg-buildpackage failed"; }
echo "dpkg-buildpackage -b took $((SECONDS - start)) s"
package=$(ls "$work"/packwarden_*.deb)

# Warnings a Debian maintainer would waive are listed in
# debian/packwarden.lintian-overrides, each with its reason.
lintian --fail-on error,warning --display-info "$package" | tee "$work/lintian.log" ||
  fail "lintian: $(grep -cE '^[EW]:' "$work/lintian.log") errors and warnings"

contents=$(dpkg-deb -c "$package" | awk '{print $6}')
for file in ./usr/bin/packwarden ./usr/bin/vx7k ./usr/bin/vx7k-sim ./usr/share/doc/packwarden/copyright \
            ./usr/share/doc/packwarden/changelog.gz ./usr/share/man/man1/vx7k.1.gz \
            ./usr/share/man/man1/vx7k-sim.1.gz ./usr/share/man/man1/packwarden.1.gz \
            ./usr/share/icons/hicolor/scalable/apps/packwarden.svg \
            ./usr/share/metainfo/com.kestrix.packwarden.metainfo.xml \
            ./usr/share/zsh/vendor-completions/_vx7k ./usr/share/fish/vendor_completions.d/vx7k.fish; do
  grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done
! grep -q '/usr/bin/identpane$' <<<"$contents" || fail "the package holds identpane"

dpkg-deb -x "$package" "$work/root"
for program in packwarden vx7k vx7k-sim; do
  binary=$work/root/usr/bin/$program
  readelf -h "$binary" | grep -q 'DYN' || fail "$program is not position-independent"
  readelf -d "$binary" | grep -q 'BIND_NOW' || fail "$program is not linked with -z now"
  readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "$program has no RELRO"
done
# Debian's compiler flags reached every compilation (debhelper builds verbosely).
for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Werror=format-security; do
  grep -q -- "c++ .*$flag" "$work/build.log" || fail "the build did not use $flag"
done
zcat "$work/root/usr/share/man/man1/vx7k.1.gz" | grep -q '^\.SH ENVIRONMENT' || fail "vx7k.1 has no ENVIRONMENT"
echo "package built and checked: ok"
