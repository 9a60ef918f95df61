#!/usr/bin/env bash
# Runs print_tiers and checks both its lines against what this processor
# should get, worked out here from the flags that Linux lists in
# /proc/cpuinfo (not from the program's own checks):
#   tiers: <the built tiers the flags allow> (not available: <the others>)
#   chosen: <the widest of them>
# Usage: print_tiers_check.sh "BUILT TIERS" [EMULATOR] PRINT_TIERS
set -euo pipefail
built=$1; shift

# (An aarch64 kernel lists "Features" instead; its only vector tier, NEON,
# needs no flag.)
flags=" $(awk -F: '/^flags[[:space:]]*:/ { print $2; exit }' /proc/cpuinfo) "
has() {  # flag...: all listed?
  local f
  [ "$flags" != "  " ] || { echo "FAIL: no flags line in /proc/cpuinfo" >&2; exit 1; }
  for f in "$@"; do
    [[ "$flags" == *" $f "* ]] || return 1
  done
}
allowed() {  # tier: does the processor run what it is compiled for?
  case $1 in
    scalar) true ;;
    neon) true ;;  # part of every aarch64 processor
    ssse3) has ssse3 ;;
    avx2) has avx2 bmi1 bmi2 popcnt ;;
    avx512) has avx512f avx512bw avx512vbmi avx512_vbmi2 avx2 bmi1 bmi2 popcnt ;;
    *) echo "FAIL: no flags known for tier $1"; exit 1 ;;
  esac
}

ran="" missing="" chosen=""
for tier in $built; do
  if allowed "$tier"; then ran+=" $tier"; chosen=$tier; else missing+=" $tier"; fi
done
want="tiers:$ran${missing:+ (not available:$missing)}
chosen: $chosen"

got=$("$@" | tr -d '\r') || { echo "FAIL: $* ended with status $?"; exit 1; }
echo "$got"
if [ "$got" != "$want" ]; then
  printf 'FAIL: the flags in /proc/cpuinfo call for\n%s\n' "$want"
  exit 1
fi
