#!/usr/bin/env bash
# Runs the bash completion's function on command lines set up the way bash
# sets them up (COMP_WORDS, COMP_CWORD, COMP_TYPE) and checks what it offers;
# then runs the program with every switch group it offers, each of which must
# request a result of its own.
#
#   check_completion.sh SCRIPT PROGRAM WORK
set -euo pipefail

script=$1
program=$2
work=$3
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work/sub"
cd "$work"
touch old.txt older.txt new.txt response
# shellcheck source=/dev/null
source "$script"

[ "$(complete -p tarvex)" = "complete -F _tarvex tarvex" ] ||
  fail "the script registers '$(complete -p tarvex)'"

# What the function offers for the words given, the last one being completed,
# one candidate a line in sorted order. COMP_TYPE is 9 (Tab) unless the first
# argument is type=N: 63 (listing after a second Tab), 37 (menu completion).
offered() {
  local type=9
  case $1 in type=*) type=${1#type=} && shift ;; esac
  COMP_WORDS=(tarvex "$@")
  COMP_CWORD=$#
  COMP_TYPE=$type
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _tarvex
  ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

# name | words (the last one is completed; "-" stands for an empty word) |
# the candidates, blank-separated
cases=(
  "word 1 is a file name|ol|old.txt older.txt"
  "word 2 is a file name|old.txt n|new.txt"
  "an empty word 1 offers every file|-|new.txt old.txt older.txt response sub"
  "an absolute path as word 1 is a file name|$work/ol|$work/old.txt $work/older.txt"
  "an absolute path as word 2 is a file name|old.txt $work/ne|$work/new.txt"
  "no switch group as word 1|/atl|"
  "no switch group as word 2|old.txt /atl|"
  "the response file after @|@ re|response"
  "nothing after the response file|@ response /z|"
  "switch groups from word 3 on|old.txt new.txt /atl|/atl /atlh /atlhr /atlhrs /atlhs /atlr /atlrs /atls"
  "a group in any letter case|old.txt new.txt res /z /ATLH|/atlh /atlhr /atlhrs /atlhs"
  "only accepted combinations|old.txt new.txt /zb|"
  "a full group|old.txt new.txt /nblhrs|/nblhrs"
  "the whole new file|old.txt new.txt /a2l|/a2l /a2lr /a2lrs /a2ls"
  "the o of a group stands last|old.txt new.txt /zlo|/zlo"
  "options of the header|old.txt new.txt res /z /he|/HE /HE: /HEL:"
  "options of the header files|old.txt new.txt res /z /HRF|/HRF1 /HRF1o /HRF2 /HRF2o"
  "options of records|old.txt new.txt res /z /m|/M /M#: /M:"
  "a file name after /HRF1|old.txt new.txt res /z /HRF1 ol|old.txt older.txt"
  "a file name after /hrf2o|old.txt new.txt res /z /hrf2o ne|new.txt"
  "no group after /i|old.txt new.txt res /z /i /atl|"
  "a file name after /i|old.txt new.txt res /z /i $work/re|$work/response"
  "a result-file name|old.txt new.txt ne|new.txt"
  "an absolute result-file name|old.txt new.txt /z $work/ol|$work/old.txt $work/older.txt"
  "a directory|old.txt new.txt /z su|sub"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name words expected <<<"$entry"
  read -r -a list <<<"$words"
  [ "${list[-1]}" = - ] && list[-1]=''
  got=$(offered "${list[@]}" | tr '\n' ' ')
  [ "${got% }" = "$expected" ] || fail "$name: offered '${got% }', not '$expected'"
done

# A word that begins with "/" and fits no group nor option is a file name:
# the first folder of this directory's path.
top=${work#/}
top=/${top%%/*}
case ${top,,} in
/[anzwgbt12hkdmi]*) ;;  # could begin a group or an option
*)
  got=$(offered old.txt new.txt "$top")
  [ "$got" = "$top" ] || fail "a path's first folder: offered '$got', not '$top'"
  ;;
esac

# Listed (a second Tab), several candidates show what each result holds; one
# candidate, and every candidate of a menu completion, is inserted alone.
got=$(offered type=63 old.txt new.txt /atlhr)
expected="/atlhr   new, deleted and same lines, alphabetic order, numbered, with markers, reversed
/atlhrs  new, deleted and same lines, alphabetic order, numbered, with markers, reversed, short"
[ "$got" = "$expected" ] || fail "the listing of /atlhr is
$got"
got=$(offered type=63 old.txt new.txt /KB)
[ "$got" = "/KB:" ] || fail "the listing of the one candidate /KB: is '$got'"
got=$(offered type=37 old.txt new.txt /atlhr | tr '\n' ' ')
[ "$got" = "/atlhr /atlhrs " ] || fail "the menu completion of /atlhr offers '$got'"

# Every group offered for "/" (the options begin with other letters) requests
# a result of its own: each group paired with a name of its own writes it.
mapfile -t groups < <(offered old.txt new.txt / | grep '^/[anzwgbt12]')
[ "${#groups[@]}" -eq 200 ] || fail "${#groups[@]} switch groups offered, not 200"
[ "$(printf '%s\n' "${groups[@]}" | sort -u | wc -l)" -eq "${#groups[@]}" ] ||
  fail "a switch group is offered twice"
mkdir results
printf 'a\nb\n' >results/old
printf 'b\nc\n' >results/new
arguments=()
for k in "${!groups[@]}"; do arguments+=("${groups[k]}" "result$k"); done
status=0
out=$(cd results && "$program" old new "${arguments[@]}") || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status for every offered group"
checked=$(grep -c '^temp = ' <<<"$out" || true)
[ "$checked" -eq "${#groups[@]}" ] ||
  fail "the program checked $checked result files for ${#groups[@]} offered groups"
for k in "${!groups[@]}"; do
  [ -f "results/result$k" ] || fail "${groups[k]} wrote no result"
done

[ "$failures" -eq 0 ]
