#!/usr/bin/env bash
# tools/include_check.sh on a small tree of its own: it names every
# include of a header of lib/ and every link of rast_internal from the
# folders it watches, passes what only uses the public face, and passes the
# tree once they are gone. Usage: include_check_test.sh CHECK_SCRIPT
set -u
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/lib/format "$tree"/lib/io "$tree"/programs/common "$tree"/files "$tree"/web \
  "$tree"/python "$tree"/examples "$tree"/tests
touch "$tree"/lib/failure.hpp "$tree"/lib/api.cpp
cat > "$tree"/programs/common/a.cpp <<'SRC'
#include <format>
#include "rast/rast.hpp"
#include "files/files.hpp"
#include "format/pcx_format.hpp"
SRC
printf '#  include <io/byte_io.hpp>\n' > "$tree"/files/b.hpp
printf '#include "../lib/failure.hpp"\n#include "rast/stream.hpp"\n' > "$tree"/web/c.cpp
printf '#include "failure.hpp"\n' > "$tree"/examples/d.c
printf '#include "format/pcx_format.hpp"\n' > "$tree"/tests/e.cpp
printf 'target_link_libraries(x PRIVATE rast_internal)\n' > "$tree"/python/CMakeLists.txt
status=0
out=$(bash "$check" "$tree")
if [ $? -eq 0 ]; then echo "FAIL: the planted includes passed"; status=1; fi
for expected in programs/common/a.cpp:4: files/b.hpp:1: web/c.cpp:1: examples/d.c:1: \
  python/CMakeLists.txt:1:; do
  grep -q "^$expected" <<<"$out" || { echo "FAIL: $expected not named"; status=1; }
done
grep -qE '^(programs/common/a.cpp:[123]:|web/c.cpp:2:|tests/)' <<<"$out" &&
  { echo "FAIL: a public include or a test's include named"; status=1; }
rm "$tree"/files/b.hpp "$tree"/examples/d.c "$tree"/python/CMakeLists.txt
sed -i '4d' "$tree"/programs/common/a.cpp
sed -i '1d' "$tree"/web/c.cpp
bash "$check" "$tree" >/dev/null || { echo "FAIL: the clean tree did not pass"; status=1; }
[ "$status" -eq 0 ] && echo "include_check_test: passed"
exit "$status"
