#!/usr/bin/env bash
# Runs a handful of conversions, good and failing, under valgrind memcheck:
# no invalid access, no use of uninitialised memory, no leak, and no file
# descriptor left open at exit (only those inherited from the caller).
# Usage: valgrind_test.sh RASTPACK RASTCROP SAMPLE [RASTINFO]
set -u
rastpack=$1 rastcrop=$2 sample=$3 rastinfo=${4:-}

if ! command -v valgrind >/dev/null 2>&1; then
  if [ "${CI:-}" = "true" ]; then
    echo "valgrind is not installed (required under CI)"; exit 1
  fi
  echo "SKIP: valgrind is not installed"; exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() {  # expected-status, command...
  local want=$1; shift
  valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=all \
    --track-fds=yes --log-file="$dir/log" "$@" 2>"$dir/err"
  local got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL (status $got, wanted $want): $*"; cat "$dir/err" "$dir/log"; fail=1
  fi
  # Every descriptor still open at exit must be one the program inherited.
  local open inherited
  open=$(grep -c 'Open file descriptor' "$dir/log")
  inherited=$(grep -c '<inherited from parent>' "$dir/log")
  if ! grep -q 'FILE DESCRIPTORS:' "$dir/log" || [ "$open" -ne "$inherited" ]; then
    echo "FAIL (descriptor left open): $*"; cat "$dir/log"; fail=1
  fi
}

check 0 "$rastpack" "$sample" "$dir/s.pcx"
check 0 "$rastpack" -R -X100 "$sample" "$dir/r.pcx"
check 0 "$rastcrop" "$dir/s.pcx" "$dir/s.icn"
cmp -s "$sample" "$dir/s.icn" || { echo "FAIL: round trip differs"; fail=1; }
# Noise from a seed that the log shows; RAST_SEED=N repeats a run's input.
seed=${RAST_SEED:-$((RANDOM << 15 | RANDOM))}
echo "noise from seed $seed (set RAST_SEED=$seed to repeat it)"
noise() {  # count seed: the high bytes of a 32-bit linear congruential sequence
  local n=$1 s=$2 i byte out=""
  for ((i = 0; i < n; i++)); do
    s=$(((s * 1103515245 + 12345) & 0xFFFFFFFF))
    printf -v byte '\\%03o' $(((s >> 16) & 255))
    out+=$byte
  done
  printf "$out"
}
noise 5000 "$seed" > "$dir/noise.raw"
check 0 "$rastpack" -X333 "$dir/noise.raw" "$dir/n.pcx"
check 0 "$rastcrop" "$dir/n.pcx" "$dir/n.icn"
{ printf '\012\005\001'; cat "$dir/noise.raw"; } > "$dir/noise.pcx"
check 0 "$rastcrop" "$dir/noise.pcx" "$dir/noise.icn"  # any data decodes
check 1 "$rastpack" "$dir/missing" "$dir/x.pcx"
check 1 "$rastpack" -X0 "$dir/noise.raw" "$dir/x.pcx"
check 1 "$rastcrop" "$dir/missing.pcx" "$dir/x.icn"
check 1 "$rastcrop" only-one
ln -s /dev/full "$dir/full.pcx"
check 1 "$rastpack" "$sample" "$dir/full.pcx"

if [ -n "$rastinfo" ]; then
  check 0 "$rastinfo" "$dir/s.pcx" "$sample" "$dir/s.icn"
  check 0 "$rastinfo" --json "$dir/s.pcx" "$sample"
  check 0 "$rastinfo" --preview "$dir/s.pcx" "$sample"
  # n.pcx holds 120 of the 200 rows its header gives.
  check 1 "$rastinfo" --brief "$dir/n.pcx" "$dir/noise.pcx" "$dir/missing"
fi

[ "$fail" -eq 0 ] && echo "valgrind: all conversions clean"
exit "$fail"
