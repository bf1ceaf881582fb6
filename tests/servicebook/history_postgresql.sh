#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A PostgreSQL server for the history tests, in a temporary folder of its
# own: it listens on a socket in that folder, trusts whoever reaches that
# socket, and is stopped and removed by "stop". With "tls" it also listens
# on 127.0.0.1 at a free port, as a workshop's server does, where it takes
# only TLS (a certificate for 127.0.0.1 from a CA made for this run) and
# scram-sha-256 passwords: what the Windows programs, which reach no local
# socket of Linux, connect to.
#
#   history_postgresql.sh start STATE [tls]
#                                       writes STATE: "socket FOLDER" and "user NAME",
#                                       with tls also "port N", "ca FILE" and
#                                       "password TEXT" (UTF-8, not ASCII),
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
[[ -n $command && -n $state ]] || { echo "usage: $0 start|stop|halt|resume STATE [tls]" >&2; exit 2; }

skip() {
  echo "skip $*" >"$state"
  [[ -n ${folder:-} ]] && rm -rf "$folder"
  exit 0
}

as_server=()
if [[ $(id -u) -eq 0 ]]; then
  as_server=(setpriv --reuid=nobody --regid="$(id -g nobody 2>/dev/null)" --clear-groups --)
fi

# A CA and a certificate for 127.0.0.1 signed by it, in FOLDER.
make_certificates() {
  local folder=$1
  command -v openssl >/dev/null || skip "openssl is missing to make the server's certificate"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=packwarden-test-ca \
    -keyout "$folder/ca.key" -out "$folder/ca.crt" >/dev/null 2>&1 || skip "openssl could not make a CA"
  openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$folder/server.key" \
    -out "$folder/server.csr" >/dev/null 2>&1 || skip "openssl could not make a server key"
  printf 'subjectAltName=IP:127.0.0.1\n' >"$folder/san.ext"
  openssl x509 -req -in "$folder/server.csr" -CA "$folder/ca.crt" -CAkey "$folder/ca.key" -CAcreateserial \
    -days 2 -extfile "$folder/san.ext" -out "$folder/server.crt" >/dev/null 2>&1 ||
    skip "openssl could not sign the server's certificate"
  chmod 600 "$folder/server.key"
  [[ ${#as_server[@]} -gt 0 ]] && chown nobody "$folder/server.key" "$folder/server.crt"
}

# A password whose letters lie inside and outside every ANSI code page of
# Windows, which the Windows client must send as it stands (UTF-8).
PASSWORD='Prüf-Łódź-€-Jürgen'

start() {
  local tls=${1:-} bin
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
  local listen="-c listen_addresses=''" port=
  if [[ $tls == tls ]]; then
    make_certificates "$folder"
    printf 'local all all trust\nhostssl all all 127.0.0.1/32 scram-sha-256\n' >"$folder/data/pg_hba.conf"
    listen="-c listen_addresses=127.0.0.1 -c ssl=on -c ssl_cert_file=$folder/server.crt"
    listen+=" -c ssl_key_file=$folder/server.key -c password_encryption=scram-sha-256"
  fi
  # A free port is one the server could bind: another run may take the one
  # picked between the look and the start, so a few are tried.
  local tries=1
  [[ $tls == tls ]] && tries=5
  for ((try = 0; try < tries; try++)); do
    [[ $tls == tls ]] && port=$((20000 + RANDOM % 40000))
    "${as_server[@]}" "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
      -o "$listen ${port:+-p $port} -k $folder -c unix_socket_permissions=0777 -c max_connections=200" \
      start >/dev/null 2>&1 && break
    port=none
  done
  [[ $port == none ]] && skip "the server did not start: $(tail -n 1 "$folder/server.log" 2>/dev/null)"
  printf 'socket %s\nuser history\nbin %s\nlisten %s\n' "$folder" "$bin" "$listen ${port:+-p $port}" >"$state"
  if [[ $tls == tls ]]; then
    PGCLIENTENCODING=UTF8 "${as_server[@]}" "$bin/psql" -q -h "$folder" -p "$port" -U history -d postgres \
      -c "ALTER ROLE history PASSWORD '$PASSWORD'" >/dev/null 2>&1 || skip "the password could not be set"
    printf 'port %s\nca %s\npassword %s\n' "$port" "$folder/ca.crt" "$PASSWORD" >>"$state"
  fi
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
  start) start "${3:-}" ;;
  stop) stop ;;
  halt) server_ctl -m fast stop ;;
  resume) server_ctl status || server_ctl -o "$(sed -n 's/^listen //p' "$state") -k $(awk '$1 == "socket" {print $2}' "$state") -c unix_socket_permissions=0777 -c max_connections=200" start ;;
  *) echo "usage: $0 start|stop|halt|resume STATE [tls]" >&2; exit 2 ;;
esac
