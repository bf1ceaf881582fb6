#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Windows programs for a technician named Jürgen: vx7k.exe ($1) and the
# window's test program ($2) under wine64, in a wine prefix of this test's own
# made for that user (so the profile is C:\users\Jürgen), on COM5 linked to a
# Linux simulated pack. The table: the default service history in the
# profile; a page file, a log and a JSON record in a folder named in letters
# outside Windows' ANSI code page (Łukasz, Дмитрий); a path shown back as it
# was typed; one name for a port written three ways; and a SQLite store on
# a network share or a mapped network drive, refused. Then the window's
# Update and Save in the same folder, offscreen. Needs VX7K_SIM_LINUX; exits
# 77 (skipped) without it.
set -euo pipefail
vx7k_exe=$(realpath "$1")
window_test=$(realpath "$2")
if [[ -z ${VX7K_SIM_LINUX:-} || ! -x $VX7K_SIM_LINUX ]]; then
  echo "VX7K_SIM_LINUX names no Linux vx7k-sim to serve the COM ports: skipped"
  exit 77
fi
export WINE64=${WINE64:-/usr/lib/wine/wine64} WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# wine names the profile after USER when it makes the prefix, read in a
# UTF-8 locale that this machine has (with one it lacks, wine mangles it).
# Its programs find the profile by the same name.
export LANG=C.UTF-8 LC_ALL=C.UTF-8 USER=Jürgen
source "$(dirname "$0")/../../scripts/wine-prefix.sh"
own=$(mktemp -d -t packwarden-unicode.XXXXXX)
start_wine_prefix "$own/prefix" --persistent
source "$(dirname "$0")/com_packs.sh"
start_com_packs
trap 'end_com_packs; end_wine_prefix; rm -rf "$own"' EXIT
profile=$WINEPREFIX/drive_c/users/Jürgen
if [[ ! -d $profile ]]; then
  echo "wine made no profile C:\\users\\Jürgen (it has: $(ls "$WINEPREFIX/drive_c/users"))" >&2
  exit 1
fi
wine_environment QT_QPA_PLATFORM offscreen
wine_environment QT_QPA_FONTDIR 'Z:\usr\share\fonts\truetype\dejavu'
wine_environment QT_ENABLE_REGEXP_JIT 0
# N: is a network drive of the prefix, as a mapped share is on Windows;
# wine reads the drives' kinds as its server starts.
mkdir -p "$own/share"
ln -s "$own/share" "$WINEPREFIX/dosdevices/n:"
"$WINE64" reg add 'HKLM\Software\Wine\Drives' /v n: /d network /f >/dev/null 2>&1
"$WINESERVER" -k
"$WINESERVER" -p >>"$WINEPREFIX/wineserver.log" 2>&1

# Ł and the Cyrillic letters are in no Western code page, ü is in 1252.
folder='C:\users\Jürgen\Łukasz Дмитрий'
unix_folder="$profile/Łukasz Дмитрий"
mkdir -p "$unix_folder"
printf 'PAGE 0 AAAA\r\nPAGE 1 BBBB\r\nPAGE 2 CCCC\r\n' >"$unix_folder/fw.pages"
com_pack COM5 --report-erase-total --erase-ms 100
# COM12 is the same pack's port under a name of two digits.
ln -sfn "$(readlink "$WINEPREFIX/dosdevices/com5")" "$WINEPREFIX/dosdevices/com12"
com_links+=("$WINEPREFIX/dosdevices/com12")

# vx7k ARGS...: runs vx7k.exe; leaves out, err and status in $own.
vx7k() {
  "$WINE64" "$vx7k_exe" "$@" >"$own/out" 2>"$own/err" </dev/null && echo 0 >"$own/status" || echo $? >"$own/status"
  sed -i 's/\r$//' "$own/out" "$own/err"
}
failed=0
# check NAME WHAT: fails the row NAME when the test WHAT (a shell command) fails.
check() {
  if eval "$2"; then
    return 0
  fi
  echo "FAILED: $1 ($2)"
  echo "  status $(cat "$own/status"); out: $(head -c 600 "$own/out"); err: $(head -c 600 "$own/err")"
  failed=1
}
status_is() { [[ $(cat "$own/status") == "$1" ]]; }

vx7k -q -p COM5 identify
check "the default store, in the profile" 'status_is 0 && [[ -f $profile/AppData/Roaming/Kestrix/packwarden/history.sqlite ]]'

vx7k -q -p COM5 flash "$folder\\fw.pages"
check "a page file in the folder" 'status_is 0'

vx7k -q -p COM5 log -o "$folder\\pack.log"
check "a log written there, its path shown as typed" \
  'status_is 0 && [[ -s $unix_folder/pack.log ]] && grep -qxF "file: $folder\\pack.log" "$own/out"'

vx7k --json -q -p COM5 lverb -o "$folder\\pack.lverb"
check "the path as a JSON value" \
  'status_is 0 && [[ $(python3 -c "import json,sys; print(json.loads(sys.stdin.readline())[\"file\"])" <"$own/out") == "$folder\\pack.lverb" ]]'

vx7k -q -p COM5 flash "$folder\\missing.pages"
check "a path shown back in an error, single backslashes" 'status_is 2 && grep -qF "$folder\\missing.pages: " "$own/err"'

vx7k -q -p com12 identify
check "com12 is COM12" 'status_is 0'
vx7k -q -p '\\.\COM12' identify
check "\\\\.\\COM12 is COM12" 'status_is 0'
vx7k history --json
ports() { python3 -c 'import json, sys; print(" ".join(json.loads(line)["port"] for line in sys.stdin))' <"$own/out"; }
check "one name for a port in the history" '[[ $(ports) == "COM12 COM12 COM5 COM5 COM5 COM5" ]]'

vx7k --history-url '\\server\workshop\history.sqlite' -q -p COM5 identify
check "a store on a network share is refused" \
  'status_is 4 && grep -qF "service history \\\\server\\workshop\\history.sqlite: is on a network share" "$own/err" && grep -qF "through PostgreSQL" "$own/err"'
vx7k --history-url 'N:\history.sqlite' -q -p COM5 identify
check "a store on a mapped network drive is refused" \
  'status_is 4 && grep -qF "is on a network drive (N:)" "$own/err" && [[ -z $(ls -A "$own/share") ]]'

vx7k --help
check "--help speaks of Windows" \
  'status_is 0 && grep -qF "Device Manager" "$own/out" && ! grep -qE "man vx7k|SIGHUP|SIGTERM|129|ttyUSB" "$own/out"'

# The window, offscreen; Qt Test's report goes to a file under wine.
if ! PACKWARDEN_TEST_PORT=COM5 timeout 120 "$WINE64" "$window_test" -o "$own/window.txt,txt" >"$own/window.log" 2>&1 </dev/null; then
  echo "FAILED: the window's Update and Save in the folder"
  cat "$own/window.txt" "$own/window.log" 2>/dev/null | tr -d '\r' | head -n 60
  failed=1
fi
grep -E '^(PASS|FAIL|SKIP|Totals)' "$own/window.txt" 2>/dev/null | tr -d '\r' || true

if ((failed)); then
  exit 1
fi
echo "vx7k.exe and the window for C:\\users\\Jürgen: every row passed"
