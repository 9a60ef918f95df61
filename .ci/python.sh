#!/usr/bin/env bash
# The Python module as its users get it, each way it installs:
#  1. the CMake build with the module (-DRAST_PYTHON=ON): the module's tests
#     (pytest) on the build folder, then on what `cmake --install` puts into
#     a prefix;
#  2. from source into a virtual environment: pip install (pyproject.toml);
#  3. a wheel (python3 -m build) installed into fresh virtual environments:
#     a plain one, where the module works without numpy, and one that sees
#     Debian's numpy, PIL and pytest;
#  4. the Debian package python3-rasttools (with rasttools for the programs
#     the tests compare with), then removed.
# Against each of 2., 3. and 4.: the documented Python example, taken out of
# docs/library.md and run as written there, its output compared with the page's,
# and the module's tests, with the command rastpicture that each way installs
# ($RASTPICTURE) and the shared library for the picture path's C call
# ($RAST_LIBRARY). Every check is counted, and every test pytest
# runs; the last line sums up.
set -euo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
trap 'echo "python: $passed passed, $((failed + 1)) failed"' ERR

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  cmake make g++ gcc pkg-config dpkg-dev file python3 python3-dev python3-numpy python3-pil \
  python3-pytest python3-venv python3-setuptools python3-wheel python3-build netpbm \
  imagemagick >/dev/null

check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $name"
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}

# Debian's interpreter: the one python3-numpy, python3-pil and the package
# serve, and the one the virtual environments are made from.
python=/usr/bin/python3
for tool in "$python" gcc cmake pkg-config dpkg-deb ppmtopcx pcxtoppm /usr/bin/convert-im6.q16; do
  command -v "$tool" >/dev/null || { echo "python: missing tool $tool"; false; }
done
for module in venv setuptools wheel build numpy PIL pytest; do
  "$python" -c "import $module" 2>/dev/null || { echo "python: missing module $module"; false; }
done
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=build-python
repo=$(pwd)

# Runs the module's tests with the interpreter given and adds its counts.
# pytest's exit status 5 (no test ran) is a failure like any other.
pytest_run() {
  local name=$1 interpreter=$2
  shift 2
  local log="$work/pytest-$name.log" status=0
  (cd "$work" && env "$@" "$interpreter" -m pytest -q -p no:cacheprovider "$repo/python/tests") \
    > "$log" 2>&1 || status=$?
  tail -3 "$log"
  local p f
  p=$(grep -oE '[0-9]+ passed' "$log" | tail -1 | cut -d' ' -f1 || true)
  f=$({ grep -oE '[0-9]+ (failed|error)' "$log" || true; } | awk '{s += $1} END {print s + 0}')
  passed=$((passed + ${p:-0}))
  failed=$((failed + f))
  if [ "$status" -ne 0 ] || [ "${p:-0}" -eq 0 ]; then
    echo "FAILED: pytest ($name), exit status $status"
    cat "$log"
    failed=$((failed + 1))
  else
    echo "ok: pytest ($name): ${p} tests"
  fi
}

. .ci/doc_block.sh

echo "== the CMake build with the Python module"
rm -rf "$build"
check "configure and build" bash -c "cmake -S . -B '$build' -DRAST_PYTHON=ON \
  -DRAST_TESTS=OFF -DRAST_WERROR=ON -DPython3_EXECUTABLE=$python >/dev/null &&
  cmake --build '$build' -j '$jobs' >/dev/null"
check "the extension exports its entry point only" bash -c \
  "[ \"\$(nm -D --defined-only '$build'/python/rasttools/_rasttools*.so | awk '{print \$3}')\" = PyInit__rasttools ]"
# What the extension .so in a folder exports: PyInit__rasttools alone.
exports_entry_only() {
  local so
  so=$(find "$1" -name '_rasttools*.so' | head -1)
  [ -n "$so" ] && [ "$(nm -D --defined-only "$so" | awk '{print $3}')" = PyInit__rasttools ]
}
programs=("RASTPACK=$repo/$build/rastpack/rastpack" "RASTCROP=$repo/$build/rastcrop/rastcrop"
  "RASTINFO=$repo/$build/rastinfo/rastinfo"
  "RAST_SAMPLE=$repo/examples/sample.icn" "RAST_LIBRARY=$repo/$build/lib/librast.so.1")
