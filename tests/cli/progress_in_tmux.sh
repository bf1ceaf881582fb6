#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# vx7k's progress line as a technician sees it in a terminal: a firmware
# update in tmux at 40, 60, 80 and 120 columns, through a port whose name is
# 62 characters long (a link to the simulated pack's pseudo-terminal, as a
# /dev/serial/by-id/ name is). Every line drawn fits the width; every width
# shows the percentage and the time left of the write, and the elapsed time
# of an erase that tells no total; the wider ones add the count, the rate
# and the tail of the port's name.
#   tests/cli/progress_in_tmux.sh VX7K VX7K_SIM
set -euo pipefail
vx7k=$1 sim=$2
command -v tmux >/dev/null || { echo "SKIPPED: tmux is missing (scripts/setup installs it)"; exit 77; }
work=$(mktemp -d)
sims=()
cleanup() {
  for width in 40 60 80 120; do tmux -S "$work/tmux.$width" kill-server 2>/dev/null || true; done
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
failed() { echo "FAIL at $1 columns: $2" >&2; fail=1; }

for ((page = 0; page < 300; page++)); do printf '01%04X AAFF\n' $page; done >"$work/image.pages"
mkdir -p "$work/by-id"
# /tmp/.../by-id/usb-Kestrix_VX7K_Cable_AAAA...-if00-port40: 62 characters.
port_of() {
  local head=$work/by-id/usb-Kestrix_VX7K_Cable_ tail=-if00-port$1
  while ((${#head} + ${#tail} < 62)); do head+=A; done
  echo "$head$tail"
}

# One simulated pack and one tmux server for each width, all at once.
for width in 40 60 80 120; do
  "$sim" --no-register --latency-ms 6 --erase-ms 1500 >"$work/sim.$width" 2>/dev/null &
  sims+=($!)
done
for width in 40 60 80 120; do
  for _ in $(seq 50); do [[ -s $work/sim.$width ]] && break; sleep 0.1; done
  port=$(port_of "$width")
  ln -s "$(head -1 "$work/sim.$width")" "$port"
  # Started only once tmux copies what it shows into a file.
  tmux -S "$work/tmux.$width" new-session -d -x "$width" -y 10 \
    "while [ ! -e $work/ready.$width ]; do sleep 0.05; done; TERM=xterm $vx7k --no-history -p $port flash $work/image.pages --settle-ms 200; echo \$? >$work/status.$width; sleep 60"
  tmux -S "$work/tmux.$width" pipe-pane -o "cat >$work/drawn.$width"
  touch "$work/ready.$width"
done
for width in 40 60 80 120; do
  for _ in $(seq 300); do [[ -e $work/status.$width ]] && break; sleep 0.1; done
  [[ $(cat "$work/status.$width" 2>/dev/null) == 0 ]] || failed "$width" "vx7k did not succeed"
done

for width in 40 60 80 120; do
  # Each redraw on a line of its own, escape codes dropped.
  lines=$(sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/drawn.$width" | tr '\r' '\n' | grep -E '(^| )(erase|write) ' || true)
  echo "== $width columns"
  grep -E '(^| )erase ' <<<"$lines" | sed -n '3p' || true
  grep -E '(^| )write ' <<<"$lines" | sed -n '5p' || true
  while IFS= read -r line; do
    ((${#line} < width)) || failed "$width" "a line of ${#line} characters: $line"
  done <<<"$lines"
  grep -qE '(^| )erase  [0-9]+ sectors  .*[0-9]:[0-9]{2} elapsed$' <<<"$lines" ||
    failed "$width" "no erase line with its elapsed time"
  writes=$(grep -E '(^| )write +[0-9]+% ' <<<"$lines" || true)
  [[ -n $writes ]] || failed "$width" "no write line with its percentage"
  grep -qE ' [0-9]+:[0-9]{2} left$' <<<"$writes" || failed "$width" "no write line with the time left"
  if ((width >= 60)); then
    grep -qE '\[[#.]{10,}\]  [0-9 ]+/300 pages' <<<"$writes" || failed "$width" "no bar and count"
  fi
  if ((width >= 80)); then
    grep -qE '^\.\.\..*if00-port'"$width"' write .* pages/s ' <<<"$writes" ||
      failed "$width" "no rate, or no tail of the port's name"
  fi
  # What the terminal shows at the end, no line wrapped into the next.
  shown=$(tmux -S "$work/tmux.$width" capture-pane -p | grep -E '(^| )write ' || true)
  grep -qE '(^| )write +100% ' <<<"$shown" || failed "$width" "the last line on screen is not the whole write: $shown"
done
exit $fail
