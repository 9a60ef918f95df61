#!/usr/bin/env bash
# Whole-process comparison of rastpack and rastcrop with a floor copy,
# /bin/true and the PCX tools people use (netpbm, Pillow, ImageMagick), on
# generated images, and the microbenchmarks of each processor tier. Prints
# a table of medians and ratios, writes it to bench/results.md and draws
# docs/performance.png.
#
# The floor is `dd bs=256K` of the same bytes into a file that it opens
# with truncation (our programs replace theirs, below): what moving the
# bytes through the page cache costs at the least. (`cat x > out` under
# hyperfine is no floor: its output file is not truncated between runs.)
# rastpack is held against a copy of its input, rastcrop against a copy of
# its output.
#
# The whole-process ratios have a second floor beside it: the same copy
# replacing its output as our programs do, by a temporary file beside it
# renamed over it (bench/replace_copy). On ext4 that rename allocates the
# new file's delayed blocks and frees the old file, which the truncating
# copy does not pay; replace_copy is also held against dd, so that the
# report gives what replacing by rename costs.
#
#   bench/compare.sh [OPTIONS] [BUILD_DIR]
#       everything below; rewrites bench/results.md and docs/performance.png
#   bench/compare.sh --ratios [OPTIONS] [BUILD_DIR]
#       only the whole-process ratios against the floor; prints them
#   bench/compare.sh --against OTHER_BUILD_DIR [OPTIONS] [BUILD_DIR]
#       this build's programs against OTHER's, pair by pair (A = this build,
#       B = the other: below 1 means this build is faster); prints them
#
#   BUILD_DIR: a Release build configured with -DRAST_BENCH=ON (default: the
#   build folder beside bench/); paths are taken from the current directory
#   --one CPU    the processor of the one-processor runs (default: the last
#                one this process may use)
#   --many LIST  the processors of the many-processor runs, as taskset -c
#                takes them (default: every one this process may use)
#   --pairs N    pairs per large image (default 15; the small run takes 41)
#
# The whole-process ratios run a program and its floor in turn (A B A B ...,
# bench/pair_timer), pinned with taskset, and take the median of the
# pair-by-pair ratios A / B, on 33 MB images (4064 x 65535: mixed, text,
# random), once on one processor and once on several (the count is printed
# and recorded); the 640 x 200 run is held against /bin/true. The peak memory
# (/usr/bin/time's maximum resident set) of each large run is kept beside.
#
# Needs: hyperfine netpbm imagemagick python3-pil gnuplot-nox valgrind
# (Debian packages; --ratios and --against need none of them). Takes about
# ten minutes, most of it ImageMagick; --ratios about one.
set -euo pipefail
root=$(realpath "$(dirname "$0")/..")
mode=all other="" one="" many="" pairs=15
while [ $# -gt 0 ]; do
  case $1 in
    --ratios) mode=ratios; shift ;;
    --against) mode=against; other=$(realpath "$2"); shift 2 ;;
    --one) one=$2; shift 2 ;;
    --many) many=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    -*) echo "unknown option: $1" >&2; exit 1 ;;
    *) break ;;
  esac
done
build=$(realpath "${1:-$root/build}")
cd "$root"
pair_timer="$build/bench/pair_timer"
rastpack="$build/rastpack/rastpack"
rastcrop="$build/rastcrop/rastcrop"
replace_copy="$build/bench/replace_copy"
py=/usr/bin/python3
im=/usr/bin/convert-im6.q16
micro="$build/bench/micro_bench"
allowed=$(taskset -pc $$ | sed 's/.*: //')
[ -n "$one" ] || one=$(echo "$allowed" | tr ',' '\n' | tail -n 1 | sed 's/.*-//')
[ -n "$many" ] || many=$allowed

