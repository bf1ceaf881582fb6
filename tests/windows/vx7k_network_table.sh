#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# vx7k.exe ($1) under wine64 on a network port: Debian's ser2net on
# 127.0.0.1, in RFC 2217 mode and raw, in front of a Linux simulated pack,
# beside the Linux vx7k on the same kind of port. Each row runs both, each on
# a fresh pack behind a fresh ser2net, and wants the same exit status, the
# same standard output and error (with the port's name in its place) and the
# same bytes in the files they write; a flash leaves its row, naming the
# port, in the Windows program's service history. Then what goes wrong: the
# server killed mid-update, a port nobody listens on, a server that never
# answers. Needs VX7K_SIM_LINUX (and VX7K_LINUX, else the vx7k beside it) and
# ser2net; exits 77 (skipped) without them.
set -euo pipefail
vx7k_exe=$(realpath "$1")
export WINE64=${WINE64:-/usr/lib/wine/wine64} WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
source "$(dirname "$0")/com_packs.sh"
start_com_packs
vx7k_linux=${VX7K_LINUX:-$(dirname "$VX7K_SIM_LINUX")/vx7k}
ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
if [[ ! -x $vx7k_linux || ! -x $ser2net ]]; then
  echo "no Linux vx7k at $vx7k_linux or no ser2net (scripts/setup installs it): skipped"
  exit 77
fi

for ((page = 1; page <= 200; ++page)); do
  printf 'PAGE%03d:%s\n' "$page" "$(printf 'A%.0s' {1..60})"
done >"$com_work/image.pages"
history="Z:$com_work/history.sqlite"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# serve MODE DEVICE: ser2net in front of DEVICE on a free port, in MODE
# (rfc2217, raw); sets server_pid and server_url once it listens.
serve() {
  local mode=$1 device=$2 port accepter
  port=$(free_port)
  accepter="tcp,127.0.0.1,$port"
  [[ $mode == rfc2217 ]] && accepter="telnet(rfc2217),$accepter"
  cat >"$com_work/ser2net.yaml" <<YAML
connection: &line
  accepter: $accepter
  connector: serialdev,$device,115200n81,local
  options:
    kickolduser: true
    mdns: false
    chardelay: false
YAML
  "$ser2net" -n -u -P "$com_work/ser2net.pid" -c "$com_work/ser2net.yaml" >"$com_work/ser2net.log" 2>&1 &
  server_pid=$!
  server_url=$([[ $mode == rfc2217 ]] && echo rfc2217 || echo socket)://127.0.0.1:$port
  local wanted tries=0
  wanted=$(printf '0100007F:%04X' "$port")
  until grep -q "$wanted 00000000:0000 0A" /proc/net/tcp; do
    if ((++tries > 200)); then
      echo "ser2net did not listen on port $port:" >&2
      cat "$com_work/ser2net.log" >&2
      exit 1
    fi
    sleep 0.05
  done
}

end_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}

# run SIDE ARGS...: vx7k of SIDE (windows, linux) on the port at
# $server_url, in a folder of its own; leaves out, err and status there, the
# port's name replaced by PORT.
run() {
  local side=$1
  shift
  local dir=$com_work/$side
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$com_work/image.pages" "$dir/"
  if [[ $side == windows ]]; then
    (cd "$dir" && "$WINE64" "$vx7k_exe" --history-url "$history" -q -p "$server_url" "$@" >out 2>err; echo $? >status) || true
    sed -i 's/\r$//' "$dir/out" "$dir/err"
  else
    (cd "$dir" && "$vx7k_linux" --no-history -q -p "$server_url" "$@" >out 2>err; echo $? >status) || true
  fi
  sed -i "s|$server_url|PORT|g" "$dir/err"
  sed -i '/^took: /d' "$dir/out"
}

