#!/usr/bin/env bash
# Runs the Windows serial line's tests (windows_line_tests.exe, $1; further
# arguments go to it) under wine64 against simulated packs on the Linux side:
# starts one Linux vx7k-sim ($VX7K_SIM_LINUX) per fault the tests need,
# links a COM port of the wine prefix to each one's pseudo-terminal, and
# names the ports in the variables the tests read. Uses $WINEPREFIX when set,
# else a prefix of its own for this run. Exits 77 (skipped) without a Linux
# simulator.
set -euo pipefail
tests_exe=$1
shift
sim=${VX7K_SIM_LINUX:-}
if [[ -z $sim || ! -x $sim ]]; then
  echo "VX7K_SIM_LINUX names no Linux vx7k-sim to serve the COM ports: skipped"
  exit 77
fi
# Debian keeps the 64-bit loader and its server out of PATH.
export WINE64=${WINE64:-/usr/lib/wine/wine64} WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

work=$(mktemp -d -t packwarden-com.XXXXXX)
own_prefix=
packs=()
links=()
end_run() {
  for pid in "${packs[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${packs[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "${links[@]}"
  if [[ -n $own_prefix ]]; then "$WINESERVER" -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap end_run EXIT
if [[ -z ${WINEPREFIX:-} ]]; then
  own_prefix=1
  export WINEPREFIX=$work/prefix
  "$WINE64" wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
fi

# pack COM OPTION...: starts a simulated pack with OPTIONs and links COM to
# the pseudo-terminal it prints on its first line.
pack() {
  local com=$1
  shift
  local out=$work/$com.out
  "$sim" --no-register "$@" >"$out" 2>"$work/$com.err" &
  packs+=($!)
  local tries=0
  until [[ $(head -n 1 "$out" 2>/dev/null) == /dev/pts/* ]]; do
    if ((++tries > 200)) || ! kill -0 "${packs[-1]}" 2>/dev/null; then
      echo "vx7k-sim $* gave no pseudo-terminal:" >&2
      cat "$work/$com.err" >&2
      exit 1
    fi
    sleep 0.05
  done
  local link=$WINEPREFIX/dosdevices/${com,,}
  ln -sfn "$(head -n 1 "$out")" "$link"
  links+=("$link")
}

# COM12: above COM9, which only the device form of the name reaches.
pack COM12 --silent R11
pack COM13 --line-speed 300
pack COM14 --trace-ms 20
pack COM15 --drop-after 1
export VX7K_COM_ANSWER=COM12 VX7K_COM_TRICKLE=COM13 VX7K_COM_TALKING=COM14 VX7K_COM_PULLED=COM15
"$WINE64" "$tests_exe" "$@"
