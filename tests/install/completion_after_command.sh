#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The global options complete after the command as before it, as vx7k reads
# them there: bash's completion is run on command lines, with bash-completion's
# two helpers it uses stood in for; zsh's offers the global options to every
# command's arguments.
#   tests/install/completion_after_command.sh PACKAGING
set -euo pipefail
packaging=$1
fail=0
failed() { echo "FAIL: $*" >&2; fail=1; }

_init_completion() {
  words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
  cur=${words[cword]} prev=${words[cword - 1]}
}
_filedir() { COMPREPLY=(FILE); }
# shellcheck source=/dev/null
source "$packaging/vx7k.bash-completion"

offered() {  # the words offered for the command line "$@", the last word being completed
  COMP_WORDS=(vx7k "$@") COMP_CWORD=$#
  COMPREPLY=()
  _vx7k
  echo " ${COMPREPLY[*]} "
}
expect() {  # $1: what must be offered, the rest: the command line after vx7k
  local words=$1 got
  shift
  got=$(offered "$@")
  for word in $words; do
    [[ $got == *" $word "* ]] || failed "bash offers no $word after 'vx7k $*' (offered:$got)"
  done
}
expect "--json --timeout --trace --no-history" -p COM3 identify --
expect "--dry-run --settle-ms --json --quiet" -p COM3 flash --
expect "-o --output --verbose --simulate" -p COM3 log -
expect "--csv --log --history-url" history --
expect "--version -V --json" -
expect "FILE" -p COM3 flash im
expect "1 2 3 4 5" -p COM3 strings ""

# zsh: every command's arguments are given the global options.
zsh=$packaging/vx7k.zsh-completion
calls=$(sed -n '/^case \$state in/,$p' "$zsh" | grep -c '_arguments ' || true)
with_global=$(sed -n '/^case \$state in/,$p' "$zsh" | grep -c '_arguments \$global' || true)
[[ $calls -gt 0 && $calls == "$with_global" ]] ||
  failed "zsh: $((calls - with_global)) of $calls commands' completions lack the global options"
grep -q "^      \*)$" "$zsh" || failed "zsh: the commands without options of their own get no global options"
for option in --json --timeout --trace --no-history --history-url --simulate --quiet --verbose --port --version; do
  sed -n '/^global=(/,/^)/p' "$zsh" | grep -q -- "$option" || failed "zsh: $option is no global option"
done
exit $fail
