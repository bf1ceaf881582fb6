#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every command and option vx7k's --help lists is offered by each shell's
# completion: bash and zsh name options as typed (-p, --port), fish as
# -s p and -l port.
set -euo pipefail
vx7k=$1
packaging=$2

fail=0
missing() { echo "FAIL: $1 does not offer $2" >&2; fail=1; }

# Option names of one help text, up to its global options (listed once, by
# the tool's own help).
options_of() {
  sed '/^Global options/,$d' | grep -E '^  -' | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u
}
commands=$("$vx7k" --help | sed -n '/^Subcommands:/,/^$/p' | grep -oE '^  [a-z][a-z-]*' | tr -d ' ')
[[ -n $commands ]] || { echo "FAIL: no commands in vx7k --help" >&2; exit 1; }
options=$("$vx7k" --help | options_of)
for command in $commands; do
  options+=$'\n'$("$vx7k" "$command" --help | options_of)
done
options=$(sort -u <<<"$options")

check() {  # $1: file, $2: word as the file must hold it
  grep -qE -- "(^|[^-a-z])$2([^-a-z]|\$)" "$packaging/$1" || missing "$1" "$2"
}
for command in $commands; do
  for file in vx7k.bash-completion vx7k.zsh-completion vx7k.fish; do
    check "$file" "$command"
  done
done
for option in $options; do
  check vx7k.bash-completion "$option"
  check vx7k.zsh-completion "$option"
  case $option in
    --*) check vx7k.fish "-l ${option#--}" ;;
    -*) check vx7k.fish "-s ${option#-}" ;;
  esac
done
[[ $fail -eq 0 ]] && echo "completions offer all $(wc -w <<<"$commands") commands and $(wc -w <<<"$options") options"
exit $fail
