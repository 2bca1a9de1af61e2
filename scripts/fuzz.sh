#!/usr/bin/env bash
# Builds every fuzz target with clang's libFuzzer and the address and
# undefined-behaviour sanitizers (preset "fuzz", in build/fuzz), and runs each
# for FUZZ_SECONDS seconds (10 by default) on a copy of its corpus. Fails on
# the first finding; its input is left in build/fuzz/runs/<target>/findings/.
# Installs clang and its libFuzzer runtime from Debian when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-10}"

bash scripts/prerequisites.sh clang-14 libclang-rt-14-dev
compiler="$(command -v clang++-14 || command -v clang++)"

cmake --preset fuzz --fresh -DCMAKE_CXX_COMPILER="$compiler"
cmake --build --preset fuzz

status=0
for source in fuzz/*_fuzz.cpp; do
  target="$(basename "$source" .cpp)"
  # Absolute paths: the targets that run on files work in a scratch directory.
  runs="$PWD/build/fuzz/runs/$target"
  rm -rf "$runs"
  mkdir -p "$runs/corpus" "$runs/findings" "$runs/tmp"
  cp fuzz/corpus/"$target"/* "$runs/corpus/"
  echo "== $target: $seconds s"
  if ! TMPDIR="$runs/tmp" "build/fuzz/fuzz/$target" -max_total_time="$seconds" \
      -timeout=20 -print_final_stats=1 -artifact_prefix="$runs/findings/" \
      "$runs/corpus" </dev/null >"$runs/log" 2>&1; then
    echo "$target found a fault; its input is in $runs/findings/:" >&2
    tail -n 40 "$runs/log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$runs/log" || true
  fi
done
exit "$status"