failed=0
# check NAME PROBLEM...: one line of the table.
check() {
  local name=$1
  shift
  if [[ $# -eq 0 ]]; then
    echo "ok    $name"
  else
    failed=1
    echo "FAIL  $name:"
    printf '      %s\n' "$@"
  fi
}

# One pack and one server for each mode's rows, the Windows program first,
# then the Linux one: starting wine is what takes the time. name | vx7k's
# arguments
pack_options="--report-erase-total --erase-ms 100 --last-record 31"
rows=(
  "identify|identify"
  "flash of 200 pages|flash image.pages"
  "log|log -o pack.log"
  "lverb|lverb -o pack.lverb"
)
for mode in rfc2217 raw; do
  # shellcheck disable=SC2086
  com_pack COM9 $pack_options
  serve "$mode" "$(readlink "$WINEPREFIX/dosdevices/com9")"
  for row in "${rows[@]}"; do
    IFS='|' read -r name arguments <<<"$row"
    # shellcheck disable=SC2086
    run windows $arguments
    # shellcheck disable=SC2086
    run linux $arguments
    problems=()
    [[ $(cat "$com_work/windows/status") == 0 ]] || problems+=("exit status $(cat "$com_work/windows/status"): $(cat "$com_work/windows/err")")
    for file in out err pack.log pack.lverb; do
      [[ -e $com_work/linux/$file || -e $com_work/windows/$file ]] || continue
      cmp -s "$com_work/linux/$file" "$com_work/windows/$file" || problems+=("$file differs:
$(diff "$com_work/linux/$file" "$com_work/windows/$file" | head -n 20 || true)")
    done
    if [[ $name == "flash of 200 pages" ]]; then
      record=$("$WINE64" "$vx7k_exe" --history-url "$history" history --json | tr -d '\r' | grep '"operation":"flash"' | grep -F "\"port\":\"$server_url\"" || true)
      for field in '"outcome":"ok"' '"pages":200' '"pages_confirmed":200'; do
        [[ $record == *"$field"* ]] || problems+=("no flash record on $server_url with $field: $record")
      done
    fi
    check "$mode: $name" "${problems[@]}"
  done
  end_server
  end_com_pack "$com_pack_pid"

  # The server killed mid-update: the line went away at a page, and the
  # pack's state is told.
  com_pack COM9 --report-erase-total --erase-ms 100 --latency-ms 10
  serve "$mode" "$(readlink "$WINEPREFIX/dosdevices/com9")"
  dir=$com_work/windows
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$com_work/image.pages" "$dir/"
  # In the background, where set -e would end the subshell before its status.
  # A history of its own: the failed update would add its warning to the
  # identify of the next mode's table.
  (cd "$dir" && "$WINE64" "$vx7k_exe" --history-url "Z:$com_work/killed.sqlite" -q --trace -p "$server_url" flash image.pages \
     >out 2>err && echo 0 >status || echo $? >status) &
  flash=$!
  tries=0
  until [[ $(grep -c 'WRITE_PAGE' "$dir/err" 2>/dev/null || true) -ge 20 ]] || ((++tries > 600)); do sleep 0.05; done
  {
    kill -9 "$server_pid" || true
    wait "$server_pid" || true
    wait "$flash" || true
  } 2>/dev/null
  end_com_pack "$com_pack_pid"
  problems=()
  [[ $(cat "$dir/status") == 1 ]] || problems+=("exit status $(cat "$dir/status")")
  grep -q "^$server_url: the flash was erased and the update stopped at page [0-9]* of 200 ($server_url: device disconnected: the line went away at page [0-9]* of 200)" "$dir/err" ||
    problems+=("no line that the line went away at a page: $(grep -v ' > \| < ' "$dir/err" | head -n 3)")
  check "$mode: ser2net killed mid-update" "${problems[@]}"

  # A port nobody listens on: the system's own words in brackets differ.
  port=$(free_port)
  url=$([[ $mode == rfc2217 ]] && echo rfc2217 || echo socket)://127.0.0.1:$port
  err=$("$WINE64" "$vx7k_exe" --no-history -p "$url" identify 2>&1 >/dev/null | tr -d '\r') && status=0 || status=$?
  problems=()
  [[ $status == 3 ]] || problems+=("exit status $status")
  [[ $err == "$url: cannot open port $url: nothing listens at 127.0.0.1 port $port ("*"): check that the serial server runs and serves that port" ]] ||
    problems+=("told: $err")
  check "$mode: a port nobody listens on" "${problems[@]}"

  # A server that takes the connection and never says a word.
  python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(4)
print(s.getsockname()[1], flush=True)
time.sleep(60)' >"$com_work/deaf.port" &
  deaf=$!
  until [[ -s $com_work/deaf.port ]]; do sleep 0.05; done
  url=$([[ $mode == rfc2217 ]] && echo rfc2217 || echo socket)://127.0.0.1:$(cat "$com_work/deaf.port")
  err=$("$WINE64" "$vx7k_exe" --no-history --timeout 0.3 -p "$url" identify 2>&1 >/dev/null | tr -d '\r') && status=0 || status=$?
  linux_err=$("$vx7k_linux" --no-history --timeout 0.3 -p "$url" identify 2>&1 >/dev/null) && linux_status=0 || linux_status=$?
  kill "$deaf" 2>/dev/null || true
  wait "$deaf" 2>/dev/null || true
  rm -f "$com_work/deaf.port"
  problems=()
  [[ $status == "$linux_status" && $err == "$linux_err" ]] || problems+=("exit status $status, told: $err; the Linux vx7k: $linux_status, $linux_err")
  if [[ $mode == rfc2217 ]]; then
    [[ $err == *"did not answer the Telnet negotiation within 1 s"* ]] || problems+=("told: $err")
  fi
  check "$mode: a server that never answers" "${problems[@]}"
done
exit $failed
