#!/usr/bin/env bash
# Checks the layout of src/ first (scripts/check_layout.sh, the order of the
# README's layout line), then builds the release, asan+ubsan and tsan
# configurations and runs every unit, end-to-end, install and fuzz-corpus
# test in each; builds the Debian package and checks its contents, lintian
# among them. The format of the sources (scripts/check_format.sh) is checked
# right after the layout, then the README's first command (scripts/example.sh),
# which must leave no file that git would show.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/prerequisites.sh cmake ninja-build g++ libgtest-dev groff-base lintian

parts=(layout format example release package asan tsan)
declare -A title=(
  [layout]="layout check of src/"
  [format]="format check of the sources"
  [example]="example run"
  [release]="release build and tests"
  [package]="Debian package"
  [asan]="asan+ubsan build and tests"
  [tsan]="tsan build and tests"
)
part_layout() { bash scripts/check_layout.sh; }
part_format() { bash scripts/check_format.sh; }
part_example() {
  local before after
  if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    bash scripts/example.sh >/dev/null
    return
  fi
  before=$(git status --porcelain --untracked-files=all)
  bash scripts/example.sh >/dev/null
  after=$(git status --porcelain --untracked-files=all)
  if [ "$before" != "$after" ]; then
    echo "the example run left files that .gitignore does not name:" >&2
    diff <(echo "$before") <(echo "$after") >&2 || true
    return 1
  fi
}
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
