#!/usr/bin/env bash
# CI stage: the page. Builds the library as WebAssembly with Debian's
# emscripten (warnings as errors), assembles the page (served files and the
# one-file rasttools.html), builds the programs natively for the expected
# outputs, and runs tests/web/browser_test.py in headless Chromium, which
# ends with "web: N passed, M failed". A build that fails counts as one
# failure and still gives the summary line.
set -euo pipefail
cd "$(dirname "$0")/.."
export CI="${CI:-true}"

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  cmake make g++ python3 emscripten node-acorn chromium chromium-driver python3-selenium >/dev/null

for tool in emcc emcmake /usr/bin/chromium /usr/bin/chromedriver; do
  command -v "$tool" >/dev/null || { echo "web: missing tool $tool"; echo "web: 0 passed, 1 failed"; exit 1; }
done
# emscripten's optimiser finds acorn through NODE_PATH.
export NODE_PATH=/usr/share/nodejs

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
trap 'echo "web: build failed"; echo "web: 0 passed, 1 failed"' ERR

emcmake cmake -S . -B build-web -DRAST_TESTS=OFF -DRAST_WERROR=ON >/dev/null
cmake --build build-web -j "$jobs" --target rasttools_web
cmake -S . -B build-web-native -DRAST_TESTS=OFF -DRAST_WERROR=ON >/dev/null
cmake --build build-web-native -j "$jobs" --target rastpack rastcrop rastinfo >/dev/null
ls -l build-web/web/site
trap - ERR

/usr/bin/python3 tests/web/browser_test.py build-web/web/site build-web-native \
  --screenshot build-web/screenshot.png
