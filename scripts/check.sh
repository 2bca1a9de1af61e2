#!/usr/bin/env bash
# Checks the layout of src/ first (scripts/check_layout.sh, the order of the
# README's layout line), then builds the release, asan+ubsan and tsan
# configurations and runs every unit, end-to-end, install and fuzz-corpus
# test in each; builds the Debian package and checks its contents, lintian
# among them. The format of the sources (scripts/check_format.sh) is checked
# right after the layout.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/prerequisites.sh cmake ninja-build g++ libgtest-dev groff-base lintian

parts=(layout format release package asan tsan)
declare -A title=(
  [layout]="layout check of src/"
  [format]="format check of the sources"
  [release]="release build and tests"
  [package]="Debian package"
  [asan]="asan+ubsan build and tests"
  [tsan]="tsan build and tests"
)
part_layout() { bash scripts/check_layout.sh; }
part_format() { bash scripts/check_format.sh; }
part_release() { cmake --workflow --preset check; }
part_package() {
  cmake --workflow --preset package
  bash tests/install/check_package.sh build/package
}
part_asan() { cmake --workflow --preset check-asan; }
part_tsan() { cmake --workflow --preset check-tsan; }

# A part that fails ends the check; say which parts did not run.
current=-1
report() {
  local status=$?
  [ "$status" -ne 0 ] && [ "$current" -ge 0 ] || return 0
  echo "check.sh: the ${title[${parts[$current]}]} failed (status $status)" >&2
  for later in "${parts[@]:$((current + 1))}"; do
    echo "check.sh: ${title[$later]} not run: the ${title[${parts[$current]}]} failed" >&2
  done
}
trap report EXIT
for current in "${!parts[@]}"; do
  echo "=== ${title[${parts[$current]}]}"
  "part_${parts[$current]}"
done
current=-1
