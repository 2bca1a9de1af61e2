#!/usr/bin/env bash
# Builds the release configuration and compares the shipped example files:
# the new lines of examples/new.txt, with their numbers, go to
# examples/added.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
# The program reads its messages from the working directory.
./build/release/tarvex examples/old.txt examples/new.txt examples/added.txt /nzlo
echo "--- examples/added.txt:"
tr -d '\r' < examples/added.txt
