#!/usr/bin/env bash
# Coverage gate: builds with gcc --coverage at -O0, runs the test suite
# (without the slow peer, valgrind and manual-page tests), prints gcovr's
# summary and fails unless every line of the production code is run by some
# test and its branches, reported file by file, reach the figure below.
# Lines marked GCOVR_EXCL_LINE, GCOVR_EXCL_BR_LINE or between
# GCOVR_EXCL_START and GCOVR_EXCL_STOP, each with its reason, are left out;
# so are branches that only an exception thrown through a call takes
# (--exclude-throw-branches) and branches the compiler proves are never
# taken (--exclude-unreachable-branches).
#
# Production code is every one of these folders that exists, but for the
# Windows sources (files/..._windows.cpp, programs/*/..._windows.cpp),
# which are never compiled on Linux, the aarch64 tier's files, never
# compiled on x86-64, and the files of processor tiers this machine cannot
# run (printed below).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${CI:-}" = "true" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends cmake make g++ libgtest-dev gcovr
fi
for tool in cmake g++ gcov gcovr; do
  command -v "$tool" >/dev/null || { echo "$tool is missing"; echo "coverage: 0 passed, 1 failed"; exit 1; }
done

jobs=${JOBS:-$(nproc)}
build=build-coverage
log=$(mktemp)
trap 'rm -f "$log" "$log.sum"' EXIT
echo "== coverage build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DRAST_COVERAGE=ON -DRAST_WERROR=ON -DRAST_TESTS=ON &&
  cmake --build "$build" -j "$jobs"; } >"$log" 2>&1; then
  tail -40 "$log"
  echo "coverage: 0 passed, 1 failed"
  exit 1
fi
find "$build" -name '*.gcda' -delete

echo "== test suite"
set +e
ctest --test-dir "$build" -j "$jobs" --output-on-failure -E '^(interop_|valgrind_|man_pages_)' >"$log" 2>&1
tests_status=$?
set -e
tail -3 "$log"
[ "$tests_status" -eq 0 ] || grep -E '(Failed|\*\*\*)' "$log" || true
read -r tests_failed tests_total < <(sed -n \
  's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log")
# No summary line (ctest itself failed): one failure, nothing passed.
: "${tests_failed:=1}" "${tests_total:=1}"

# What counts, and what cannot run on this machine.
filters=() dirs=()
for dir in lib include files programs; do
  if [ -d "$dir" ]; then
    filters+=(--filter "$dir/")
    dirs+=("$dir/")
  fi
done
excludes=(--exclude '(programs|files)/.*_windows\.cpp')
# The aarch64 tier and its list are never compiled on x86-64 (.ci/aarch64.sh
# runs them under qemu).
excludes+=(--exclude 'lib/kernels/kernels_neon\.cpp' --exclude 'lib/kernels/tiers_aarch64\.cpp')
# The features from cpuid serve a C library without a record of them (MinGW,
# .ci/windows.sh); the GNU C library here has one.
excludes+=(--exclude 'lib/kernels/features_x86_cpuid\.cpp')
# The memory advice of a system without large pages that a program asks
# for is never compiled on Linux.
excludes+=(--exclude 'lib/io/large_pages_portable\.cpp')
# A tier's file counts only where this processor runs it. Which files were
# left out, and why, is printed, so the log says what the gate covered.
# RAST_COVERAGE_LEAVE_OUT (tier files, space-separated) leaves more out, to
# show the gate as a processor without those tiers sees it.
flags=$(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2)
has() { for f in "$@"; do [[ " $flags " == *" $f "* ]] || return 1; done; }
tier_files_in=()
tier_file() {  # file, flags the file needs
  local file=$1; shift
  [ -e "$file" ] || return 0
  if ! has "$@"; then
    excludes+=(--exclude "${file//./\\.}")
    echo "left out: $file (this processor lacks one of: $*)"
  elif [[ " ${RAST_COVERAGE_LEAVE_OUT:-} " == *" $file "* ]]; then
    excludes+=(--exclude "${file//./\\.}")
    echo "left out: $file (asked by RAST_COVERAGE_LEAVE_OUT)"
  else
    tier_files_in+=("$file")
  fi
}
tier_file lib/kernels/kernels_avx512.cpp avx512f avx512bw avx512vbmi avx512_vbmi2 avx2 bmi1 bmi2 popcnt
tier_file lib/kernels/kernels_avx2.cpp avx2 bmi1 bmi2 popcnt
tier_file lib/kernels/kernels_ssse3.cpp ssse3
echo "tier files in the gate: ${tier_files_in[*]:-none}"

echo "== coverage of ${dirs[*]}"
gcovr_args=(--root . "$build" "${filters[@]}" "${excludes[@]}"
  --exclude-throw-branches --exclude-unreachable-branches)
# Files short of 100 % of their lines, with the lines they miss.
short_of_full() { grep -Ev '^(File|-+$|Directory|TOTAL| *GCC)| (100|--)% *$' || true; }
echo "-- lines not run:"
gcovr "${gcovr_args[@]}" | short_of_full || true
echo "-- branches, file by file:"
gcovr "${gcovr_args[@]}" --branches | grep -Ev '^(-+$| *GCC)' || true
# The share of the branches above, in percent, that the tests take: the
# figure the plain code reached when it was last set (2706 of 2784
# branches, 97.2 %, on x86-64 with every tier in the gate). It is below
# 100 because gcc counts branches the source does not have: at -O0 the
# calls of the vector intrinsics, the type tests of catch clauses and the
# guards of function-local statics. The figure is held: raised when tests
# take more, and never lowered silently (only in a commit of its own that
# says why).
branch_floor=97.1
set +e
gcovr "${gcovr_args[@]}" --print-summary --fail-under-line 100 --fail-under-branch "$branch_floor" \
  >"$log.sum" 2>&1
gate_status=$?
set -e
grep -E '^(lines|branches|functions):' "$log.sum" || cat "$log.sum"
# gcovr's status: 2 for the lines, 4 for the branches, their sum for both.
if [ $((gate_status & 2)) -ne 0 ]; then
  echo "coverage gate FAILED: every line above must be run by a test, or carry a marker with its reason"
fi
if [ $((gate_status & 4)) -ne 0 ]; then
  echo "coverage gate FAILED: the branches fell below $branch_floor %"
fi
if [ "$gate_status" -ne 0 ] && [ $((gate_status & 6)) -eq 0 ]; then
  echo "coverage gate FAILED: gcovr ended with status $gate_status"
fi

passed=$((tests_total - tests_failed + (gate_status == 0 ? 1 : 0)))
failed=$((tests_failed + (gate_status == 0 ? 0 : 1)))
echo "coverage: $passed passed, $failed failed"
[ "$tests_status" -eq 0 ] && [ "$gate_status" -eq 0 ]
