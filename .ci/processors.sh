#!/usr/bin/env bash
# CI stage: the suite on processors this machine is not. qemu's user-mode
# emulator runs the test programs as three other processors: one without
# AVX-512 (Haswell), one without AVX2 (Nehalem) and one without SSSE3
# (qemu64). On each, print_tiers must name the tier that processor gets, the
# per-tier and library tests must pass with the tiers it lacks skipped, and
# rastpack and rastcrop must write the same bytes as natively. Prints, for
# the log, what each processor chose, and as its last line
# "processors: N passed, M failed", one count a check.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends cmake make g++ libgtest-dev qemu-user >/dev/null
command -v qemu-x86_64 >/dev/null || { echo "qemu-x86_64 is missing"; echo "processors: 0 passed, 1 failed"; exit 1; }

# The build of the whole suite, which .ci/run has made already.
. .ci/native_build.sh
build=$native_build_dir
native_build unit_tests round_trip_test fuzz_replay_test library_test print_tiers rastpack rastcrop

passed=0 failed=0
check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1)) && echo "ok: $name"
  else
    failed=$((failed + 1)) && echo "FAILED: $name"
  fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# qemu warns about host features its emulation leaves out; those lines are
# noise here.
emulate() { qemu-x86_64 -cpu "$cpu" "$@" 2> >(grep -v '^qemu-x86_64: warning' >&2); }
suite() { emulate "$build/tests/$1" --gtest_brief=1 > "$work/$1.log" 2>&1 || { tail -30 "$work/$1.log"; return 1; }; }
same_bytes() {
  emulate "$build/rastpack/rastpack" -R examples/sample.icn "$work/$cpu.pcx" &&
    "$build/rastpack/rastpack" -R examples/sample.icn "$work/native.pcx" &&
    cmp "$work/$cpu.pcx" "$work/native.pcx" &&
    emulate "$build/rastcrop/rastcrop" "$work/$cpu.pcx" "$work/$cpu.icn" &&
    "$build/rastcrop/rastcrop" "$work/native.pcx" "$work/native.icn" &&
    cmp "$work/$cpu.icn" "$work/native.icn"
}

for entry in Haswell:avx2 Nehalem:ssse3 qemu64:scalar; do
  cpu=${entry%%:*} want=${entry##*:}
  echo "== $cpu"
  emulate "$build/tests/print_tiers" | tee "$work/tiers.txt"
  check "$cpu gets the $want tier" grep -qx "chosen: $want" "$work/tiers.txt"
  for program in unit_tests round_trip_test fuzz_replay_test library_test; do
    check "$cpu: $program" suite "$program"
  done
  check "$cpu: rastpack and rastcrop write the native bytes" same_bytes
done
echo "processors: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