# ncpus LIST: how many processors a taskset list names ("0-3,8" -> 5).
ncpus() {
  local n=0 part
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then n=$((n + ${part#*-} - ${part%-*} + 1)); else n=$((n + 1)); fi
  done
  echo "$n"
}

# peak CPUS COMMAND...: the maximum resident set of one run, in KiB.
# /usr/bin/time is the program's direct parent: what the kernel reports
# then is the program's own peak and not that of a larger process before it.
peak() {
  local cpus=$1; shift
  taskset -c "$cpus" /usr/bin/time -f %M -o "$work/rss.txt" "$@" >/dev/null 2>&1
  cat "$work/rss.txt"
}

# large_images: the images of the ratios in $work, packed, and rastcrop's
# outputs (the floor of rastcrop is a copy of those bytes).
large_images() {
  "$py" "$root/bench/make_images.py" --large "$work" >/dev/null
  for img in big_mixed big_text big_random small; do
    "$rastpack" "$work/$img.icn" "$work/$img.pcx"
    "$rastcrop" "$work/$img.pcx" "$work/$img.out.icn"
  done
}

# header OUT: what was measured, where and when, as the first lines of OUT.
header() {
  {
    echo "date $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "commit $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- lib programs include || echo '+changes')"
    echo "programs $(git -C "$root" log -1 --format=%h -- lib programs include)"
    echo "cpus one $(ncpus "$one") $one"
    echo "cpus many $(ncpus "$many") $many"
    echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
  } > "$1"
}

# ratios OUT: each program against its floor, one and many processors, into
# OUT: "time LABEL PROGRAM IMAGE" then pair_timer's figures, "rss LABEL
# PROGRAM IMAGE KIB"; then against the replacing copy of the same bytes,
# "replace LABEL PROGRAM IMAGE" and pair_timer's figures, and that copy
# against dd, "rename LABEL copy IMAGE" and the figures (the bytes are
# rastpack's input, which rastcrop's output repeats byte for byte).
ratios() {
  local out=$1 label cpus img figures
  header "$out"
  echo "whole-process ratios: one processor ($one), $(ncpus "$many") processors ($many)"
  for label in one many; do
    cpus=$one; [ $label = one ] || cpus=$many
    {
      for img in mixed text random; do
        local icn="$work/big_$img.icn" pcx="$work/big_$img.pcx" crop_out="$work/big_$img.out.icn"
        echo "time $label rastpack $img $(taskset -c "$cpus" "$pair_timer" "$pairs" \
          "$rastpack" "$icn" "$work/o.pcx" -- dd if="$icn" of="$work/o.bin" bs=256K status=none)"
        echo "time $label rastcrop $img $(taskset -c "$cpus" "$pair_timer" "$pairs" \
          "$rastcrop" "$pcx" "$work/o.icn" -- dd if="$work/big_$img.out.icn" of="$work/o.bin" bs=256K status=none)"
        # Each held in a variable first: a run that fails then ends the
        # script (set -e), which it does not inside the echo of a record.
        figures=$(taskset -c "$cpus" "$pair_timer" "$pairs" \
          "$rastpack" "$icn" "$work/o.pcx" -- "$replace_copy" "$icn" "$work/o.rep")
        echo "replace $label rastpack $img $figures"
        figures=$(taskset -c "$cpus" "$pair_timer" "$pairs" \
          "$rastcrop" "$pcx" "$work/o.icn" -- "$replace_copy" "$crop_out" "$work/o.rep")
        echo "replace $label rastcrop $img $figures"
        figures=$(taskset -c "$cpus" "$pair_timer" "$pairs" \
          "$replace_copy" "$icn" "$work/o.rep" -- dd if="$icn" of="$work/o.bin" bs=256K status=none)
        echo "rename $label copy $img $figures"
        echo "rss $label rastpack $img $(peak "$cpus" "$rastpack" "$icn" "$work/o.pcx")"
        echo "rss $label rastcrop $img $(peak "$cpus" "$rastcrop" "$pcx" "$work/o.icn")"
      done
      echo "time $label rastpack small $(taskset -c "$cpus" "$pair_timer" 41 \
        "$rastpack" "$work/small.icn" "$work/o.pcx" -- /bin/true)"
      echo "time $label rastcrop small $(taskset -c "$cpus" "$pair_timer" 41 \
        "$rastcrop" "$work/small.pcx" "$work/o.icn" -- /bin/true)"
    } >> "$out"
    echo "  $label done"
  done
}

# against OUT: this build's programs (A) against the other build's (B), the
# same way, into OUT; "rss" lines carry both peaks (this build, the other).
against() {
  local out=$1 label cpus img prog in a b
  header "$out"
  echo "other $other" >> "$out"
  echo "this build against $other: one processor ($one), $(ncpus "$many") processors ($many)"
  for prog in rastpack rastcrop; do
    for img in big_mixed big_text big_random small; do
      in="$work/$img.icn"; [ $prog = rastpack ] || in="$work/$img.pcx"
      # Outputs of their own kind for each program: rastcrop will not
      # replace a PCX file that rastpack left.
      "$build/$prog/$prog" "$in" "$work/$prog.a"
      "$other/$prog/$prog" "$in" "$work/$prog.b"
      cmp -s "$work/$prog.a" "$work/$prog.b" || echo "note: $prog $img: the two builds' outputs differ" | tee -a "$out"
    done
  done
  for label in one many; do
    cpus=$one; [ $label = one ] || cpus=$many
    for prog in rastpack rastcrop; do
      for img in mixed text random small; do
        local name=big_$img n=$pairs
        [ $img != small ] || { name=small; n=41; }
        in="$work/$name.icn"; [ $prog = rastpack ] || in="$work/$name.pcx"
        a="$build/$prog/$prog" b="$other/$prog/$prog"
        echo "time $label $prog $img $(taskset -c "$cpus" "$pair_timer" "$n" \
          "$a" "$in" "$work/$prog.a" -- "$b" "$in" "$work/$prog.b")" >> "$out"
        [ $img = small ] ||
          echo "rss $label $prog $img $(peak "$cpus" "$a" "$in" "$work/$prog.a") $(peak "$cpus" "$b" "$in" "$work/$prog.b")" >> "$out"
      done
    done
    echo "  $label done"
  done
}

if [ $mode != all ]; then
  for tool in taskset dd /usr/bin/time "$py" "$rastpack" "$rastcrop" "$pair_timer" "$replace_copy"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  large_images
  mkdir -p "$build/bench-results"
  if [ $mode = ratios ]; then
    ratios "$build/bench-results/ratios.txt"
    "$py" bench/report.py --ratios "$build/bench-results/ratios.txt"
  else
    for prog in rastpack rastcrop; do
      [ -x "$other/$prog/$prog" ] || { echo "missing: $other/$prog/$prog" >&2; exit 1; }
    done
    against "$build/bench-results/against.txt"
    "$py" bench/report.py --against "$build/bench-results/against.txt"
  fi
  exit 0
fi

for tool in taskset /usr/bin/time "$pair_timer" "$replace_copy" hyperfine dd pcxtoppm ppmtopcx gnuplot valgrind "$im" "$py" \
  "$rastpack" "$rastcrop" "$micro"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
json="$work/json"
mkdir -p "$json"
echo "generating images in $work"
large_images
ratios "$json/ratios.txt"
"$py" bench/make_images.py "$work"
cd "$work"

# ImageMagick's default policy refuses images over 16K pixels high; the
# comparison lifts its limits so that it can take part at all.
mkdir -p policy
cat > policy/policy.xml <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="width" value="128KP"/>
  <policy domain="resource" name="height" value="128KP"/>
  <policy domain="resource" name="area" value="8GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
XML
export MAGICK_CONFIGURE_PATH="$work/policy"

for img in small mixed random blank odd square; do
  "$rastpack" "$img.icn" "$img.pcx"
done
# ImageMagick writes a 1-bit PCX only from an image held as two palette
# colours, so its packing starts from a GIF of the image (made here, untimed).
for img in small mixed; do "$im" "$img.pbm" "$img.gif"; done

# bench NAME LABEL:COMMAND...: one hyperfine group, medians kept in
# NAME.json. Commands run without a shell, so that even a run of a
# millisecond is timed exactly; what they write to standard output goes to
# a file.
bench() {
  local name=$1; shift
  local args=()
  for cmd in "$@"; do args+=(-n "${cmd%%:*}" "${cmd#*:}"); done
  rm -f stdout.bin
  hyperfine -N --output=./stdout.bin --warmup 3 --min-runs 10 --max-runs 200 \
    --export-json "$json/$name.json" "${args[@]}" 2>&1 >/dev/null | grep -v -i -E "warning|^ *$|outlier|quiet PC|--warmup" || true
  echo "  $name done"
}

echo "timing (hyperfine, whole process, median)"
pillow_pack="$py -c \"from PIL import Image; Image.open('IMG.pbm').save('o.pcx')\""
pillow_unpack="$py -c \"from PIL import Image; Image.open('IMG.pcx').save('o.pbm')\""
for img in small mixed; do
  bench "pack-$img" \
    "rastpack:$rastpack $img.icn o.pcx" \
    "floor:dd if=$img.icn of=o.bin bs=256K status=none" \
    "/bin/true:/bin/true" \
    "netpbm:ppmtopcx $img.pbm" \
    "Pillow:${pillow_pack//IMG/$img}" \
    "ImageMagick:$im $img.gif o.pcx"
  bench "unpack-$img" \
    "rastcrop:$rastcrop $img.pcx o.icn" \
    "floor:dd if=$img.icn of=o.bin bs=256K status=none" \
    "/bin/true:/bin/true" \
    "netpbm:pcxtoppm $img.pcx" \
    "Pillow:${pillow_unpack//IMG/$img}" \
    "ImageMagick:$im $img.pcx o.pbm"
done
for img in random blank odd square; do
  bench "pack-$img" "rastpack:$rastpack $img.icn o.pcx" \
    "floor:dd if=$img.icn of=o.bin bs=256K status=none"
  bench "unpack-$img" "rastcrop:$rastcrop $img.pcx o.icn" \
    "floor:dd if=$img.icn of=o.bin bs=256K status=none"
done

echo "peak memory (/usr/bin/time)"
{ printf '\012\005\001\001'; head -c 4 /dev/zero; printf '\376\377\376\377'; head -c 54 /dev/zero
  printf '\000\040'; head -c 60 /dev/zero; printf '\305\252'; } > huge.pcx  # claims 65535 x 65535
rss() { /usr/bin/time -f %M -o rss.txt "$@" >/dev/null 2>&1 || true; cat rss.txt; }
{
  echo "rastpack mixed $(rss "$rastpack" mixed.icn o.pcx)"
  echo "rastpack square $(rss "$rastpack" square.icn o.pcx)"
  echo "rastcrop mixed $(rss "$rastcrop" mixed.pcx o.icn)"
  echo "rastcrop huge-header $(rss "$rastcrop" huge.pcx o.icn)"
  echo "netpbm-pack mixed $(rss sh -c "ppmtopcx mixed.pbm > o.pcx 2>/dev/null")"
  echo "netpbm-unpack mixed $(rss sh -c "pcxtoppm mixed.pcx > o.ppm")"
  echo "Pillow-pack mixed $(rss "$py" -c "from PIL import Image; Image.open('mixed.pbm').save('o.pcx')")"
  echo "Pillow-unpack mixed $(rss "$py" -c "from PIL import Image; Image.open('mixed.pcx').save('o.pbm')")"
  echo "ImageMagick-pack mixed $(rss "$im" mixed.gif o.pcx)"
  echo "ImageMagick-unpack mixed $(rss "$im" mixed.pcx o.pbm)"
} > "$json/rss.txt"

echo "instructions (callgrind)"
count() {  # total instructions of the functions matching $2 in a run of $1...
  local pattern=$1; shift
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>&1
  callgrind_annotate --threshold=100 cg.out 2>/dev/null | grep -E "$pattern" |
    awk '{gsub(",", "", $1); s += $1} END {print s + 0}'
}
{
  for img in mixed random; do
    echo "encoder $img $(count 'RowEncoder::|kernels::' "$rastpack" $img.icn o.pcx) $(($(stat -c %s $img.icn) - 8))"
    echo "decoder $img $(count 'place_all|kernels::' "$rastcrop" $img.pcx o.icn) $(($(stat -c %s $img.pcx) - 128))"
  done
} > "$json/instructions.txt"

cd - >/dev/null
echo "microbenchmarks, each tier beside memcpy"
taskset -c "$one" "$micro" --benchmark_format=json --benchmark_min_time=0.5 > "$json/micro.json"
# The raw measurements stay in the build folder.
rm -rf "$build/bench-results" && cp -r "$json" "$build/bench-results"
"$py" bench/report.py "$build/bench-results" bench/results.md
stamp=$(sed -n 's/^date //p; s/^commit \(.*\)/commit \1/p; s/^programs \(.*\)/library and programs as of \1/p' \
  "$build/bench-results/ratios.txt" | paste -s -d, | sed 's/,/, /g')
gnuplot -e "datafile='$build/bench-results/chart.dat'; ratiofile='$build/bench-results/ratios.dat'; processors=$(ncpus "$many"); stamp='$stamp'; outfile='docs/performance.png'" bench/chart.gp
echo "wrote bench/results.md and docs/performance.png"
