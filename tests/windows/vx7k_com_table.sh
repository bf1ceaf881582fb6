#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# vx7k.exe ($1) under wine64 on COM5, linked to a Linux simulated pack, beside
# the Linux vx7k on the same kind of pack: each row of the table runs both,
# each on a fresh pack with the row's faults, and wants the same exit status,
# the same standard output and the same error message (with the port's name
# in its place), and the same bytes in the files they write. A flash also
# leaves its row in the Windows program's service history, a file of this
# run's own. Needs VX7K_SIM_LINUX (and VX7K_LINUX, the Linux vx7k,
# else the one beside the simulator); exits 77 (skipped) without them.
set -euo pipefail
vx7k_exe=$(realpath "$1")
export WINE64=${WINE64:-/usr/lib/wine/wine64} WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
source "$(dirname "$0")/com_packs.sh"
start_com_packs
vx7k_linux=${VX7K_LINUX:-$(dirname "$VX7K_SIM_LINUX")/vx7k}
if [[ ! -x $vx7k_linux ]]; then
  echo "no Linux vx7k at $vx7k_linux to hold the Windows one to: skipped"
  exit 77
fi

# An update of 200 pages; the pack reports its erase total, so that the erase
# ends at once.
for ((page = 1; page <= 200; ++page)); do
  printf 'PAGE%03d:%s\n' "$page" "$(printf 'A%.0s' {1..60})"
done >"$com_work/image.pages"
flash_pack="--report-erase-total --erase-ms 100"
# The Windows runs' service history, of this table alone: an update refused
# in an earlier run would add its warning to this one's identify.
history="Z:$com_work/history.sqlite"

# name | the pack's options | vx7k's arguments | exit status
rows=(
  "identify||identify|0"
  "set-address||set-address 12|0"
  "flash of 200 pages|$flash_pack|flash image.pages|0"
  "log|--last-record 31|log -o pack.log|0"
  "lverb||lverb -o pack.lverb|0"
  "silent pack|--silent R209|identify|1"
  "pulled line|--drop-after 2|identify|1"
  # Last: the pack it leaves needs a new update, which a later identify of the
  # same serial number would add to its answer.
  "refused page|$flash_pack --refuse-page 3|flash image.pages|1"
)

# run SIDE PACK_OPTIONS ARGS...: runs vx7k of SIDE (windows, linux) in a
# folder of its own on a fresh pack, without progress (its rates differ from
# run to run); leaves out, err and status there.
run() {
  local side=$1 options=$2
  shift 2
  local dir=$com_work/$side
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$com_work/image.pages" "$dir/"
  # shellcheck disable=SC2086
  com_pack COM5 $options
  local port
  if [[ $side == windows ]]; then
    port=COM5
    (cd "$dir" && "$WINE64" "$vx7k_exe" --history-url "$history" -q -p COM5 "$@" >out 2>err; echo $? >status) || true
    # The console's line ends.
    sed -i 's/\r$//' "$dir/out" "$dir/err"
  else
    port=$(readlink "$WINEPREFIX/dosdevices/com5")
    (cd "$dir" && "$vx7k_linux" --no-history -q -p "$port" "$@" >out 2>err; echo $? >status) || true
  fi
  sed -i "s|$port|PORT|g" "$dir/err"
  # How long it took is no part of the comparison.
  sed -i '/^took: /d' "$dir/out"
  end_com_pack "$com_pack_pid"
}

failed=0
for row in "${rows[@]}"; do
  IFS='|' read -r name options arguments status <<<"$row"
  # shellcheck disable=SC2086
  run windows "$options" $arguments
  # shellcheck disable=SC2086
  run linux "$options" $arguments
  problems=()
  [[ $(cat "$com_work/windows/status") == "$status" ]] ||
    problems+=("exit status $(cat "$com_work/windows/status"), not $status")
  [[ $(cat "$com_work/linux/status") == "$status" ]] ||
    problems+=("the Linux vx7k's exit status $(cat "$com_work/linux/status"), not $status")
  for file in out err pack.log pack.lverb; do
    [[ -e $com_work/linux/$file || -e $com_work/windows/$file ]] || continue
    cmp -s "$com_work/linux/$file" "$com_work/windows/$file" || problems+=("$file differs:
$(diff "$com_work/linux/$file" "$com_work/windows/$file" | head -n 20 || true)")
  done
  if [[ $name == "flash of 200 pages" ]]; then
    record=$("$WINE64" "$vx7k_exe" --history-url "$history" history --json | tr -d '\r' | grep '"operation":"flash"' | head -n 1 || true)
    for field in '"outcome":"ok"' '"pages":200' '"pages_confirmed":200' '"erase_begun":true' \
                 '"serial_number":"VX7K200A0001"'; do
      [[ $record == *"$field"* ]] || problems+=("the history's flash record has no $field: $record")
    done
  fi
  if [[ ${#problems[@]} -eq 0 ]]; then
    echo "ok    $name"
  else
    failed=1
    echo "FAIL  $name (vx7k $arguments):"
    printf '      %s\n' "${problems[@]}"
    echo "      Windows error output: $(cat "$com_work/windows/err")"
  fi
done
exit $failed
