#!/usr/bin/env bash
# CI stage: the page and the npm package. Builds the library as WebAssembly
# with Debian's emscripten (warnings as errors), with its SIMD tier, runs the
# per-tier tests of that build under Node (the scalar and the WebAssembly
# SIMD tier, tests/wasm_tests.cmake), assembles the page (served
# files and the one-file rasttools.html) and the package, takes the
# native programs of build/ for the expected outputs (and builds two C
# programs: one printing the C interface's messages, one making the C
# interface's picture call), packs the package with
# `npm pack` (offline) and installs the tarball into a folder of its own,
# then runs Node's test runner (the picture module's fixed vectors, the
# package against the programs and the picture call against the shared
# table and the C call), tests/web/browser_test.py in headless Chromium, and
# tests/npm/bundlers_test.py: esbuild, Vite and webpack from the npm
# registry bundling a script that uses the packed package, the bundles run
# in headless Chromium. Ends with "web: N passed, M failed", the sum of the
# four; a build that fails counts as one failure and still gives the summary
# line.
set -euo pipefail
cd "$(dirname "$0")/.."
export CI="${CI:-true}"

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  cmake make g++ libgtest-dev python3 python3-pil emscripten node-acorn nodejs chromium chromium-driver \
  python3-selenium >/dev/null
# Debian's npm, unless the nodejs installed brings its own (as NodeSource's
# does, whose files Debian's npm package would collide with).
command -v npm >/dev/null ||
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends npm >/dev/null

for tool in emcc emcmake node npm /usr/bin/chromium /usr/bin/chromedriver; do
  command -v "$tool" >/dev/null || { echo "web: missing tool $tool"; echo "web: 0 passed, 1 failed"; exit 1; }
done
# The WebAssembly build of the per-tier tests builds GoogleTest from its
# sources.
[ -f /usr/src/googletest/CMakeLists.txt ] ||
  { echo "web: missing /usr/src/googletest"; echo "web: 0 passed, 1 failed"; exit 1; }
# emscripten's optimiser finds acorn through NODE_PATH.
export NODE_PATH=/usr/share/nodejs

jobs="${JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8
trap 'echo "web: build failed"; echo "web: 0 passed, 1 failed"' ERR

emcmake cmake -S . -B build-web -DRAST_TESTS=ON -DRAST_WERROR=ON >/dev/null
cmake --build build-web -j "$jobs" --target rasttools_web rasttools_npm wasm_tier_tests
# The native programs, for the expected outputs: those of the build .ci/run
# has made already.
. .ci/native_build.sh
native_build rastpack rastcrop rastinfo
# The C interface's messages, which the package's are held to.
archive=$(find "$native_build_dir/lib" -name librast.a | head -n 1)
gcc -std=c99 -Wall -Wextra -Wpedantic -Werror -Iinclude tests/npm/strerror.c "$archive" -lstdc++ -lm \
  -o "$native_build_dir/strerror"
# The C interface's picture call, whose bits the package's and the page's
# are held to.
gcc -std=c99 -Wall -Wextra -Wpedantic -Werror -Iinclude tests/npm/picture.c "$archive" -lstdc++ -lm \
  -o "$native_build_dir/picture"
# The semi-transparent picture that Node and the page both take.
mkdir -p build-web/pictures
/usr/bin/python3 tests/web/alpha_picture.py build-web/pictures/alpha
ls -l build-web/web/site

# The package as npm packs it, installed as a user's project would hold it.
rm -f build-web/rasttools-*.tgz
(cd build-web/web/npm && npm pack --offline --pack-destination ../.. 2>&1) | sed 's/^npm notice //'
install=build-web/npm-install
rm -rf "$install"
mkdir -p "$install/node_modules/rasttools"
tar -xzf build-web/rasttools-*.tgz -C "$install/node_modules/rasttools" --strip-components=1
# The npm registry's tools the package is tried with, at fixed versions.
js_tools=build-web/js-tools
mkdir -p "$js_tools"
npm install --no-audit --no-fund --prefix "$js_tools" typescript@5.4.5 >/dev/null
trap - ERR

# The per-tier tests of the WebAssembly build, under Node: every tier must
# run (a skipped test fails), and a run that gives no count at all (an
# abort) counts as one failure.
tier_log=build-web/wasm-tier-tests.log
node build-web/tests/wasm_tier_tests.js --gtest_brief=1 >"$tier_log" 2>&1 || true
grep -aE '^\[  FAILED  \] [^0-9]|^\[  SKIPPED \] [^0-9]|property violated|Aborted' "$tier_log" | head -30 || true
tier_pass=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' "$tier_log")
tier_fail=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\?, listed below:$/\1/p' "$tier_log")
tier_skip=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?, listed below:$/\1/p' "$tier_log")
if [ -z "$tier_pass" ] || [ "$tier_pass" -eq 0 ]; then
  tier_pass=0 tier_fail=$(( ${tier_fail:-0} > 0 ? ${tier_fail:-0} : 1 ))
fi
tier_fail=$(( ${tier_fail:-0} + ${tier_skip:-0} ))
echo "wasm tiers: $tier_pass passed, $tier_fail failed"

native="$PWD/$native_build_dir"
status=0
node_log=build-web/node-tests.tap
RASTTOOLS_INSTALL="$install" RASTTOOLS_SITE=build-web/web/site RASTTOOLS_JS_TOOLS="$js_tools" \
  RASTPACK="$native/rastpack/rastpack" RASTCROP="$native/rastcrop/rastcrop" \
  RASTINFO="$native/rastinfo/rastinfo" RASTSTRERROR="$native/strerror" \
  RASTPICTURE="$native/picture" RASTTOOLS_PICTURES=build-web/pictures \
  node --test tests/web/picture.test.mjs tests/npm/rasttools.test.mjs tests/npm/picture.test.mjs \
  tests/npm/types.test.mjs >"$node_log" 2>&1 || status=1
grep -E '^(not )?ok |^# (tests|pass|fail|skipped|todo|cancelled) ' "$node_log"
[ "$status" -eq 0 ] || grep -vE '^ *(duration_ms|\.\.\.|---)' "$node_log" | grep -A12 '^not ok' || true
node_pass=$(sed -n 's/^# pass //p' "$node_log")
node_fail=$(sed -n 's/^# fail //p' "$node_log")
node_other=$(awk '/^# (skipped|todo|cancelled) / { n += $3 } END { print n + 0 }' "$node_log")
# Nothing may be skipped; a run that reports no count at all failed.
node_fail=$(( ${node_fail:-1} + node_other ))
node_pass=${node_pass:-0}
echo "node: $node_pass passed, $node_fail failed"

browser_log=build-web/browser-tests.log
/usr/bin/python3 tests/web/browser_test.py build-web/web/site "$native_build_dir" \
  --screenshot build-web/screenshot.png | tee "$browser_log" || true
summary=$(sed -n 's/^browser: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$browser_log")
read -r browser_pass browser_fail <<<"${summary:-0 1}"

bundlers_log=build-web/bundlers-tests.log
/usr/bin/python3 tests/npm/bundlers_test.py build-web/rasttools-*.tgz "$native_build_dir" build-web/bundlers |
  tee "$bundlers_log" || true
summary=$(sed -n 's/^bundlers: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$bundlers_log")
read -r bundlers_pass bundlers_fail <<<"${summary:-0 1}"

passed=$((tier_pass + node_pass + browser_pass + bundlers_pass))
failed=$((tier_fail + node_fail + browser_fail + bundlers_fail))
echo "web: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
