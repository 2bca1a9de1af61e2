#!/usr/bin/env bash
# Builds the release and the asan+ubsan configurations and runs every unit,
# end-to-end and fuzz-corpus test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset check
cmake --workflow --preset check-asan
