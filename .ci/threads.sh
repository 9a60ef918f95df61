#!/usr/bin/env bash
# CI stage: the threads beside the main one under ThreadSanitizer. The fault
# tests of the threaded path (reads and writes on threads of their own, a
# failure on every call) and the parallel paths' tests run in a build with
# -fsanitize=thread, then both programs convert a file of many blocks there,
# and the bytes are held against the plain build's. Any report of a race
# fails the stage. Last line: "threads: N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends cmake make g++ libgtest-dev >/dev/null

build=build-tsan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DRAST_TSAN=ON -DRAST_WERROR=ON >/dev/null
# The threaded build of the fault tests, and the parallel paths' tests.
tests=(io_fault_test_threaded)
filter='\.threaded$'
[ -f tests/parallel_test.cpp ] && tests+=(parallel_test) && filter+='|^(Parallel|PacketStart|Threading|Workers)'

cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${tests[@]}" rastpack rastcrop >/dev/null
# A race report is an error, and the process's status says so.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66"

# Each test a process of its own, side by side: the slowest sets the time.
passed=0 failed=0
if ctest --test-dir "$build" -R "$filter" -j "${JOBS:-$(nproc)}" --output-on-failure \
    > "$build/ctest.log" 2>&1; then :; fi
summary=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$build/ctest.log" || true)
if [ -z "$summary" ]; then
  echo "FAILED: no test ran"; failed=$((failed + 1))
else
  total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+).*/\1/')
  bad=$(echo "$summary" | sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/')
  passed=$((passed + total - bad)) failed=$((failed + bad))
  echo "$summary"
  grep -E "ThreadSanitizer|\*\*\*Failed|Failure" "$build/ctest.log" | head -20 || true
fi

# Both programs over 4 MB images, whose files take many blocks each way.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import random, struct, sys
random.seed(20)
w, h = 4064, 8000
rows = bytearray()
for y in range(h):
    if y % 3 == 0:
        rows += bytes(random.getrandbits(8) for _ in range(w // 8))
    else:
        rows += bytes([0xFF if (y // 7) % 2 else 0x00]) * (w // 8)
open(sys.argv[1] + "/in.icn", "wb").write(struct.pack("<4H", 1, 1, w, h) + bytes(rows))
PY
plain=build-tsan-plain
cmake -S . -B "$plain" -DRAST_TESTS=OFF -DRAST_WERROR=ON >/dev/null
cmake --build "$plain" -j "${JOBS:-$(nproc)}" --target rastpack rastcrop >/dev/null
"$plain/rastpack/rastpack" "$work/in.icn" "$work/plain.pcx"
"$plain/rastcrop/rastcrop" "$work/plain.pcx" "$work/plain.icn"
for step in pack crop; do
  if [ $step = pack ]; then
    cmd=("$build/rastpack/rastpack" "$work/in.icn" "$work/t.pcx") out=t.pcx want=plain.pcx
  else
    cmd=("$build/rastcrop/rastcrop" "$work/plain.pcx" "$work/t.icn") out=t.icn want=plain.icn
  fi
  if "${cmd[@]}" 2> "$work/$step.err" && cmp -s "$work/$out" "$work/$want" && [ ! -s "$work/$step.err" ]; then
    passed=$((passed + 1)); echo "ok: $step under ThreadSanitizer, the plain build's bytes"
  else
    failed=$((failed + 1)); echo "FAILED: $step under ThreadSanitizer"; head -20 "$work/$step.err"
  fi
done
echo "threads: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
