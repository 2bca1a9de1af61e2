#!/usr/bin/env bash
# Builds the program alone (release, without the tests) and compares the
# shipped example files: the new lines of examples/new.txt, with their
# numbers, go to examples/added.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/prerequisites.sh cmake ninja-build g++
cmake --preset program >/dev/null
cmake --build --preset program >/dev/null
# The program reads its messages from the working directory, this checkout.
./build/program/tarvex examples/old.txt examples/new.txt examples/added.txt /nzlo
echo "--- examples/added.txt:"
tr -d '\r' < examples/added.txt
