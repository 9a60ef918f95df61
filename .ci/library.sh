#!/usr/bin/env bash
# The library as its users get it:
#  1. install into a temporary prefix; build examples/consumer against it
#     with find_package and with pkg-config, and run both;
#     the shared build: exactly the public C++ and C calls exported, and
#     examples/consumer and examples/c_consumer (gcc, no C++ flags) built
#     against it both ways and run;
#  2. build the two Debian packages (rasttools, rasttools-dev), install both,
#     convert the sample with /usr/bin/rastpack and rastcrop, run
#     /usr/bin/rastinfo, read its manual page, build and run the consumer
#     against the installed development package both ways;
#  3. remove both packages.
# Every check is counted; the last line sums them up.
set -euo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
# A step outside check() that fails still ends with the summary line.
trap 'echo "library: $passed passed, $((failed + 1)) failed"' ERR

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  cmake make g++ pkg-config dpkg-dev file groff-base man-db >/dev/null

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

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample=examples/sample.icn
build=build-library

# The consumer, built with find_package (CMAKE_PREFIX_PATH given or not) and
# run on the sample.
consumer_cmake() {
  local dir=$1 prefix=$2
  cmake -S examples/consumer -B "$dir" ${prefix:+-DCMAKE_PREFIX_PATH="$prefix"} >/dev/null &&
    cmake --build "$dir" >/dev/null &&
    "$dir/rast_consumer" "$sample"
}
# The same program, compiled with the flags pkg-config gives.
consumer_pkg_config() {
  local out=$1
  # shellcheck disable=SC2046
  g++ -std=c++20 -Wall -Wextra -Werror examples/consumer/main.cpp \
    $(pkg-config --cflags --libs rasttools) -o "$out" &&
    "$out" "$sample"
}

echo "== build and install into a temporary prefix"
rm -rf "$build"
check "configure and build" bash -c "cmake -S . -B '$build' -DRAST_TESTS=OFF -DRAST_WERROR=ON >/dev/null &&
  cmake --build '$build' -j '$jobs' >/dev/null"
prefix="$work/prefix"
check "install into $prefix" cmake --install "$build" --prefix "$prefix"
check "installed header, archive, CMake and pkg-config files" test -f "$prefix/include/rast/rast.hpp" \
  -a -f "$prefix/lib/librast.a" -a -f "$prefix/lib/cmake/rasttools/rasttoolsConfig.cmake" \
  -a -f "$prefix/lib/pkgconfig/rasttools.pc"
check "consumer with find_package (prefix)" consumer_cmake "$work/consumer-prefix" "$prefix"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
check "consumer with pkg-config (prefix)" consumer_pkg_config "$work/consumer-pc-prefix"
unset PKG_CONFIG_PATH

echo "== shared library: exactly the public calls are exported"
shared=build-library-shared
rm -rf "$shared"
check "shared build" bash -c "cmake -S . -B '$shared' -DRAST_SHARED_LIB=ON -DRAST_TESTS=OFF \
  -DRAST_WERROR=ON >/dev/null && cmake --build '$shared' -j '$jobs' >/dev/null"
