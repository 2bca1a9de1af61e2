#!/usr/bin/env bash
# Checks the layout of src/: each folder may include headers of itself and of
# the folders below it only. The order is the README's layout line, the one
# place it is written down, top to bottom:
#   Layout: `src/{frame,output,...,platform}/` ...
# A folder of the order that does not exist is left out; a folder of src/
# that is not in the order is an error (a new folder needs its place). Files
# directly in src/ (main.cpp) stand above every folder.
#
#   scripts/check_layout.sh [TREE]   (TREE holds README.md and src/; default:
#                                     this checkout)
#
# Inside a folder the files must have an order too: no include may run back
# up between them. A file's .hpp and .cpp count as one; a circle of includes
# among the files of one folder is printed as "src/folder/: the includes run
# in a circle: a -> b -> a" and fails like a wrong include.
#
# Prints one line a wrong include, "file:line: includes "header" (folder is
# above folder)", one line a circle, and fails when there is any.
set -euo pipefail

tree="${1:-$(dirname "$0")/..}"
src="$tree/src"
[ -d "$src" ] || { echo "check_layout.sh: no folder $src" >&2; exit 2; }
layout="$(grep -m1 -o '^Layout: `src/{[a-z_,]*}/`' "$tree/README.md" 2>/dev/null || true)"
if [ -z "$layout" ]; then
  echo "check_layout.sh: $tree/README.md has no layout line (Layout: \`src/{top,...,bottom}/\`)" >&2
  exit 2
fi
layout="${layout#*\{}"
IFS=, read -r -a order <<<"${layout%\}*}"

declare -A rank=()
for index in "${!order[@]}"; do rank[${order[$index]}]=$index; done

failures=0
# The includes between files of one folder: "folder/file" -> the names of
# the files it includes there, blank-separated.
declare -A inside=()
for folder_path in "$src"/*/; do
  folder="$(basename "$folder_path")"
  if [ -z "${rank[$folder]+set}" ]; then
    echo "src/$folder/: a folder that is not in the layout order (${order[*]})"
    failures=$((failures + 1))
  fi
done

while IFS= read -r -d '' file; do
  relative="${file#"$src"/}"
  case "$relative" in
    */*) folder="${relative%%/*}" ;;
    *) continue ;;  # directly in src/: on top
  esac
  [ -n "${rank[$folder]+set}" ] || continue  # already reported above
  line_number=0
  while IFS= read -r line || [ -n "$line" ]; do
    line_number=$((line_number + 1))
    [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"\<]([^\"\>]+)[\"\>] ]] || continue
    header="${BASH_REMATCH[1]}"
    [[ "$header" == */* ]] || continue
    target="${header%%/*}"
    [ -n "${rank[$target]+set}" ] || continue  # not a folder of src/ (or reported above)
    if [ "$target" = "$folder" ]; then
      from="${relative%.*}"
      to="${header%.*}"
      [ "$from" = "$to" ] || inside[$from]+=" $to"
      continue
    fi
    if [ "${rank[$target]}" -lt "${rank[$folder]}" ]; then
      echo "src/$relative:$line_number: includes \"$header\" ($target is above $folder)"
      failures=$((failures + 1))
    fi
  done <"$file"
done < <(find "$src" -type f \( -name '*.hpp' -o -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

# A depth-first walk from every file; a file met again while it is still on
# the walk's path closes a circle.
declare -A state=()  # "walking" while on the path, "done" after
path=()
walk() {
  local file="$1" next k
  state[$file]=walking
  path+=("$file")
  for next in ${inside[$file]-}; do
    if [ "${state[$next]-}" = walking ]; then
      local circle=""
      for ((k = ${#path[@]} - 1; k >= 0; k--)); do
        circle="${path[$k]##*/} -> $circle"
        [ "${path[$k]}" = "$next" ] && break
      done
      echo "src/${next%%/*}/: the includes run in a circle: $circle${next##*/}"
      failures=$((failures + 1))
    elif [ -z "${state[$next]-}" ]; then
      walk "$next"
    fi
  done
  unset 'path[${#path[@]}-1]'
  state[$file]=done
}
while IFS= read -r file; do
  [ -n "${state[$file]-}" ] || walk "$file"
done < <(printf '%s\n' "${!inside[@]}" | sort)

if [ "$failures" -ne 0 ]; then
  echo "check_layout.sh: $failures wrong place(s) in the layout of src/ (top to bottom: ${order[*]})" >&2
  exit 1
fi
echo "check_layout.sh: src/ keeps the layout (top to bottom: ${order[*]})"
