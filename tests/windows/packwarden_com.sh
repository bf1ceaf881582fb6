#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# packwarden.exe ($1) under wine64 on an X server of its own (Xvfb),
# identifying a Linux simulated pack through COM5 as a technician would: the
# port chosen with --port, then Ctrl+I from the keyboard (xdotool). The
# identification must reach the pack and come back: the window's service
# history, in the wine prefix, gains an identification of the pack through
# COM5. Leaves a picture of the window in $2. Needs VX7K_SIM_LINUX, Xvfb,
# xdotool and ImageMagick's import; exits 77 (skipped) without them.
set -euo pipefail
packwarden_exe=$(realpath "$1")
picture=$2
vx7k_exe=$(dirname "$packwarden_exe")/vx7k.exe
for program in Xvfb xdotool import; do
  if ! command -v "$program" >/dev/null; then
    echo "no $program to show the window on a display of its own: skipped"
    exit 77
  fi
done
export WINE64=${WINE64:-/usr/lib/wine/wine64} WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
source "$(dirname "$0")/com_packs.sh"
start_com_packs
com_pack COM5

# A display of our own, whatever else runs on this machine.
display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >"$com_work/xvfb.log" 2>&1 &
com_pack_pids+=($!)
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
# A wine that connects the moment the server first answers finds no display
# driver ("no driver could be loaded"); a second later it does.
sleep 1

# The service history, newest first, and whether its newest identification
# is the window's, of the pack, through COM5.
history() { "$WINE64" "$vx7k_exe" history --json 2>/dev/null | tr -d '\r'; }
identified() {
  local record
  record=$(history | grep '"operation":"identify"' | head -n 1)
  [[ $record == *'"tool_version":"packwarden'* && $record == *'"port":"COM5"'* &&
     $record == *'"outcome":"ok"'* && $record == *'"serial_number":"VX7K200A0001"'* ]]
}

# -platform: a prefix whose programs draw offscreen (QT_QPA_PLATFORM in its
# registry) would show nothing on the display.
"$WINE64" "$packwarden_exe" -platform windows --port COM5 >"$com_work/packwarden.log" 2>&1 &
com_pack_pids+=($!)
window=$(timeout 60 xdotool search --sync --onlyvisible --name 'Kestrix VX7K Service Tool' | head -n 1) || true
if [[ -z $window ]]; then
  echo "packwarden.exe showed no window within a minute:" >&2
  cat "$com_work/packwarden.log" >&2
  exit 1
fi
xdotool windowfocus --sync "$window" 2>/dev/null || true
before=$(history | wc -l)

# Ctrl+I, asked again when a window still starting up missed it.
for attempt in 1 2 3; do
  xdotool key --clearmodifiers ctrl+i
  for _ in $(seq 40); do
    after=$(history | wc -l)
    if ((after > before)) && identified; then
      sleep 0.5  # the values' labels are drawn with the next refresh
      import -window root -crop 1000x700+0+0 "$picture"
      echo "packwarden.exe identified the pack through COM5 (Ctrl+I, attempt $attempt); picture: $picture"
      exit 0
    fi
    sleep 0.25
  done
done
import -window root "$picture"
echo "packwarden.exe did not identify the pack through COM5 after Ctrl+I; picture: $picture" >&2
echo "the newest record of the service history:" >&2
history | head -n 1 >&2 || true
cat "$com_work/packwarden.log" >&2
exit 1
