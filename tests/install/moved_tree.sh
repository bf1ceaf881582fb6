#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a temporary prefix, moves the tree elsewhere, and
# runs the tool from there: an installed tree must find its own libraries
# wherever it is put.
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/moved"
tree=$work/moved

fail() { echo "FAIL: $*" >&2; exit 1; }

[[ $("$tree/bin/vx7k" --version) == "vx7k $version" ]] || fail "vx7k --version is not vx7k $version"
identified=$("$tree/bin/vx7k" --simulate identify)
grep -qx "capacity: 200Ah" <<<"$identified" || fail "vx7k --simulate identify printed: $identified"
for file in share/applications/packwarden.desktop share/icons/hicolor/128x128/apps/packwarden.png \
            share/icons/hicolor/16x16/apps/packwarden.png share/icons/hicolor/256x256/apps/packwarden.png \
            share/icons/hicolor/scalable/apps/packwarden.svg share/metainfo/com.kestrix.packwarden.metainfo.xml \
            share/bash-completion/completions/vx7k share/zsh/vendor-completions/_vx7k \
            share/fish/vendor_completions.d/vx7k.fish; do
  [[ -f $tree/$file ]] || fail "$file is not installed"
done
[[ ! -e $tree/bin/identpane ]] || fail "identpane is installed"
if command -v help2man >/dev/null; then
  for page in vx7k vx7k-sim packwarden; do
    [[ -s $tree/share/man/man1/$page.1 ]] || fail "no man page for $page"
  done
fi
# The project's libraries come from the moved tree, not from the build.
for program in vx7k packwarden; do
  while read -r library path; do
    [[ $path == "$tree/"* ]] || fail "$program takes $library from $path"
  done < <(ldd "$tree/bin/$program" | awk '/lib(tellwire|frame|framewell|cellgate|servicebook|identpane|servicepane)\.so/ {print $1, $3}')
done
echo "installed tree moved and ran: ok"
