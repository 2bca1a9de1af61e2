#!/usr/bin/env bash
# J1 (/zo) of one pair alone, on all cores and on one core, right after a run
# of sort that takes and gives back memory and again after a pause of 20 s,
# with the user and system time of each run, beside wc -l of both files: how
# much of a run is the program's own work and how much the system's price for
# its fresh memory.
#
#   bash bench/fresh_pages.sh REF NEW [ROUNDS] [CORE]   # defaults: 3 rounds, core 0
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 REF NEW [ROUNDS] [CORE]" >&2; exit 2; }
ref=$1 new=$2 rounds=${3:-3} core=${4:-0}
program="$(cd "$(dirname "$0")/.." && pwd)/build/release/tarvex"
[ -x "$program" ] || { echo "$program is missing: cmake --workflow --preset check" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export LC_ALL=C
timed() {
  local label=$1; shift
  /usr/bin/time -f "$label: %e s wall, %U s user, %S s system" "$@" >/dev/null
}
for _ in $(seq "$rounds"); do
  for pin in "" "taskset -c $core"; do
    where=${pin:+core $core}; where=${where:-all cores}
    sort "$ref" >/dev/null
    # shellcheck disable=SC2086
    timed "after sort, $where" $pin "$program" "$ref" "$new" "$out/t.tarvex" /zo
    sleep 20
    # shellcheck disable=SC2086
    timed "after a pause, $where" $pin "$program" "$ref" "$new" "$out/t.tarvex" /zo
  done
  timed "wc -l, core $core" taskset -c "$core" wc -l "$ref" "$new"
done
