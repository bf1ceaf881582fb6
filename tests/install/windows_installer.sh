#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Windows installer under wine64, in a wine prefix of its own in WORK:
# installed silently into Program Files, the licences and notices of all it
# ships, the version resource of the installer and of every program and
# DLL of the project, the MinGW runtime stripped, PATH left alone, the
# installed vx7k.exe's --version and the installed window on an X server
# of its own (Xvfb), then uninstalled, which must leave behind nothing of
# the installation: no file of it, no Start-menu entry, no uninstall entry.
# What the window keeps of its user (the service history in
# %APPDATA%\Kestrix\packwarden, its settings) stays, as it should. Then
# installed once more with /ADD_TO_PATH, which puts the programs' folder on
# PATH, and uninstalled, which takes it off. Run by scripts/test-windows;
# needs WINE64 and WINESERVER.
#
#   tests/install/windows_installer.sh INSTALLER WORK VERSION [SCREENSHOT]
#
# SCREENSHOT: where a picture of the installed window goes, where
# ImageMagick's import is at hand.
set -euo pipefail
installer=$(realpath "$1") work=$2 version=$3 screenshot=${4:-}
source "$(dirname "$0")/../../scripts/wine-prefix.sh"

pids=()
end() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  end_wine_prefix
}
trap end EXIT
fail() {
  echo "installer test: $*" >&2
  exit 1
}

mkdir -p "$work"
# A display of our own, whatever else runs on this machine.
display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
export DISPLAY=:$display
unset WAYLAND_DISPLAY
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
start_wine_prefix "$work/prefix"
"$WINESERVER" -w

c=$WINEPREFIX/drive_c
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\packwarden'
# Every file and folder of the prefix's drive, but the temporary folders and
# what the window keeps of its user.
files() {
  (cd "$c" && find . -path './users/*/Temp' -prune -o -path './windows/temp' -prune \
    -o -path './users/*/AppData/Roaming/Kestrix' -prune -o -print | sort)
}
files >"$work/before.txt"

"$WINE64" "$installer" /S
"$WINESERVER" -w
folder="$c/Program Files/packwarden"
for file in bin/packwarden.exe bin/vx7k.exe bin/Qt6Core.dll bin/platforms/qwindows.dll Uninstall.exe; do
  [[ -f $folder/$file ]] || fail "no $file in C:\\Program Files\\packwarden"
done
"$WINE64" reg query "$uninstall_key" >/dev/null 2>&1 || fail "no uninstall entry in the registry"
links=$(find "$c" -path '*Start Menu*' -name '*.lnk' | grep -c packwarden || true)
[[ $links -ge 3 ]] || fail "the Start menu has $links packwarden entries, not the window's, vx7k's and the uninstaller's"

# The licences and notices of everything shipped, each a text of some length.
for file in README.txt packwarden/LICENSE.txt qt/LGPL-3.0-only.txt qt/GPL-3.0-only.txt qt/qt6-base-copyright.txt \
  qt/qt6-serialport-copyright.txt qt/sqlite3-copyright.txt mingw-runtime/gcc-runtime-copyright.txt \
  mingw-runtime/GPL-3.txt mingw-runtime/mingw-w64-winpthreads-copyright.txt openssl/LICENSE.txt \
  postgresql-libpq/COPYRIGHT.txt; do
  [[ $(stat -c %s "$folder/licenses/$file" 2>/dev/null || echo 0) -gt 500 ]] ||
    fail "no licence file licenses\\$file, or an empty one"
done
grep -q "GCC Runtime Library Exception" "$folder/licenses/mingw-runtime/gcc-runtime-copyright.txt" ||
  fail "the MinGW runtime's notice does not state GCC's runtime library exception"
grep -q "Apache License" "$folder/licenses/packwarden/LICENSE.txt" || fail "licenses\\packwarden\\LICENSE.txt is not the project's licence"
echo "installed: the licences and notices of $(find "$folder/licenses" -type f | wc -l) files in licenses\\"

