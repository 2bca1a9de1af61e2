#!/usr/bin/env bash
# Checks that every C++ source of src/, tests/, bench/, fuzz/ and completion/
# is formatted as .clang-format says (clang-format 14, installed from Debian
# when missing).
# Names each file that is not and the number of lines formatting would change;
# fails when there is any. With --fix, formats those files in place instead.
#
#   scripts/check_format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/prerequisites.sh clang-format-14 git
format="$(command -v clang-format-14 || command -v clang-format)"

# The sources git knows; in a tree without git's records (an unpacked
# archive), every source below the five folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' \
    'bench/*.cpp' 'bench/*.hpp' 'fuzz/*.cpp' 'fuzz/*.hpp' 'completion/*.cpp')
else
  mapfile -t files < <(find src tests bench fuzz completion -type f \( -name '*.cpp' -o -name '*.hpp' \) | LC_ALL=C sort)
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "check_format.sh: no source files found below src/, tests/, bench/, fuzz/ and completion/" >&2
  exit 1
fi
if [ "${1:-}" = "--fix" ]; then
  "$format" -i --style=file "${files[@]}"
  exit 0
fi

unformatted=0
changed=0
for file in "${files[@]}"; do
  lines="$("$format" --style=file "$file" | diff "$file" - | grep -c '^[<>]' || true)"
  if [ "$lines" -ne 0 ]; then
    echo "$file: $lines line(s) would change"
    unformatted=$((unformatted + 1))
    changed=$((changed + lines))
  fi
done
if [ "$unformatted" -ne 0 ]; then
  echo "check_format.sh: $unformatted of ${#files[@]} files not formatted ($changed changed lines);" \
    "scripts/check_format.sh --fix formats them" >&2
  exit 1
fi
echo "check_format.sh: all ${#files[@]} files are formatted"