check "the build has the shared library for the C call, and rastpicture" test \
  -f "$repo/$build/lib/librast.so.1" -a -x "$repo/$build/python/rastpicture"
pytest_run build "$python" "PYTHONPATH=$repo/$build/python" "${programs[@]}" \
  "RASTPICTURE=$repo/$build/python/rastpicture"

echo "== cmake --install into a prefix"
prefix="$work/prefix"
check "install into $prefix" cmake --install "$build" --prefix "$prefix"
site="$prefix/lib/python3/dist-packages"
check "module, stub, marker and Pillow plugin installed" test -f "$site/rasttools/__init__.py" \
  -a -f "$site/rasttools/__init__.pyi" -a -f "$site/rasttools/py.typed" \
  -a -f "$site/rasttools/pillow.py" -a -f "$site/rasttools/rastpicture.py"
check "rastpicture and its manual page installed" test -x "$prefix/bin/rastpicture" \
  -a -f "$prefix/share/man/man1/rastpicture.1.gz"
pytest_run prefix "$python" "PYTHONPATH=$site" "${programs[@]}" "RASTPICTURE=$prefix/bin/rastpicture"

# The documented Python example, run from the top of the repository with the
# interpreter given; its output is the page's.
(cd "$repo" && doc_block python) > "$work/example.py"
(cd "$repo" && doc_block "python output") > "$work/python-expected.txt"
check "docs/library.md has the Python example and its output" test -s "$work/example.py" \
  -a -s "$work/python-expected.txt"
