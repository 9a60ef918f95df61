#!/usr/bin/env bash
# Two builds of rastpack and rastcrop against each other, whole process, on
# the images of make_images.py: each command pinned to one processor,
# taken in turn (A B A B ..., the order swapped every round) so that a
# noisy machine weighs on both alike. Prints each round's medians and, at
# the end, the median over the rounds of B / A and of each against
# /bin/true.
#
#   bench/ab.sh BUILD_A BUILD_B [ROUNDS] [CPU]
#
# Needs hyperfine and python3 (Debian packages).
set -euo pipefail
cd "$(dirname "$0")/.."
a=$(realpath "$1")
b=$(realpath "$2")
rounds=${3:-6}
cpu=${4:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/make_images.py "$work" >/dev/null
cd "$work"
for img in small mixed random square; do "$a/rastpack/rastpack" "$img.icn" "$img.pcx"; done

# median IMG KIND BUILD: the median in ms of hyperfine's runs.
time_of() {
  local runs=$1; shift
  taskset -c "$cpu" hyperfine -N --warmup 3 --runs "$runs" --export-json t.json "$*" >/dev/null 2>&1
  python3 -c "import json; print(json.load(open('t.json'))['results'][0]['median'] * 1000)"
}

: > results.txt
for round in $(seq 1 "$rounds"); do
  for img in small mixed random square; do
    case $img in small|mixed) runs=200 ;; *) runs=5 ;; esac
    if [ $((round % 2)) -eq 1 ]; then order="a b"; else order="b a"; fi
    t=$(time_of "$runs" /bin/true)
    for which in $order; do
      dir=$a; [ "$which" = b ] && dir=$b
      p=$(time_of "$runs" "$dir/rastpack/rastpack" "$img.icn" o.pcx)
      c=$(time_of "$runs" "$dir/rastcrop/rastcrop" "$img.pcx" o.icn)
      echo "$round $img $which $p $c $t" >> results.txt
    done
  done
  echo "round $round done"
done
python3 - results.txt <<'EOF'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
print("image    prog      A ms      B ms    B/A   A/true  B/true")
for img in ["small", "mixed", "random", "square"]:
    for k, prog in [(3, "rastpack"), (4, "rastcrop")]:
        ra, rb, ta, tb = [], [], [], []
        for rnd in sorted({r[0] for r in rows}):
            x = {r[2]: r for r in rows if r[0] == rnd and r[1] == img}
            va, vb = float(x["a"][k]), float(x["b"][k])
            ra.append(va); rb.append(vb)
            ta.append(va / float(x["a"][5])); tb.append(vb / float(x["b"][5]))
        ratio = statistics.median(b / a for a, b in zip(ra, rb))
        print(f"{img:8} {prog} {statistics.median(ra):8.3f} {statistics.median(rb):8.3f} "
              f"{ratio:6.3f} {statistics.median(ta):7.2f} {statistics.median(tb):7.2f}")
EOF
