# SPDX-License-Identifier: Apache-2.0
# A wine prefix that lives for one run, for the scripts that run Windows
# programs under wine64. Sourced; needs WINE64 and WINESERVER.
#
#   start_wine_prefix DIR [--persistent]
#                              makes the prefix in DIR; with --persistent its
#                              server stays up between programs until the end
#   wine_environment NAME VALUE   a variable every program in it sees
#   end_wine_prefix            ends its server (and every program in it) and removes it

start_wine_prefix() {
  export WINEPREFIX=$1
  mkdir -p "$WINEPREFIX"
  # One server for the whole run instead of one per program; without it,
  # `"$WINESERVER" -w` waits until every program of the prefix has ended.
  # Its report of what it held when it ends goes to a file of the prefix.
  [[ ${2:-} == --persistent ]] && "$WINESERVER" -p >"$WINEPREFIX/wineserver.log" 2>&1
  if ! "$WINE64" wineboot --init >"$WINEPREFIX/wineboot.log" 2>&1; then
    cat "$WINEPREFIX/wineboot.log" >&2
    return 1
  fi
}

# wine hands a program the variables of its prefix's registry, and drops
# some of the caller's (every QT_* one).
wine_environment() {
  "$WINE64" reg add 'HKCU\Environment' /v "$1" /d "$2" /f >/dev/null 2>&1
}

end_wine_prefix() {
  [[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]] || return 0
  "$WINESERVER" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
