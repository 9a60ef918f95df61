#!/usr/bin/env bash
# Windows stage: cross-build both programs and the GoogleTest suite with
# MinGW-w64, run the suite under Wine, check that the .exe files write
# byte for byte what the Linux build writes from the same inputs, and build
# the ZIP. Wine runs in a prefix of its own in a temporary folder, whose
# server is stopped at the end, also on failure. Any failure fails the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
export CI="${CI:-true}"

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  cmake make g++ libgtest-dev g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  wine wine64 mandoc python3

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump wine wineboot wineserver \
  mandoc python3; do
  command -v "$tool" >/dev/null || { echo "windows: missing tool $tool"; exit 1; }
done

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

passed=0
failed=0
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAILED: $*"; }

export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_home=$(mktemp -d)
export WINEPREFIX="$wine_home/prefix"
finish() {
  local rc=$?
  WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
  WINEPREFIX="$WINEPREFIX" wineserver -w 2>/dev/null || true
  rm -rf "$wine_home"
  if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then
    failed=1
  fi
  echo "windows: $passed passed, $failed failed"
  exit "$rc"
}
trap finish EXIT

echo "== cross build (GoogleTest from /usr/src/googletest, the project), warnings as errors"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake -DRAST_WERROR=ON -DRAST_TESTS=ON
cmake --build build-win -j "$jobs"

echo "== the .exe files need no DLL beyond Windows' own"
# Every program of the build: both converters, the test programs and any
# other program a later change adds.
mapfile -t programs < <(find build-win -name '*.exe' -not -path '*/CMakeFiles/*' -not -path '*/_CPack_Packages/*' | sort)
[ "${#programs[@]}" -ge 2 ] || bad "no programs found in build-win"
for exe in "${programs[@]}"; do
  # objdump's own status first: a file it cannot read lists no DLL at all.
  if ! headers=$(x86_64-w64-mingw32-objdump -p "$exe"); then
    bad "objdump cannot read the headers of $exe"; continue
  fi
  dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
  foreign=$(echo "$dlls" | grep -vxE 'kernel32\.dll|msvcrt\.dll|shell32\.dll|user32\.dll|advapi32\.dll|ws2_32\.dll' || true)
  if [ -z "$foreign" ]; then
    ok
  else
    bad "$exe needs $foreign"
  fi
done

echo "== no aligned 32- or 64-byte moves, which a misaligned stack would fault on"
for exe in "${programs[@]}"; do
  # A failing objdump fails the check (grep -c alone would count 0 lines);
  # grep's status 1 only says that it counted none.
  if ! x86_64-w64-mingw32-objdump -d "$exe" > "$wine_home/disassembly"; then
    bad "objdump cannot disassemble $exe"; continue
  fi
  if aligned=$(grep -cE 'vmov(dqa|dqa32|dqa64|aps|apd)\s.*%[yz]mm' "$wine_home/disassembly"); then
    :
  elif [ $? -ne 1 ]; then
    bad "cannot read the disassembly of $exe"; continue
  fi
  if [ "$aligned" -eq 0 ]; then ok; else bad "$exe has $aligned aligned AVX moves"; fi
done

echo "== Wine prefix in $WINEPREFIX"
wineboot -i
wineserver -w

echo "== the test suite under Wine"
logs=$(mktemp -d)
set +e
ctest --test-dir build-win --output-on-failure -j "$jobs" 2>&1 | tee "$logs/ctest.log"
ctest_rc=${PIPESTATUS[0]}
set -e
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$logs/ctest.log")
ctest_failed=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$logs/ctest.log")
# Under Wine a test has now and then failed at once, in 0.01 s with no
# output at all, and passed when run again: the emulator's start of the
# program, not the code. The failed tests run once more, named in the
# log, and count as failed only when they fail again.
if [ "${ctest_failed:-0}" -gt 0 ]; then
  echo "== the $ctest_failed failed test(s) once more under Wine"
  set +e
  ctest --test-dir build-win --output-on-failure --rerun-failed 2>&1 | tee "$logs/ctest-again.log"
  ctest_rc=${PIPESTATUS[0]}
  set -e
  ctest_failed=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$logs/ctest-again.log")
fi
skipped=$(grep -c '(Skipped)' "$logs/ctest.log" || true)
if [ -z "$total" ] || [ "$total" -eq 0 ]; then
  bad "ctest ran no tests"
else
  passed=$((passed + total - ctest_failed - skipped))
  failed=$((failed + ctest_failed))
  echo "ctest: $((total - ctest_failed - skipped)) passed, $ctest_failed failed, $skipped skipped"
fi
[ "$ctest_rc" -eq 0 ] || [ "$ctest_failed" -gt 0 ] || bad "ctest exited $ctest_rc"

echo "== the same inputs through the Linux and the Windows programs"
# The Linux programs of the native build, which .ci/run has made already.
. .ci/native_build.sh
native_build rastpack rastcrop
work=$(mktemp -d)
python3 - "$work" <<'EOF'
import random, struct, sys
out = sys.argv[1]
def header(w, h):
    return struct.pack("<4H", 1, 1, w, h)
