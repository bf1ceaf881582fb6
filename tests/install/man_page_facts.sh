#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# vx7k's man page tells what the program does, all of it and nothing more:
# every exit status it lists is one the program has (its EXIT_ constants,
# and 128 + each signal it stops on, a hangup's included), and the other way
# round; every JSON
# field the page names is one the program writes, and every field the
# program writes is named.
#   tests/install/man_page_facts.sh MAN_PAGE CLI_SOURCES
set -euo pipefail
page=$1 sources=$2
[[ -f $page ]] || { echo "SKIPPED: no man page at $page (help2man is missing: scripts/setup installs it)"; exit 77; }
fail=0
failed() { echo "FAIL: $*" >&2; fail=1; }

# The statuses of the "Exit status:" list: each row's number, and those told
# beside another ("143: by SIGTERM").
listed=$(sed -n '/^\.SS "Exit status:"/,/^\.S[HS]/p' "$page" |
  grep -oE '^[0-9]+$|[0-9]+: by' | grep -oE '[0-9]+' | sort -un)
[[ -n $listed ]] || failed "the man page lists no exit status"
[[ $(grep -c '^\.SS "Exit status:"' "$page") == 1 ]] || failed "the man page lists the exit statuses more than once"
has=$(grep -oE 'EXIT_[A-Z]+ = [0-9]+' "$sources/tool.hpp" | grep -oE '[0-9]+$'
  for signal in $(grep -oE 'std::signal\(SIG[A-Z]+, on_(stop_signal|hangup)\)' "$sources/interrupt.cpp" | grep -oE 'SIG[A-Z]+'); do
    echo $((128 + $(kill -l "${signal#SIG}")))
  done)
has=$(sort -un <<<"$has")
for status in $listed; do
  grep -qx "$status" <<<"$has" || failed "the man page lists exit status $status, which vx7k does not have"
done
for status in $has; do
  grep -qx "$status" <<<"$listed" || failed "vx7k has exit status $status, which the man page does not list"
done

# Fields: each bold word of JSON OUTPUT that is no option; what the program
# writes: each key it sets in an object, each field() of a result.
named=$(sed -n '/^\.SH "JSON OUTPUT"/,/^\.SH/p' "$page" | grep -oE '\\fB[a-z_]+\\fR' | sed -E 's/\\fB|\\fR//g' | sort -u)
written=$(cat "$sources"/*.cpp | grep -oE '\["[a-z_]+"\] = |field\(outcome, "[a-z_]+"' | grep -oE '"[a-z_]+"' | tr -d '"' | sort -u)
[[ -n $named && -n $written ]] || failed "no JSON fields found in the man page or the program"
for key in $named; do
  grep -qx "$key" <<<"$written" || failed "the man page names the JSON field $key, which vx7k does not write"
done
for key in $written; do
  grep -qx "$key" <<<"$named" || failed "vx7k writes the JSON field $key, which the man page does not name"
done
exit $fail
