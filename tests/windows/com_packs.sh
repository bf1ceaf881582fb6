# SPDX-License-Identifier: Apache-2.0
# Simulated packs behind COM ports, for the scripts that run Windows programs
# under wine64 against the Linux simulated console. Sourced; needs
# VX7K_SIM_LINUX (the Linux vx7k-sim), WINE64 and WINESERVER, and uses
# $WINEPREFIX when it is set, else a prefix of its own.
#
#   start_com_packs            makes a work folder ($com_work) and, when
#                              needed, the prefix; exits 77 (skipped) without
#                              a Linux simulator
#   com_pack COM OPTION...     starts a pack with OPTIONs, links COM to its
#                              pseudo-terminal, and sets com_pack_pid
#   end_com_pack PID           ends one pack
#   end_com_packs              ends every pack, removes the links, the work
#                              folder and a prefix of its own

start_com_packs() {
  if [[ -z ${VX7K_SIM_LINUX:-} || ! -x $VX7K_SIM_LINUX ]]; then
    echo "VX7K_SIM_LINUX names no Linux vx7k-sim to serve the COM ports: skipped"
    exit 77
  fi
  export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  com_work=$(mktemp -d -t packwarden-com.XXXXXX)
  com_own_prefix=
  com_pack_pids=()
  com_links=()
  trap end_com_packs EXIT
  if [[ -z ${WINEPREFIX:-} ]]; then
    com_own_prefix=1
    export WINEPREFIX=$com_work/prefix
    mkdir -p "$WINEPREFIX"
    # Its own server, whose report at the end goes nowhere.
    "$WINESERVER" -p >/dev/null 2>&1
    "$WINE64" wineboot --init >"$com_work/wineboot.log" 2>&1 || { cat "$com_work/wineboot.log" >&2; exit 1; }
  fi
}

com_pack() {
  local com=$1
  shift
  local out=$com_work/$com.$RANDOM.out
  "$VX7K_SIM_LINUX" --no-register "$@" >"$out" 2>"$out.err" &
  com_pack_pid=$!
  com_pack_pids+=("$com_pack_pid")
  local tries=0
  until [[ $(head -n 1 "$out" 2>/dev/null) == /dev/pts/* ]]; do
    if ((++tries > 200)) || ! kill -0 "$com_pack_pid" 2>/dev/null; then
      echo "vx7k-sim $* gave no pseudo-terminal:" >&2
      cat "$out.err" >&2
      exit 1
    fi
    sleep 0.05
  done
  local link=$WINEPREFIX/dosdevices/${com,,}
  ln -sfn "$(head -n 1 "$out")" "$link"
  com_links+=("$link")
}

end_com_pack() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

end_com_packs() {
  local pid
  for pid in "${com_pack_pids[@]}"; do end_com_pack "$pid"; done
  rm -f "${com_links[@]}"
  if [[ -n $com_own_prefix ]]; then "$WINESERVER" -k 2>/dev/null || true; fi
  rm -rf "$com_work"
}