rng = random.Random(10)
files = {
    # every byte value once, and as a run, with a header: 2048 x 512
    "all.icn": header(2048, 512) + b"".join(
        bytes((v + j) & 0xFF for j in range(256)) + bytes([v]) * 256 for v in range(256)),
    # the same bytes without a header (640 x 200 unless the options say else)
    "raw.icn": bytes(range(256)) * 64,
    # what a text-mode stream would change: CR LF, ^Z, FF
    "text.icn": bytes([0x0D, 0x0A, 0x1A, 0xFF]) * 1024,
    "noise.icn": header(1000, 300) + bytes(rng.randrange(256) for _ in range(125 * 300)),
    "runs.icn": header(2032, 100) + b"".join(
        bytes([rng.choice([0x00, 0xFF, 0xC0, 0x0D, 0x1A])]) * rng.randrange(1, 200)
        for _ in range(2000)),
    "short.icn": bytes([0x01, 0x00, 0x01]),
    "empty.icn": b"",
    "tail.icn": header(17, 5) + bytes(range(0xC0, 0x100)),
}
for name, data in files.items():
    with open(f"{out}/{name}", "wb") as f:
        f.write(data)
EOF
cp examples/sample.icn "$work/sample.icn"
linux_pack=$PWD/$native_build_dir/rastpack/rastpack
linux_crop=$PWD/$native_build_dir/rastcrop/rastcrop
win_pack=$PWD/build-win/rastpack/rastpack.exe
win_crop=$PWD/build-win/rastcrop/rastcrop.exe
# Runs one program both ways in $work; compares status, message and output.
same_both_ways() {
  local linux=$1 windows=$2 output=$3
  shift 3
  local ls ws
  (cd "$work" && "$linux" "$@" "linux.$output" 2>linux.err) && ls=0 || ls=$?
  (cd "$work" && wine "$windows" "$@" "win.$output" 2>win.err) && ws=0 || ws=$?
  if [ "$ls" != "$ws" ]; then
    bad "$* ($output): status $ls on Linux, $ws on Windows: $(tr -d '\r' <"$work/win.err")"
  elif ! cmp -s "$work/linux.err" <(tr -d '\r' <"$work/win.err"); then
    bad "$* ($output): messages differ"
  elif [ "$ls" -eq 0 ] && ! cmp "$work/linux.$output" "$work/win.$output"; then
    bad "$* ($output): outputs differ"
  else
    ok
  fi
}
compared=0
for input in all raw text noise runs short empty tail sample; do
  for options in "" "-X17" "/x320 /R" "-Y7 -r /X2032"; do
    # shellcheck disable=SC2086
    same_both_ways "$linux_pack" "$win_pack" "$input.pcx" $options "$input.icn"
    # Each side crops the PCX file the Linux build wrote.
    if [ -f "$work/linux.$input.pcx" ]; then
      cp "$work/linux.$input.pcx" "$work/in.pcx"
      same_both_ways "$linux_crop" "$win_crop" "$input.icn" in.pcx
    fi
    compared=$((compared + 1))
  done
done
echo "compared $compared option sets and their crops, Linux against Windows"
rm -rf "$work"

echo "== a real full disk (a small tmpfs), for the .exe files"
# /dev/full cannot show it to Wine; a full file system can. A failed run
# must leave the old output, or none, and no temporary file.
if RAST_RUNNER=wine bash tests/full_disk_test.sh "$win_pack" "$win_crop"; then
  ok
else
  bad "the .exe files on a full disk"
fi

echo "== the ZIP"
rm -f build-win/rasttools-*-win64.zip
(cd build-win && cpack -G ZIP)
zip=$(realpath build-win/rasttools-*-win64.zip)
unpacked=$(mktemp -d)
(cd "$unpacked" && cmake -E tar xf "$zip")
# No folder around the files: bin\, bench\, doc\, docs\, README.md and
# LICENSE at the root.
root_entries=$(cd "$unpacked" && ls -A | sort | paste -sd' ')
if [ "$root_entries" = "LICENSE README.md bench bin doc docs" ]; then ok; else bad "$zip has at its root: $root_entries"; fi
top="$unpacked"
for f in bin/rastpack.exe bin/rastcrop.exe bin/rastinfo.exe README.md LICENSE doc/rastpack.html \
  doc/rastcrop.html doc/rastinfo.html docs/rastinfo.md docs/messages.md docs/sample.png \
  bench/results.md; do
  if [ -s "$top/$f" ]; then ok; else bad "$zip lacks $f"; fi
done
# Every page of the tree's docs/ is there, and every relative link of the
# README and those pages names a file the ZIP holds.
for page in docs/*.md; do
  if [ -s "$top/$page" ]; then ok; else bad "$zip lacks $page"; fi
done
if links=$(python3 - "$top" <<'EOF'
import pathlib, re, sys
top = pathlib.Path(sys.argv[1]).resolve()
link = re.compile(r"\[[^\]\n]*\]\(([^)\s]+)\)")
broken = []
for page in [top / "README.md", *sorted((top / "docs").glob("*.md"))]:
    for target in link.findall(page.read_text(encoding="utf-8")):
        if re.match(r"^[a-z]+:", target) or target.startswith("#"):
            continue
        path = (page.parent / target.split("#")[0]).resolve()
        if top not in path.parents or not path.is_file():
            broken.append(f"{page.relative_to(top)} -> {target}")
print("\n".join(broken) if broken else "every link of the README and docs/ names a file of the ZIP")
sys.exit(1 if broken else 0)
EOF
); then
  ok && echo "$links"
else
  bad "links in the ZIP to files it does not hold:"$'\n'"$links"
fi
# The packed programs convert the sample and back.
cp examples/sample.icn "$unpacked/"
if (cd "$unpacked" && wine "$top/bin/rastpack.exe" /x320 sample.icn out &&
    wine "$top/bin/rastcrop.exe" out back && cmp sample.icn back.ICN); then
  ok
else
  bad "the programs from the ZIP do not convert the sample and back"
fi
rm -rf "$unpacked"
echo "$zip"

[ "$failed" -eq 0 ]
