#!/usr/bin/env bash
# aarch64 stage: cross-build the programs and the per-tier tests for 64-bit
# ARM Linux (cmake/toolchain-aarch64.cmake) and run them under qemu-user:
#   - print_tiers must choose the NEON tier,
#   - the per-tier tests (encoder and decoder tables, the kernels against
#     the scalar tier and in guarded buffers, the counted vector paths, the
#     round trip in memory, the fuzz replay) for the scalar and NEON tiers,
#     with the dispatch and processor-flag tests; the rest of the suite
#     gives nothing new on another processor and is slow under emulation,
#   - rastpack and rastcrop under qemu write byte for byte what the native
#     x86-64 build writes, from the sample, a padded PCX and random data.
# NEON's speed cannot be measured under emulation (bench/results.md).
# Ends with "aarch64: N passed, M failed"; any failure fails the stage, and
# under CI=true so does a missing tool.
set -euo pipefail
cd "$(dirname "$0")/.."
export CI="${CI:-false}"
started=$SECONDS

export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -eq 0 ]; then
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
    cmake make g++ libgtest-dev g++-aarch64-linux-gnu qemu-user python3 >/dev/null ||
    echo "aarch64: apt-get install failed"
fi

passed=0
failed=0
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAILED: $*"; }
work=$(mktemp -d)
finish() {
  local rc=$?
  rm -rf "$work"
  if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then
    failed=1
  fi
  echo "run time: $((SECONDS - started)) s"
  echo "aarch64: $passed passed, $failed failed"
  exit "$rc"
}
trap finish EXIT

missing=""
for tool in aarch64-linux-gnu-g++ qemu-aarch64 cmake make g++ python3; do
  command -v "$tool" >/dev/null || missing+=" $tool"
done
[ -d /usr/src/googletest ] || missing+=" /usr/src/googletest"
if [ -n "$missing" ]; then
  if [ "$CI" = true ]; then
    bad "missing:$missing"
    exit 1
  fi
  echo "aarch64: skipped, missing:$missing"
  exit 0
fi

jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)

echo "== cross build for aarch64 (GoogleTest from /usr/src/googletest), warnings as errors"
cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake -DRAST_WERROR=ON \
  -DRAST_TESTS=ON >/dev/null
cmake --build build-arm -j "$jobs" --target unit_tests round_trip_test fuzz_replay_test \
  tier_features_test print_tiers rastpack rastcrop >/dev/null

echo "== the tier chosen under qemu"
if tiers=$("${qemu[@]}" build-arm/tests/print_tiers); then
  echo "$tiers"
  if grep -qx 'chosen: neon' <<<"$tiers"; then ok; else bad "print_tiers did not choose neon"; fi
else
  bad "print_tiers does not run under qemu"
fi

echo "== the per-tier tests under qemu (ctest, through CMAKE_CROSSCOMPILING_EMULATOR)"
# The processes round trip starts the programs itself, which qemu-user
# cannot follow into another aarch64 program; the comparison below runs
# them instead.
selected='/(scalar|neon|neon_counted)(_case[0-9]+)?$|^Dispatch\.|^TierFeatures\.|^Kernels\.|^print_tiers$'
set +e
ctest --test-dir build-arm -j "$jobs" -R "$selected" -E '^RoundTrip\.AsProcesses$' \
  --output-on-failure >"$work/ctest.log" 2>&1
ctest_rc=$?
set -e
grep -E 'tests passed|tests failed' "$work/ctest.log" || true
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$work/ctest.log")
ctest_failed=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$work/ctest.log")
skipped=$(grep -c '(Skipped)' "$work/ctest.log" || true)
neon_ran=$(grep -cE 'Test +#[0-9]+: [^ ]*/neon(_counted)?(_case[0-9]+)? \.+ +Passed' "$work/ctest.log" || true)
neon_skipped=$(grep -E '/neon(_counted)?(_case[0-9]+)? +\(Skipped\)' "$work/ctest.log" || true)
if [ -z "$total" ] || [ "$total" -eq 0 ]; then
  bad "ctest ran no tests"
  tail -20 "$work/ctest.log"
else
  passed=$((passed + total - ctest_failed - skipped))
  failed=$((failed + ctest_failed))
  echo "ctest: $((total - ctest_failed - skipped)) passed ($neon_ran of the NEON tier)," \
    "$ctest_failed failed, $skipped skipped"
  [ "$ctest_failed" -eq 0 ] || grep -E '\*\*\*Failed|\(Failed\)|SEGFAULT|Failure' "$work/ctest.log" | head -30
