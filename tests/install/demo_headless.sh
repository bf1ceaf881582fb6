#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/demo without a display: it says so, and identifies the simulated
# pack with the command-line tool instead of opening the window.
set -euo pipefail
source_tree=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
shown=$("$source_tree/scripts/demo" 2>&1) || fail "scripts/demo failed: $shown"
grep -q '^No display (DISPLAY and WAYLAND_DISPLAY are empty)' <<<"$shown" || fail "it did not say there is no display: $shown"
grep -qx 'capacity: 200Ah' <<<"$shown" || fail "it did not identify the simulated pack: $shown"
echo "scripts/demo without a display: ok"
