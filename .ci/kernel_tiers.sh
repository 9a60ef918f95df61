#!/usr/bin/env bash
# CI stage: which processor tiers this machine runs, and every per-tier test
# (encoder and decoder tables, kernels against the scalar tier, round trip,
# fuzz replay) run once for each tier on its own. A tier the processor lacks
# is reported as skipped, never as passed. Prints, for the log:
#   tiers: scalar ssse3 avx2 avx512_emulated (skipped: avx512)
# and as its last line "kernel_tiers: N passed, M failed", one count a tier.
set -euo pipefail
cd "$(dirname "$0")/.."
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends cmake make g++ libgtest-dev >/dev/null

# The build of the whole suite, which .ci/run has made already.
. .ci/native_build.sh
build=$native_build_dir
native_build unit_tests round_trip_test fuzz_replay_test print_tiers
"$build/tests/print_tiers"

passed=0 failed=0 ran="" skipped="" broken=""
for tier in scalar ssse3 avx2 avx512 avx512_emulated; do
  filter="*/$tier:*/${tier}_case*"
  status=0 log=""
  for suite in unit_tests round_trip_test fuzz_replay_test; do
    out=$("$build/tests/$suite" --gtest_filter="$filter" --gtest_brief=1 2>&1) || status=1
    log+="$out"$'\n'
  done
  if [ "$status" -ne 0 ]; then
    failed=$((failed + 1)) broken+=" $tier"
    echo "$log" | grep -E "FAILED|Failure" | head -20
  elif ! echo "$log" | grep -qE "\[  PASSED  \] [1-9]"; then
    skipped+=" $tier"
    echo "$log" | grep -m1 "not available" || true
  else
    passed=$((passed + 1)) ran+=" $tier"
  fi
done
echo "tiers:${ran}${skipped:+ (skipped:$skipped)}${broken:+ (FAILED:$broken)}"
echo "kernel_tiers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