# The file properties' version: the installer's and the project's own files'.
version_resource() { strings -el "$1" | sed -n '/^ProductVersion$/{n;p;q}'; }
for file in "$installer" "$folder"/bin/packwarden.exe "$folder"/bin/vx7k.exe "$folder"/bin/lib{tellwire,frame,framewell,cellgate,servicebook,identpane,servicepane}.dll; do
  got=$(version_resource "$file")
  [[ $got == "$version" ]] || fail "$(basename "$file") has the version resource '$got', not '$version'"
done
echo "installed: the installer and the project's programs and DLLs carry the version $version"

# What the build did not make comes with its debugging symbols; installed, it has none.
for file in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  ! x86_64-w64-mingw32-objdump -h "$folder/bin/$file" | grep -q '\.debug_' || fail "bin\\$file is not stripped"
done

# PATH, unless asked for, is left alone.
environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
system_path() { "$WINE64" reg query "$environment" /v PATH 2>/dev/null | tr -d '\r'; }
! system_path | grep -qi 'packwarden\\bin' || fail "the installer put its folder on PATH unasked"

got=$("$WINE64" 'C:\Program Files\packwarden\bin\vx7k.exe' --version </dev/null | tr -d '\r')
[[ $got == "vx7k $version" ]] || fail "the installed vx7k.exe --version said '$got', not 'vx7k $version'"
echo "installed: vx7k.exe --version says $got"

# The window, as a technician starts it; it keeps its history in the
# application data folder from the start.
"$WINE64" 'C:\Program Files\packwarden\bin\packwarden.exe' </dev/null >"$work/packwarden.log" 2>&1 &
window_pid=$!
pids+=("$window_pid")
window=$(timeout 60 xdotool search --sync --onlyvisible --name 'Kestrix VX7K Service Tool' | head -n1) ||
  { cat "$work/packwarden.log" >&2; fail "the installed packwarden.exe showed no window"; }
history=$(ls "$c"/users/*/AppData/Roaming/Kestrix/packwarden/history.sqlite 2>/dev/null | head -n1)
for _ in $(seq 100); do
  [[ -n $history ]] && break
  sleep 0.1
  history=$(ls "$c"/users/*/AppData/Roaming/Kestrix/packwarden/history.sqlite 2>/dev/null | head -n1)
done
[[ -n $history ]] || fail "the window keeps no history in %APPDATA%\\Kestrix\\packwarden"
echo "installed: packwarden.exe shows its window; its history is ${history#"$c/"}"
if [[ -n $screenshot ]] && command -v import >/dev/null; then
  import -window "$window" "$screenshot" && echo "screenshot: $screenshot"
fi
kill "$window_pid"
wait "$window_pid" 2>/dev/null || true
"$WINESERVER" -k
"$WINESERVER" -w

# The uninstaller hands over to a copy of itself and returns at once.
"$WINE64" 'C:\Program Files\packwarden\Uninstall.exe' /S
"$WINESERVER" -w
files >"$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt" >"$work/left.txt"; then
  cat "$work/left.txt" >&2
  fail "uninstalling left the above behind"
fi
! "$WINE64" reg query "$uninstall_key" >/dev/null 2>&1 || fail "uninstalling left its uninstall entry in the registry"
echo "uninstalled: nothing of the installation left"

# Asked, the installer puts the programs' folder on PATH, and the uninstaller takes it off.
"$WINE64" "$installer" /S /ADD_TO_PATH
"$WINESERVER" -w
system_path | grep -qi 'C:\\Program Files\\packwarden\\bin' || fail "/ADD_TO_PATH did not put packwarden's folder on PATH: $(system_path)"
"$WINE64" 'C:\Program Files\packwarden\Uninstall.exe' /S
"$WINESERVER" -w
! system_path | grep -qi 'packwarden\\bin' || fail "uninstalling left packwarden's folder on PATH: $(system_path)"
echo "PATH: the installer puts vx7k on it when asked (/ADD_TO_PATH), and the uninstaller takes it off"
