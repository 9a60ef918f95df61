#!/usr/bin/env bash
# Documentation stage: every command block of README.md and docs/ run as
# written there, in a copy of the tree (tools/doc_test.py), with their shown
# output compared, and every relative link checked. The doc-test's own last
# line, "docs: N passed, M failed", is the stage's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
export CI="${CI:-true}"

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  cmake make g++ gcc pkg-config dpkg-dev man-db netpbm git python3 python3-dev python3-numpy \
  python3-pil emscripten node-acorn nodejs >/dev/null
# Debian's npm, unless the nodejs installed brings its own (as in web.sh).
command -v npm >/dev/null ||
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends npm >/dev/null

python3 tools/doc_test.py
