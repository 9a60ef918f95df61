#!/usr/bin/env bash
# The C interface and the Python module as their users get them:
#  1. a shared build with the module (-DRAST_SHARED_LIB=ON -DRAST_PYTHON=ON);
#     the module's tests (pytest) on the build folder, then on what
#     `cmake --install` puts into a prefix;
#  2. the three Debian packages (rasttools, rasttools-dev, python3-rasttools)
#     built and installed; against them: the C consumer (gcc with pkg-config,
#     and CMake's find_package), the README's C and Python examples, each
#     taken out of README.md and run exactly as written there, their output
#     compared with the README's, and the module's tests on the installed
#     module;
#  3. the packages removed.
# Every check is counted, and every test pytest runs; the last line sums up.
set -euo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
trap 'echo "python: $passed passed, $((failed + 1)) failed"' ERR

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  cmake make g++ gcc pkg-config dpkg-dev python3 python3-dev python3-numpy python3-pil \
  python3-pytest >/dev/null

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

# Debian's interpreter: the one python3-numpy, python3-pil and the package serve.
python=/usr/bin/python3
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=build-python
repo=$(pwd)

# Runs the module's tests with `python` and adds its counts. pytest's exit
# status 5 (no test ran) is a failure like any other.
pytest_run() {
  local name=$1
  shift
  local log="$work/pytest-$name.log" status=0
  (cd "$work" && env "$@" "$python" -m pytest -q -p no:cacheprovider "$repo/python/tests") \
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

# The fenced block that follows the line "<!-- example: NAME -->" in README.md.
readme_block() {
  awk -v marker="<!-- example: $1 -->" '
    $0 == marker { state = 1; next }
    state == 1 && /^```/ { state = 2; next }
    state == 2 && /^```/ { exit }
    state == 2 { print }' README.md
}

echo "== shared build with the Python module"
rm -rf "$build"
check "configure and build" bash -c "cmake -S . -B '$build' -DRAST_SHARED_LIB=ON -DRAST_PYTHON=ON \
  -DRAST_TESTS=OFF -DRAST_WERROR=ON -DPython3_EXECUTABLE=$python >/dev/null &&
  cmake --build '$build' -j '$jobs' >/dev/null"
check "the extension exports its entry point only" bash -c \
  "[ \"\$(nm -D --defined-only '$build'/python/rasttools/_rasttools*.so | awk '{print \$3}')\" = PyInit__rasttools ]"
programs=("RASTPACK=$repo/$build/rastpack/rastpack" "RASTCROP=$repo/$build/rastcrop/rastcrop"
  "RASTINFO=$repo/$build/rastinfo/rastinfo"
  "RAST_SAMPLE=$repo/examples/sample.icn")
pytest_run build "PYTHONPATH=$repo/$build/python" "${programs[@]}"

echo "== cmake --install into a prefix"
prefix="$work/prefix"
check "install into $prefix" cmake --install "$build" --prefix "$prefix"
site="$prefix/lib/python3/dist-packages"
check "module, stub and marker installed" test -f "$site/rasttools/__init__.py" \
  -a -f "$site/rasttools/__init__.pyi" -a -f "$site/rasttools/py.typed"
pytest_run prefix "PYTHONPATH=$site" "${programs[@]}"

echo "== Debian packages: rasttools, rasttools-dev, python3-rasttools"
check "three packages built" bash -c "cd '$build' && rm -f ./*.deb && cpack -G DEB >/dev/null &&
  [ \$(ls ./*.deb | wc -l) -eq 3 ]"
debs=("$build"/rasttools_*.deb "$build"/rasttools-dev_*.deb "$build"/python3-rasttools_*.deb)
check "rasttools holds librast.so.1" bash -c "dpkg-deb -c '${debs[0]}' | grep -q ' ./usr/lib/librast.so.1 -> '"
check "python3-rasttools holds the module in dist-packages" bash -c \
  "dpkg-deb -c '${debs[2]}' | grep -q ' ./usr/lib/python3/dist-packages/rasttools/__init__.py\$'"
check "install the three" dpkg -i "${debs[@]}"

cd "$work"
check "C consumer with gcc and pkg-config (installed packages)" bash -c "
  gcc -std=c99 -Wall -Wextra -Wpedantic -Werror '$repo/examples/c_consumer/main.c' \
    \$(pkg-config --cflags --libs rasttools) -o c-consumer-pc &&
  ldd c-consumer-pc | grep -q 'librast.so.1 => /' && ./c-consumer-pc '$repo/examples/sample.icn'"
check "C consumer with find_package (installed packages)" bash -c "
  cmake -S '$repo/examples/c_consumer' -B c-consumer-cmake >/dev/null &&
  cmake --build c-consumer-cmake >/dev/null && ./c-consumer-cmake/rast_c_consumer '$repo/examples/sample.icn'"

echo "== the README's C example, as written there"
mkdir -p "$work/c-example"
(cd "$repo" && readme_block c) > "$work/c-example/example.c"
(cd "$repo" && readme_block "c build") > "$work/c-example/build.sh"
(cd "$repo" && readme_block "c output") > "$work/c-example/expected.txt"
cat "$work/c-example/build.sh"
check "README's C example builds and runs" bash -c \
  "cd '$work/c-example' && [ -s example.c ] && bash -e build.sh > output.txt"
cat "$work/c-example/output.txt" 2>/dev/null || true
check "its output is the README's" diff "$work/c-example/expected.txt" "$work/c-example/output.txt"

echo "== the README's Python example, as written there"
(cd "$repo" && readme_block python) > "$work/example.py"
(cd "$repo" && readme_block "python output") > "$work/python-expected.txt"
check "README's Python example runs with the installed module" bash -c \
  "cd '$repo' && [ -s '$work/example.py' ] && '$python' '$work/example.py' > '$work/python-output.txt'"
cat "$work/python-output.txt" 2>/dev/null || true
check "its output is the README's" diff "$work/python-expected.txt" "$work/python-output.txt"

echo "== the module's tests on the installed package"
check "the installed module is the one imported" bash -c \
  "cd '$work' && '$python' -c 'import rasttools; print(rasttools.__file__)' |
   grep -q '^/usr/lib/python3/dist-packages/rasttools/'"
pytest_run installed RASTPACK=/usr/bin/rastpack RASTCROP=/usr/bin/rastcrop RASTINFO=/usr/bin/rastinfo \
  "RAST_SAMPLE=$repo/examples/sample.icn"
cd "$repo"

check "remove the three" dpkg -r python3-rasttools rasttools-dev rasttools
check "nothing left behind" test ! -e /usr/lib/librast.so.1 -a ! -e /usr/include/rast/rast.h \
  -a ! -e /usr/lib/python3/dist-packages/rasttools

trap - ERR
echo "python: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
