#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a window test as a screen reader would meet it: on an X server of its
# own, with a session bus and the accessibility bus that Qt's bridge talks
# to, so that the events a reader hears reach the test.
# Usage: with_reader_bus.sh TEST [ARGUMENTS...]
set -eu
if [ -z "${WITH_READER_BUS_INNER:-}" ]; then
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null; rm -f "$display_file"' EXIT
    for _ in $(seq 50); do
        [ -s "$display_file" ] && break
        sleep 0.1
    done
    DISPLAY=:$(cat "$display_file") QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 WITH_READER_BUS_INNER=1 \
        dbus-run-session -- "$0" "$@"
    exit $?
fi
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
trap 'kill "$launcher" 2>/dev/null' EXIT
sleep 0.5
"$@"
