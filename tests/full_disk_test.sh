#!/usr/bin/env bash
# A real full disk: a tmpfs of 64 KiB, mounted for the test and filled up.
# A device such as /dev/full is written in place and shows nothing of what
# a failed run leaves on a disk; here every failing run must leave the
# output as it found it (an old file byte for byte, or no file) and no
# temporary file, and a run that fits must replace the old file.
#
#   full_disk_test.sh RASTPACK RASTCROP
#
# RAST_RUNNER, when set, comes before each program (wine for the .exe
# files). Mounting needs root: where it is not allowed the test says so and
# is skipped (status 77), or fails when CI=true.
set -uo pipefail
pack=$(realpath "$1")
crop=$(realpath "$2")
runner=${RAST_RUNNER:-}

base=$(mktemp -d)
mnt="$base/disk"
mkdir "$mnt"
cleanup() {
  umount "$mnt" 2>/dev/null
  rm -rf "$base"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=64k tmpfs "$mnt" 2>"$base/mount.err"; then
  echo "full_disk: cannot mount a tmpfs here ($(cat "$base/mount.err")); needs root"
  if [ "${CI:-}" = true ]; then exit 1; fi
  exit 77
fi

passed=0
failed=0
bad() { failed=$((failed + 1)); echo "FAILED: $*"; }

# Inputs outside the small disk: a PCX file of noise and its bitmap (each
# far more than 64 KiB once converted), and a small bitmap that fits.
python3 - "$base" <<'EOF'
import random, struct, sys
rng = random.Random(16)
with open(sys.argv[1] + "/big.icn", "wb") as f:
    f.write(struct.pack("<4H", 1, 1, 800, 1000) + bytes(rng.randrange(256) for _ in range(100 * 1000)))
with open(sys.argv[1] + "/small.icn", "wb") as f:
    f.write(struct.pack("<4H", 1, 1, 16, 4) + bytes([0, 0, 255, 255, 0xC0, 0xC0, 0x12, 0x34]))
EOF
(cd "$base" && $runner "$pack" big.icn big.pcx) || bad "could not make big.pcx"

# Runs one program in the mounted folder; checks status, message, the
# output against `expect` (a file, or "none"), and that no other file
# appeared there.
check() {
  local what=$1 program=$2 input=$3 output=$4 message=$5 expect=$6
  local before after status
  before=$(cd "$mnt" && ls -A | grep -vx "$output" | sort)
  (cd "$mnt" && $runner "$program" "../$input" "$output" 2>"$base/err") && status=0 || status=$?
  after=$(cd "$mnt" && ls -A | grep -vx "$output" | sort)
  local err
  err=$(tr -d '\r' <"$base/err")
  if [ -n "$message" ] && { [ "$status" -ne 1 ] || [ "$err" != "$message" ]; }; then
    bad "$what: status $status, message '$err'"
  elif [ -z "$message" ] && { [ "$status" -ne 0 ] || [ -n "$err" ]; }; then
    bad "$what: status $status, message '$err'"
  elif [ "$before" != "$after" ]; then
    bad "$what: left $(comm -13 <(echo "$before") <(echo "$after") | tr '\n' ' ')"
  elif [ "$expect" = none ] && [ -e "$mnt/$output" ]; then
    bad "$what: an output of $(stat -c %s "$mnt/$output") bytes is left"
  elif [ "$expect" != none ] && ! cmp -s "$expect" "$mnt/$output"; then
    bad "$what: the output is not what it should be"
  else
    passed=$((passed + 1))
  fi
}

fill_disk() {
  rm -f "$mnt/fill"
  dd if=/dev/zero of="$mnt/fill" bs=1024 count=1024 2>/dev/null
  [ -s "$mnt/fill" ] || bad "could not fill the disk"
}

printf 'precious\n' >"$base/old"
for program in pack crop; do
  if [ "$program" = pack ]; then
    prog=$pack input=big.icn output=out.pcx message="PCX file write error."
  else
    prog=$crop input=big.pcx output=out.icn message="ICN file write error."
  fi
  rm -f "$mnt"/* "$mnt"/.[!.]* 2>/dev/null
  cp "$base/old" "$mnt/$output"
  fill_disk
  check "$program, disk full, old output" "$prog" "$input" "$output" "$message" "$base/old"
  rm -f "$mnt/$output"
  check "$program, disk full, no output" "$prog" "$input" "$output" "$message" none
  # Room for a part of the output only: the old file must not become it.
  rm -f "$mnt/fill"
  dd if=/dev/zero of="$mnt/fill" bs=1024 count=40 2>/dev/null
  cp "$base/old" "$mnt/$output"
  check "$program, disk filling up, old output" "$prog" "$input" "$output" "$message" "$base/old"
  rm -f "$mnt/$output"
  check "$program, disk filling up, no output" "$prog" "$input" "$output" "$message" none
done

# A run that fits replaces the old file.
rm -f "$mnt"/* 2>/dev/null
cp "$base/old" "$mnt/small.pcx"
(cd "$base" && $runner "$pack" small.icn small.pcx) || bad "could not make small.pcx"
check "pack, fits, old output replaced" "$pack" small.icn small.pcx "" "$base/small.pcx"

echo "full_disk: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
