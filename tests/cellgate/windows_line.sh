#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the Windows serial line's tests (windows_line_tests.exe, $1; further
# arguments go to it) under wine64 against simulated packs on the Linux side,
# one Linux vx7k-sim ($VX7K_SIM_LINUX) per fault the tests need, each behind
# a COM port of the wine prefix, named in the variables the tests read. Exits
# 77 (skipped) without a Linux simulator.
set -euo pipefail
tests_exe=$1
shift
# Debian keeps the 64-bit loader and its server out of PATH.
export WINE64=${WINE64:-/usr/lib/wine/wine64} WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
source "$(dirname "$0")/../windows/com_packs.sh"
start_com_packs

# COM12: above COM9, which only the device form of the name reaches.
com_pack COM12 --silent R11
com_pack COM13 --line-speed 300
com_pack COM14 --trace-ms 20
com_pack COM15 --drop-after 1
export VX7K_COM_ANSWER=COM12 VX7K_COM_TRICKLE=COM13 VX7K_COM_TALKING=COM14 VX7K_COM_PULLED=COM15
"$WINE64" "$tests_exe" "$@"
