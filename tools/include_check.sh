#!/usr/bin/env bash
# The programs, the file rules, the page, the Python module and the
# examples use the library through its public face alone: include/rast/
# (and the file rules their own folder, files/). This fails, naming each
# line, on an include of one of lib/'s own headers from programs/, files/,
# web/, python/ or examples/ (a folder of lib/ such as format/ or io/, a
# header at its top such as failure.hpp, or a path into lib/ itself), and
# on a CMakeLists.txt there that links rast_internal, the target that
# carries lib/'s headers.
#
#   tools/include_check.sh [ROOT]    ROOT: the source tree (default: this one)
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
dirs=(programs files web python examples)

# lib/'s own headers by the names its code includes them with: each folder
# of lib/, and each header at its top.
names=()
for entry in lib/*; do
  base=${entry#lib/}
  if [ -d "$entry" ]; then
    names+=("$base/")
  elif [[ $base == *.hpp || $base == *.h ]]; then
    names+=("$base")
  fi
done
alternatives=$(printf '%s\n' "${names[@]}" lib/ | sed 's/[.]/[.]/g' | paste -sd '|')
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]([.][.]/)*($alternatives)"

present=()
for d in "${dirs[@]}"; do
  [ -d "$d" ] && present+=("$d")
done
sources=$(find "${present[@]}" -type f \( -name '*.c' -o -name '*.h' -o -name '*.cc' \
  -o -name '*.cpp' -o -name '*.hpp' \) | sort)
found=$(printf '%s\n' "$sources" | xargs -r grep -HnE "$pattern" || true)
links=$(find "${present[@]}" -name CMakeLists.txt -print0 | xargs -0 -r grep -Hnw rast_internal || true)

count=$(printf '%s\n' "$sources" | grep -c . || true)
problems=0
if [ -n "$found" ]; then
  echo "include_check: includes of the library's own headers (use include/rast/):"
  echo "$found"
  problems=$((problems + $(echo "$found" | wc -l)))
fi
if [ -n "$links" ]; then
  echo "include_check: links of rast_internal (link rast_archive or rasttools::rast):"
  echo "$links"
  problems=$((problems + $(echo "$links" | wc -l)))
fi
echo "include_check: $count files in ${present[*]}, $problems includes or links of the library's inside"
[ "$problems" -eq 0 ]
