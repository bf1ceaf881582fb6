#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Windows installer under wine64, in a wine prefix of its own in WORK:
# installed silently into Program Files, the installed vx7k.exe's --version
# and the installed window on an X server of its own (Xvfb), then
# uninstalled, which must leave behind nothing of the installation: no file
# of it, no Start-menu entry, no uninstall entry. What the window keeps of
# its user (the service history in %APPDATA%\Kestrix\packwarden, its
# settings) stays, as it should. Run by scripts/test-windows; needs WINE64
# and WINESERVER.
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