fi
[ "$ctest_rc" -eq 0 ] || [ "${ctest_failed:-0}" -gt 0 ] || bad "ctest exited $ctest_rc"
[ "$neon_ran" -gt 0 ] || bad "no test of the NEON tier passed"
[ -z "$neon_skipped" ] || bad "tests of the NEON tier were skipped:"$'\n'"$neon_skipped"

echo "== the same inputs through the native x86-64 and the aarch64 programs"
# The native programs of the build .ci/run has made already.
. .ci/native_build.sh
native_build rastpack rastcrop
python3 - "$work" <<'EOF'
import random, struct, sys
out = sys.argv[1]
def header(w, h):
    return struct.pack("<4H", 1, 1, w, h)
rng = random.Random(11)
def mixed(size):
    # runs of every length up to 200 and noise between them
    data = bytearray()
    while len(data) < size:
        if rng.random() < 0.5:
            data += bytes([rng.choice([0x00, 0xFF, 0xC0, 0xC1, 0x3F])]) * rng.randrange(1, 200)
        else:
            data += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 100)))
    return bytes(data[:size])
files = {
    # random data, 2048 x 512
    "noise.icn": header(2048, 512) + bytes(rng.randrange(256) for _ in range(256 * 512)),
    # rows of 2023 pixels: 253 bytes each, in scan lines of 254 (padded)
    "padded.icn": header(2023, 300) + mixed(253 * 300),
    "mixed.icn": header(2032, 400) + mixed(254 * 400),
    "high.icn": header(1024, 64) + bytes(rng.randrange(0xC0, 0x100) for _ in range(128 * 64)),
}
for name, data in files.items():
    with open(f"{out}/{name}", "wb") as f:
        f.write(data)
EOF
cp examples/sample.icn "$work/sample.icn"
native_pack=$PWD/$native_build_dir/rastpack/rastpack
native_crop=$PWD/$native_build_dir/rastcrop/rastcrop
arm_pack=$PWD/build-arm/rastpack/rastpack
arm_crop=$PWD/build-arm/rastcrop/rastcrop
# Runs one program both ways in $work; compares status, message and output.
same_both_ways() {
  local native=$1 arm=$2 output=$3
  shift 3
  local ns as
  (cd "$work" && "$native" "$@" "native.$output" 2>native.err) && ns=0 || ns=$?
  (cd "$work" && "${qemu[@]}" "$arm" "$@" "arm.$output" 2>arm.err) && as=0 || as=$?
  if [ "$ns" != "$as" ]; then
    bad "$* ($output): status $ns native, $as on aarch64: $(cat "$work/arm.err")"
  elif ! cmp -s "$work/native.err" "$work/arm.err"; then
    bad "$* ($output): messages differ"
  elif [ "$ns" -eq 0 ] && ! cmp "$work/native.$output" "$work/arm.$output"; then
    bad "$* ($output): outputs differ"
  else
    ok
  fi
}
compared=0
for input in sample noise padded mixed high; do
  for options in "" "-R"; do
    # shellcheck disable=SC2086
    same_both_ways "$native_pack" "$arm_pack" "$input.pcx" $options "$input.icn"
    # Each side crops the PCX file the native build wrote.
    if [ -f "$work/native.$input.pcx" ]; then
      cp "$work/native.$input.pcx" "$work/in.pcx"
      same_both_ways "$native_crop" "$arm_crop" "$input.icn" in.pcx
    else
      bad "rastpack wrote no $input.pcx"
    fi
    compared=$((compared + 1))
  done
done
# The padded PCX must have padding to skip: its scan lines are longer than
# its rows (bytes 66-67 hold the scan line length, 8-9 the last column).
if python3 - "$work/native.padded.pcx" <<'EOF'; then ok; else bad "padded.pcx has no padding"; fi
import struct, sys
h = open(sys.argv[1], "rb").read(128)
xmin, _, xmax = struct.unpack_from("<3H", h, 4)
line = struct.unpack_from("<H", h, 66)[0]
sys.exit(0 if line * 8 > xmax - xmin + 1 else 1)
EOF
echo "compared $compared inputs and option sets and their crops, x86-64 against aarch64"

[ "$failed" -eq 0 ]
