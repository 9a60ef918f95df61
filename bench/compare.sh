#!/usr/bin/env bash
# Whole-process comparison of rastpack and rastcrop with a floor copy,
# /bin/true and the PCX tools people use (netpbm, Pillow, ImageMagick), on
# generated images, and the microbenchmarks of each processor tier. Prints
# a table of medians and ratios, writes it to bench/results.md and draws
# docs/performance.png.
#
# The floor is `dd bs=256K` of the same bytes into a file that it opens
# with truncation, as our programs open theirs: what moving the bytes
# through the page cache costs at the least. (`cat x > out` under
# hyperfine is no floor: its output file is not truncated between runs.)
# rastpack is held against a copy of its input, rastcrop against a copy of
# its output.
#
#   bench/compare.sh [BUILD_DIR]   (default: build, a Release build
#                                   configured with -DRAST_BENCH=ON)
#
# Needs: hyperfine netpbm imagemagick python3-pil gnuplot-nox valgrind
# (Debian packages). Takes a few minutes; ImageMagick is the slow one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rastpack="$PWD/$build/rastpack/rastpack"
rastcrop="$PWD/$build/rastcrop/rastcrop"
py=/usr/bin/python3
im=/usr/bin/convert-im6.q16
micro="$PWD/$build/bench/micro_bench"
for tool in hyperfine dd pcxtoppm ppmtopcx gnuplot valgrind "$im" "$py" "$rastpack" "$rastcrop" \
  "$micro"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
json="$work/json"
mkdir -p "$json"
echo "generating images in $work"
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
rss() { /usr/bin/time -f %M -o rss.txt "$@" >/dev/null 2>&1 || true; echo "$(cat rss.txt)"; }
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
"$micro" --benchmark_format=json --benchmark_min_time=0.5 > "$json/micro.json"
# The raw measurements stay in the build folder.
rm -rf "$build/bench-results" && cp -r "$json" "$build/bench-results"
"$py" bench/report.py "$json" bench/results.md
gnuplot -e "datafile='$json/chart.dat'; outfile='docs/performance.png'" bench/chart.gp
echo "wrote bench/results.md and docs/performance.png"
