#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A PostgreSQL server for the history tests, in a temporary folder of its
# own: it listens on a socket in that folder only (no TCP), trusts whoever
# reaches that socket, and is stopped and removed by "stop".
#
#   history_postgresql.sh start STATE   writes STATE: "socket FOLDER" and "user NAME",
#                                       or "skip REASON" where no server can start
#   history_postgresql.sh stop STATE    stops the server and removes its folder
#   history_postgresql.sh halt STATE    stops the server and keeps its folder, as a
#                                       workshop's server goes down
#   history_postgresql.sh resume STATE  starts a halted server again (a running one stays)
#
# PostgreSQL refuses to run as root: as root the server runs as the
# unprivileged user nobody, in a folder that nobody owns. "start" always
# exits 0, so that the tests can say why they skip.
set -uo pipefail

command=${1:-} state=${2:-}
[[ -n $command && -n $state ]] || { echo "usage: $0 start|stop|halt|resume STATE" >&2; exit 2; }

skip() {
  echo "skip $*" >"$state"
  [[ -n ${folder:-} ]] && rm -rf "$folder"
  exit 0
}

as_server=()
if [[ $(id -u) -eq 0 ]]; then
  as_server=(setpriv --reuid=nobody --regid="$(id -g nobody 2>/dev/null)" --clear-groups --)
fi

start() {
  local bin
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [[ -n $bin && -x $bin/initdb && -x $bin/pg_ctl ]] ||
    skip "PostgreSQL's server is not installed (on Debian: the package postgresql)"
  if [[ ${#as_server[@]} -gt 0 ]]; then
    command -v setpriv >/dev/null || skip "running as root, and setpriv is missing to run the server as nobody"
    id nobody >/dev/null 2>&1 || skip "running as root, and there is no user nobody to run the server as"
  fi
  # As root the folder must be one that nobody can reach: under /tmp.
  local parent=${TMPDIR:-/tmp}
  [[ ${#as_server[@]} -gt 0 ]] && parent=/tmp
  folder=$(mktemp -d "$parent/packwarden-pg.XXXXXX") || skip "no temporary folder in $parent"
  if [[ ${#as_server[@]} -gt 0 ]]; then
    chown nobody "$folder" || skip "cannot hand $folder to nobody"
  fi
  "${as_server[@]}" "$bin/initdb" -D "$folder/data" -U history --auth=trust --no-sync -E UTF8 \
    >"$folder/initdb.log" 2>&1 || skip "initdb failed: $(tail -n 1 "$folder/initdb.log")"
  "${as_server[@]}" "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $folder -c unix_socket_permissions=0777 -c max_connections=200" \
    start >/dev/null 2>&1 || skip "the server did not start: $(tail -n 1 "$folder/server.log" 2>/dev/null)"
  printf 'socket %s\nuser history\nbin %s\n' "$folder" "$bin" >"$state"
}

stop() {
  [[ -f $state ]] || exit 0
  local folder bin
  folder=$(awk '$1 == "socket" {print $2}' "$state")
  bin=$(awk '$1 == "bin" {print $2}' "$state")
  if [[ -n $folder && -d $folder ]]; then
    "${as_server[@]}" "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1
    rm -rf "$folder"
  fi
  rm -f "$state"
}

server_ctl() {
  local folder bin
  folder=$(awk '$1 == "socket" {print $2}' "$state")
  bin=$(awk '$1 == "bin" {print $2}' "$state")
  [[ -n $folder && -d $folder ]] || { echo "$0: no server in $state" >&2; exit 1; }
  "${as_server[@]}" "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 "$@" >/dev/null 2>&1
}

case $command in
  start) start ;;
  stop) stop ;;
  halt) server_ctl -m fast stop ;;
  resume) server_ctl status || server_ctl -o "-c listen_addresses='' -k $(awk '$1 == "socket" {print $2}' "$state") -c unix_socket_permissions=0777 -c max_connections=200" start ;;
  *) echo "usage: $0 start|stop|halt|resume STATE" >&2; exit 2 ;;
esac