readme_python_example() {
  local name=$1 interpreter=$2
  (cd "$repo" && "$interpreter" "$work/example.py") > "$work/python-output-$name.txt" &&
    cat "$work/python-output-$name.txt" &&
    diff "$work/python-expected.txt" "$work/python-output-$name.txt"
}
# Whether `interpreter` imports rasttools from under `dir`.
imports_from() {
  local interpreter=$1 dir=$2 file
  file=$(cd "$work" && "$interpreter" -c 'import rasttools; print(rasttools.__file__)') &&
    echo "rasttools: $file" && [[ "$file" == "$dir"/* ]]
}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs

echo "== from source into a virtual environment (pip)"
venv="$work/venv-source"
rm -rf build-pip
check "make the virtual environment" "$python" -m venv --system-site-packages "$venv"
check "python3 -m pip install --no-build-isolation ." bash -c \
  "'$venv/bin/python' -m pip install --no-build-isolation . > '$work/pip-source.log' 2>&1 ||
   { cat '$work/pip-source.log'; false; }"
check "the module imported is the one in the virtual environment" imports_from "$venv/bin/python" "$venv/lib"
check "its extension exports its entry point only" exports_entry_only "$venv/lib"
check "documented Python example (venv from source)" readme_python_example source "$venv/bin/python"
check "pip made the command rastpicture" test -x "$venv/bin/rastpicture"
pytest_run venv-source "$venv/bin/python" "${programs[@]}" "RASTPICTURE=$venv/bin/rastpicture"

echo "== a wheel, installed into fresh virtual environments"
rm -rf "$work/dist"
check "python3 -m build --wheel --no-isolation" bash -c \
  "'$python' -m build --wheel --no-isolation --outdir '$work/dist' > '$work/build-wheel.log' 2>&1 ||
   { cat '$work/build-wheel.log'; false; }"
wheel=$(ls "$work"/dist/rasttools-*.whl 2>/dev/null || echo "rasttools.whl-missing")
echo "$(basename "$wheel")"
check "the wheel holds the module, its stub and marker and the extension" bash -c "
  '$python' -c 'import sys, zipfile; print(*zipfile.ZipFile(sys.argv[1]).namelist(), sep=chr(10))' \
    '$wheel' > '$work/wheel.txt' &&
  grep -qx 'rasttools/__init__.py' '$work/wheel.txt' && grep -qx 'rasttools/__init__.pyi' '$work/wheel.txt' &&
  grep -qx 'rasttools/py.typed' '$work/wheel.txt' && grep -qx 'rasttools/pillow.py' '$work/wheel.txt' &&
  grep -qx 'rasttools/rastpicture.py' '$work/wheel.txt' &&
  grep -qx 'rasttools/_rasttools\..*\.so' '$work/wheel.txt'"
plain="$work/venv-plain"
check "a plain virtual environment (no numpy in it)" bash -c "'$python' -m venv '$plain' &&
  ! '$plain/bin/python' -c 'import numpy' 2>/dev/null"
check "install the wheel there" bash -c "'$plain/bin/python' -m pip install --no-index '$wheel' >/dev/null"
check "the module imported is that wheel's" imports_from "$plain/bin/python" "$plain/lib"
# rastpicture without Pillow: one message that says what to install, status 1.
rastpicture_without_pillow() {
  local status=0
  "$plain/bin/rastpicture" "$repo/docs/sample.png" "$work/none.pcx" > "$work/none.out" \
    2> "$work/none.err" || status=$?
  cat "$work/none.err"
  [ "$status" -eq 1 ] && [ ! -s "$work/none.out" ] && [ ! -e "$work/none.pcx" ] &&
    [ "$(wc -l < "$work/none.err")" -eq 1 ] &&
    grep -q "^rastpicture: rastpicture needs Pillow, which is not installed: pip install 'rasttools\[images\]'" "$work/none.err"
}
check "without Pillow, rastpicture says what to install" rastpicture_without_pillow
check "without numpy and Pillow: the module packs and crops, the picture calls ask for them" \
  bash -c "cd '$work' && '$plain/bin/python' - '$repo/examples/sample.icn' '$repo/$build/rastpack/rastpack' <<'EOF'
import subprocess, sys, tempfile, os
import rasttools
sample = open(sys.argv[1], 'rb').read()
pcx = rasttools.pack(sample)
with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, 'out.pcx')
    subprocess.run([sys.argv[2], sys.argv[1], out], check=True)
    assert open(out, 'rb').read() == pcx, 'pack differs from rastpack'
assert rasttools.crop(pcx) == sample, 'the round trip differs'
assert rasttools.check(pcx).consistent
assert 'numpy' not in sys.modules
try:
    rasttools.read_rows(pcx, 0, 1)
except ImportError as e:
    assert e.name == 'numpy', e
    assert 'pip install' in str(e) and 'rasttools[arrays]' in str(e), e
    print('read_rows without numpy:', e)
else:
    raise AssertionError('read_rows ran without numpy')
for call, needed in ((lambda: rasttools.to_array(pcx), 'numpy'),
                     (lambda: rasttools.to_image(pcx), 'PIL'),
                     (lambda: __import__('rasttools.pillow'), 'PIL')):
    try:
        call()
    except ImportError as e:
        assert e.name == needed, e
    else:
        raise AssertionError('ran without ' + needed)
assert 'numpy' not in sys.modules and 'PIL' not in sys.modules
print('without numpy and Pillow:', len(pcx), 'bytes packed, as rastpack writes them, and',
      'cropped back; rasttools', rasttools.__version__)
EOF"
fresh="$work/venv-wheel"
check "a fresh virtual environment that sees Debian's numpy, PIL and pytest" \
  "$python" -m venv --system-site-packages "$fresh"
check "install the wheel there" bash -c "'$fresh/bin/python' -m pip install --no-index '$wheel' >/dev/null"
# The wheel's metadata: the extras and what each brings.
wheel_extras() {
  "$python" - "$wheel" > "$work/metadata.txt" <<'EOF'
import sys, zipfile
wheel = zipfile.ZipFile(sys.argv[1])
print(wheel.read(next(n for n in wheel.namelist() if n.endswith(".dist-info/METADATA"))).decode())
EOF
  "$python" - "$wheel" > "$work/entry_points.txt" <<'EOF'
import sys, zipfile
wheel = zipfile.ZipFile(sys.argv[1])
print(wheel.read(next(n for n in wheel.namelist() if n.endswith(".dist-info/entry_points.txt"))).decode())
EOF
  grep -qx 'rastpicture = rasttools.rastpicture:main' "$work/entry_points.txt" &&
  grep -qx 'Provides-Extra: arrays' "$work/metadata.txt" &&
    grep -qx 'Provides-Extra: images' "$work/metadata.txt" &&
    grep -qE '^Requires-Dist: numpy ?; *extra == .arrays.$' "$work/metadata.txt" &&
    grep -qE '^Requires-Dist: Pillow ?; *extra == .images.$' "$work/metadata.txt"
}
check "the wheel has the extras arrays (numpy) and images (Pillow), and the command rastpicture" \
  wheel_extras
check "with both extras, Debian's numpy and Pillow satisfy them" bash -c \
  "'$fresh/bin/python' -m pip install --no-index '$wheel[arrays,images]' > '$work/pip-extras.log' 2>&1 ||
   { cat '$work/pip-extras.log'; false; }"
check "the module imported is that wheel's" imports_from "$fresh/bin/python" "$fresh/lib"
check "documented Python example (wheel)" readme_python_example wheel "$fresh/bin/python"
check "the wheel's command rastpicture" test -x "$fresh/bin/rastpicture"
pytest_run venv-wheel "$fresh/bin/python" "${programs[@]}" "RASTPICTURE=$fresh/bin/rastpicture"

echo "== the Debian package python3-rasttools"
check "four packages built" bash -c "cd '$build' && rm -f ./*.deb && cpack -G DEB >/dev/null &&
  [ \$(ls ./*.deb | wc -l) -eq 4 ]"
programs_deb=$(ls "$build"/rasttools_*.deb 2>/dev/null || echo "rasttools.deb-missing")
python_deb=$(ls "$build"/python3-rasttools_*.deb 2>/dev/null || echo "python3-rasttools.deb-missing")
check "python3-rasttools holds the module in dist-packages" bash -c \
  "dpkg-deb -c '$python_deb' | grep ' ./usr/lib/python3/dist-packages/rasttools/__init__.py\$' >/dev/null"
check "python3-rasttools holds /usr/bin/rastpicture and its manual page" bash -c \
  "dpkg-deb -c '$python_deb' | grep ' ./usr/bin/rastpicture\$' >/dev/null &&
   dpkg-deb -c '$python_deb' | grep ' ./usr/share/man/man1/rastpicture.1.gz\$' >/dev/null"
check "python3-rasttools recommends numpy and Pillow, needs neither nor the shared library" bash -c \
  "dpkg-deb -f '$python_deb' Recommends | grep -qx 'python3-numpy, python3-pil' &&
   ! dpkg-deb -f '$python_deb' Depends | grep -qE 'python3-numpy|python3-pil|librast'"
check "install it (with rasttools, the programs)" dpkg -i "$programs_deb" "$python_deb"
check "the module imported is the installed one" imports_from "$python" /usr/lib/python3/dist-packages
check "documented Python example (Debian package)" readme_python_example deb "$python"
check "/usr/bin/rastpicture runs, its manual page is in place" bash -c \
  "/usr/bin/rastpicture --help | head -1 && test -f /usr/share/man/man1/rastpicture.1.gz"
pytest_run installed "$python" RASTPACK=/usr/bin/rastpack RASTCROP=/usr/bin/rastcrop RASTINFO=/usr/bin/rastinfo \
  "RAST_SAMPLE=$repo/examples/sample.icn" "RAST_LIBRARY=$repo/$build/lib/librast.so.1" \
  RASTPICTURE=/usr/bin/rastpicture
check "remove both" dpkg -r python3-rasttools rasttools
check "nothing left behind" test ! -e /usr/bin/rastinfo -a ! -e /usr/lib/python3/dist-packages/rasttools \
  -a ! -e /usr/bin/rastpicture

trap - ERR
echo "python: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