# The calls that include/rast/ marks RAST_API (C++) and RAST_C_API (C),
# and what librast.so defines.
public_calls=$(grep -ho 'RAST_API [A-Za-z:]* [a-z_]*(' include/rast/*.hpp | sed -E 's/.* ([a-z_]+)\($/\1/' |
  sort -u)
public_c_calls=$(tr '\n' ' ' < include/rast/rast.h | grep -o 'RAST_C_API [^;(]*(' |
  sed -nE 's/.*[ *](rast_[a-z_0-9]+)\($/\1/p' | sort -u)
nm -D --defined-only -C "$shared/lib/librast.so" | cut -d' ' -f3- | sed 's/@@RAST_1$//' |
  grep -vx RAST_1 | sort > "$work/exported.txt" || true
echo "exported by librast.so:"
sed 's/^/  /' "$work/exported.txt"
# A call that returns a std::string carries its ABI tag: rast::report[abi:cxx11](...).
abi_tag='(\[abi:[a-z0-9]+\])?'
only_public() {
  local names c_names
  names=$(echo "$public_calls" | paste -sd'|')
  c_names=$(echo "$public_c_calls" | paste -sd'|')
  ! grep -vE "^(rast::($names)$abi_tag\(|(typeinfo|typeinfo name|vtable) for rast::Error$|($c_names)$)" \
    "$work/exported.txt"
}
every_public() {
  local name
  for name in $public_calls; do grep -qE "^rast::$name$abi_tag\(" "$work/exported.txt" || return 1; done
  for name in $public_c_calls; do grep -qx "$name" "$work/exported.txt" || return 1; done
}
check "nothing but the public calls and rast::Error exported" only_public
check "every public call exported ($(echo "$public_calls" | wc -l) C++ names, \
$(echo "$public_c_calls" | wc -l) C names)" every_public
check "the C calls carry the library's version RAST_1" bash -c \
  "nm -D --defined-only '$shared/lib/librast.so' | grep ' rast_' | grep -v '@@RAST_1\$' | { ! grep .; }"
check "install the shared build" cmake --install "$shared" --prefix "$work/shared-prefix"
check "consumer against the shared library" bash -c "cmake -S examples/consumer -B '$work/consumer-shared' \
  -DCMAKE_PREFIX_PATH='$work/shared-prefix' >/dev/null && cmake --build '$work/consumer-shared' >/dev/null &&
  ldd '$work/consumer-shared/rast_consumer' | grep -q 'librast.so.1 =>' &&
  '$work/consumer-shared/rast_consumer' '$sample'"
check "shared library's name is librast.so.1" bash -c \
  "objdump -p '$shared/lib/librast.so' | grep -q 'SONAME *librast.so.1\$'"
check "C consumer with find_package (shared prefix)" bash -c "cmake -S examples/c_consumer \
  -B '$work/c-consumer-shared' -DCMAKE_PREFIX_PATH='$work/shared-prefix' \
  -DCMAKE_C_FLAGS='-Wall -Wextra -Wpedantic -Werror' >/dev/null &&
  cmake --build '$work/c-consumer-shared' >/dev/null &&
  ldd '$work/c-consumer-shared/rast_c_consumer' | grep -q 'librast.so.1 =>' &&
  '$work/c-consumer-shared/rast_c_consumer' '$sample'"
# gcc alone, as a C compiler, with what pkg-config gives: no C++ flags.
check "C consumer with gcc and pkg-config (shared prefix)" bash -c "
  export PKG_CONFIG_PATH='$work/shared-prefix/lib/pkgconfig'
  gcc -std=c99 -Wall -Wextra -Wpedantic -Werror examples/c_consumer/main.c \
    \$(pkg-config --cflags --libs rasttools) -o '$work/c-consumer-pc' &&
  LD_LIBRARY_PATH='$work/shared-prefix/lib' '$work/c-consumer-pc' '$sample'"

echo "== Debian packages: rasttools and rasttools-dev"
check "two packages built" bash -c "cd '$build' && rm -f ./*.deb && cpack -G DEB >/dev/null &&
  [ \$(ls ./*.deb | wc -l) -eq 2 ]"
programs_deb=$(ls "$build"/rasttools_*.deb 2>/dev/null || echo "rasttools.deb-missing")
dev_deb=$(ls "$build"/rasttools-dev_*.deb 2>/dev/null || echo "rasttools-dev.deb-missing")
check "rasttools holds the programs and pages only" \
  bash -c "dpkg-deb -c '$programs_deb' | grep -q ' ./usr/bin/rastinfo$' &&
           dpkg-deb -c '$programs_deb' | grep -q ' ./usr/share/man/man1/rastinfo.1.gz$' &&
           dpkg-deb -c '$programs_deb' | grep -q ' ./usr/share/doc/rasttools/copyright$' &&
           ! dpkg-deb -c '$programs_deb' | grep -q -e include/ -e '\.a$'"
check "rasttools-dev holds the library files only" \
  bash -c "dpkg-deb -c '$dev_deb' | grep -q ' ./usr/lib/librast.a$' &&
           dpkg-deb -c '$dev_deb' | grep -q ' ./usr/include/rast/rast.hpp$' &&
           dpkg-deb -c '$dev_deb' | grep -q ' ./usr/share/doc/rasttools-dev/copyright$' &&
           ! dpkg-deb -c '$dev_deb' | grep -q -e /bin/ -e /man/"
check "install both" dpkg -i "$programs_deb" "$dev_deb"

pcx="$work/sample.pcx"
check "/usr/bin/rastpack converts the sample" /usr/bin/rastpack "$sample" "$pcx"
check "/usr/bin/rastcrop converts it back" /usr/bin/rastcrop "$pcx" "$work/back.icn"
check "the round trip gives the sample" cmp "$sample" "$work/back.icn"
check "/usr/bin/rastinfo finds no problem" \
  bash -c "/usr/bin/rastinfo '$pcx' '$sample' > '$work/info.txt' &&
           grep -qx 'band-marker: PCXX' '$work/info.txt' &&
           [ \$(grep -c '^verdict: ok' '$work/info.txt') -eq 2 ]"
cat "$work/info.txt"
check "man rastinfo, without a warning" \
  bash -c "[ -z \"\$(MANWIDTH=80 man --warnings -E UTF-8 \"\$(man -w rastinfo)\" 2>&1 >/dev/null)\" ] &&
           MANWIDTH=80 man rastinfo | grep -q 'EXIT STATUS'"
check "consumer with find_package (installed package)" consumer_cmake "$work/consumer-deb" ""
check "consumer with pkg-config (installed package)" consumer_pkg_config "$work/consumer-pc-deb"

check "remove both" dpkg -r rasttools-dev rasttools
check "nothing left behind" test ! -e /usr/bin/rastinfo -a ! -e /usr/include/rast/rast.hpp \
  -a ! -e /usr/lib/pkgconfig/rasttools.pc

trap - ERR
echo "library: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
