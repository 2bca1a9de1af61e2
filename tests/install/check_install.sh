#!/usr/bin/env bash
# Installs the program from a build of its own into a scratch prefix and runs
# the installed program as a user would, from directories of no checkout.
#
#   check_install.sh build   WORK SOURCE CMAKE GENERATOR CXX  configure, build, install into WORK/prefix
#   check_install.sh run     WORK SOURCE CMAKE VERSION        run WORK/prefix/bin/tarvex from empty directories
#   check_install.sh destdir WORK SOURCE CMAKE                install again under DESTDIR, list the files,
#                                                              uninstall from there
set -euo pipefail

mode=$1
work=$2
source_dir=$3
cmake=$4
prefix=$work/prefix
failures=0
case_number=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Line FIRST to FIRST + COUNT - 1 of a catalogue, each with a line end.
catalogue_lines() {
  sed -n "$2,$(($2 + $3 - 1))p" "$source_dir/$1"
}

case $mode in
build)
  generator=$5
  cxx=$6
  rm -rf "$work"
  "$cmake" -S "$source_dir" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Debug -DTARVEX_TESTS=OFF -DTARVEX_BENCH=OFF -DTARVEX_DATA_DIR= \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  "$cmake" --build "$work/build" --parallel 4 >/dev/null
  env -u DESTDIR "$cmake" --install "$work/build" >/dev/null
  ;;

run)
  version=$5
  program=$prefix/bin/tarvex
  [ -x "$program" ] || { echo "no installed program at $program"; exit 1; }
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT

  # name | LANG (- = not set) | what the working directory holds | arguments | status | output
  cases=(
    "English from an empty directory|-||r n|4|$(catalogue_lines messageEN 4 1)"
    "German from an empty directory|de_DE.UTF-8||r n|4|$(catalogue_lines message 4 1)"
    "German upper case|DEU||r n|4|$(catalogue_lines message 4 1)"
    "four-line message|-||r n /HR1|1|/HR1 4
$(catalogue_lines messageEN 7 4)"
    "the working directory's catalogue wins|-|messageEN=1 2 3 own|r n|4|own"
    "German installed beside English in the working directory|de_DE|messageEN=1 2 3 own|r n|4|$(catalogue_lines message 4 1)"
    "a catalogue that is a directory is not looked for elsewhere|-|messageEN/|r n|4|21, "
    "the version|-||--version|0|tarvex $version"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r name lang holds arguments status expected <<<"${entry%%$'\n'*}"
    # The expected output may run over several lines.
    case $entry in *$'\n'*) expected+=$'\n'"${entry#*$'\n'}" ;; esac
    directory=$scratch/$((++case_number))
    mkdir "$directory"
    case $holds in
    */) mkdir "$directory/$holds" ;;
    *=*) tr ' ' '\n' <<<"${holds#*=}" >"$directory/${holds%%=*}" ;;
    esac
    environment=(PATH=/usr/bin:/bin)
    [ "$lang" = - ] || environment+=("LANG=$lang")
    got_status=0
    # The arguments are split at blanks.
    # shellcheck disable=SC2086
    got=$(cd "$directory" && env -i "${environment[@]}" "$program" $arguments) || got_status=$?
    [ "$got_status" = "$status" ] || fail "$name: status $got_status, not $status"
    [ "$got" = "$expected" ] || fail "$name: printed
$got
instead of
$expected"
  done
  ;;

destdir)
  stage=$work/stage
  rm -rf "$stage"
  before=$(find "$prefix" -printf '%p %s %T@\n' | sort)
  DESTDIR=$stage "$cmake" --install "$work/build" >/dev/null
  after=$(find "$prefix" -printf '%p %s %T@\n' | sort)
  [ "$before" = "$after" ] || fail "an install with DESTDIR changed the prefix itself"
  expected="-rwxr-xr-x $prefix/bin/tarvex
-rw-r--r-- $prefix/share/bash-completion/completions/tarvex
-rw-r--r-- $prefix/share/doc/tarvex/changelog.gz
-rw-r--r-- $prefix/share/doc/tarvex/copyright
-rw-r--r-- $prefix/share/man/man1/tarvex.1.gz
-rw-r--r-- $prefix/share/tarvex/message
-rw-r--r-- $prefix/share/tarvex/messageEN"
  got=$(cd "$stage" && find . ! -type d -printf '%M /%P\n' | LC_ALL=C sort -k2)
  [ "$got" = "$expected" ] || fail "DESTDIR holds
$got
instead of
$expected"
  for pair in LICENSE:share/doc/tarvex/copyright message:share/tarvex/message \
    messageEN:share/tarvex/messageEN; do
    cmp -s "$source_dir/${pair%%:*}" "$stage$prefix/${pair#*:}" ||
      fail "$prefix/${pair#*:} differs from ${pair%%:*}"
  done
  # The manual page compressed with neither name nor time inside (gzip -n).
  page=$stage$prefix/share/man/man1/tarvex.1.gz
  gzip -dc "$page" | cmp -s "$source_dir/doc/tarvex.1" - ||
    fail "share/man/man1/tarvex.1.gz is not doc/tarvex.1"
  # Header bytes 3 to 7: the flags (a name is flag 8) and the time, all zero.
  [ "$(od -An -tu1 -j3 -N5 "$page" | tr -s ' ')" = " 0 0 0 0 0" ] ||
    fail "tarvex.1.gz holds a name or a time"
  gzip -dc "$stage$prefix/share/doc/tarvex/changelog.gz" | head -n 1 |
    grep -qx "tarvex ($(sed -n 's/^## \([^ ]*\) - .*/\1/p' "$source_dir/CHANGELOG.md" | head -n 1)) unstable; urgency=medium" ||
    fail "changelog.gz does not begin with the newest entry of CHANGELOG.md"
  # The completion bash-completion loads for the command tarvex: it completes
  # a switch group.
  got=$(bash -c 'source "$1" && COMP_WORDS=(tarvex a b /nblhr) COMP_CWORD=3 && _tarvex &&
    echo "${COMPREPLY[*]}"' - "$stage$prefix/share/bash-completion/completions/tarvex") ||
    fail "the installed completion does not run"
  [ "$got" = "/nblhr /nblhrs" ] || fail "the installed completion offers '$got' for /nblhr"
  # The uninstall target removes what the last install put in place, here
  # under DESTDIR, and the program's own directories; the prefix is left.
  DESTDIR=$stage "$cmake" --build "$work/build" --target uninstall >/dev/null ||
    fail "the uninstall failed"
  # Any file left, and the program's own directories; the directories of the
  # prefix's own path stay, whatever they are named (a checkout in a folder
  # named tarvex among them).
  got=$(cd "$stage" && find . ! -type d -printf '/%P\n'
    for own in share/tarvex share/doc/tarvex; do
      if [ -e "$stage$prefix/$own" ]; then echo "$prefix/$own"; fi
    done)
  [ -z "$got" ] || fail "after the uninstall DESTDIR still holds
$got"
  after_uninstall=$(find "$prefix" -printf '%p %s %T@\n' | sort)
  [ "$before" = "$after_uninstall" ] || fail "an uninstall from DESTDIR changed the prefix itself"
  ;;

*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac

[ "$failures" -eq 0 ]
