#!/usr/bin/env bash
# Renders the bundled sample, as rastpack converts it, to docs/sample.png with
# netpbm as the PCX reader (Debian package netpbm). Run from the project root
# after building: docs/render_sample.sh [path/to/rastpack]
set -euo pipefail
rastpack=${1:-build/rastpack/rastpack}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$rastpack" examples/sample.icn "$tmp/sample.pcx"
pcxtoppm "$tmp/sample.pcx" | pamscale 2 | pnmtopng -compression 9 > docs/sample.png
echo "docs/sample.png written"
