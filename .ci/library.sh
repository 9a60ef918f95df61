#!/usr/bin/env bash
# The library as its users get it, from C++ and from C:
#  1. the default build (librast.so.1 and librast.a): exactly the public C++
#     and C calls exported; installed into a temporary prefix, against which
#     examples/consumer (C++) and examples/c_consumer (a CMake project of
#     LANGUAGES C) are built with find_package and with pkg-config, linking
#     the shared library and the archive, and the documented C example is built
#     with its own documented command, and run;
#  2. the same against a build without the shared library (the archive alone);
#  3. the three Debian packages (rasttools, librast1, rasttools-dev): the
#     programs installed alone, convert the sample, rastinfo and its manual
#     page; then the library packages, and against them all that 1. builds;
#  4. the packages removed.
# Every check is counted; the last line sums them up.
set -euo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
# A step outside check() that fails still ends with the summary line.
trap 'echo "library: $passed passed, $((failed + 1)) failed"' ERR

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  cmake make g++ gcc libc6-dev pkg-config dpkg-dev file groff-base man-db >/dev/null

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
# The same program, compiled with the flags pkg-config gives; run with the
# environment given (LD_LIBRARY_PATH for a prefix).
consumer_pkg_config() {
  local out=$1
  shift
  # shellcheck disable=SC2046
  g++ -std=c++20 -Wall -Wextra -Werror examples/consumer/main.cpp \
    $(pkg-config --cflags --libs rasttools) -o "$out" &&
    env "$@" "$out" "$sample"
}
# Whether a program links librast.so.1 (shared=yes) or not (shared=no).
links_shared() {
  local program=$1 shared=$2 found
  found=$(env "${@:3}" ldd "$program" 2>&1 | grep -c 'librast\.so\.1 => /' || true)
  if [ "$shared" = yes ]; then [ "$found" -eq 1 ]; else [ "$found" -eq 0 ]; fi
}
# examples/c_consumer, a CMake project of LANGUAGES C, linking
# rasttools::rast (static=OFF) or rasttools::rast_static (ON); `shared`
# says whether the program must link librast.so.1.
c_consumer_cmake() {
  local dir=$1 prefix=$2 static=$3 shared=$4
  cmake -S examples/c_consumer -B "$dir" ${prefix:+-DCMAKE_PREFIX_PATH="$prefix"} \
    -DRAST_CONSUMER_STATIC="$static" -DCMAKE_C_FLAGS='-Wall -Wextra -Wpedantic -Werror' >/dev/null &&
    cmake --build "$dir" >/dev/null &&
    links_shared "$dir/rast_c_consumer" "$shared" &&
    "$dir/rast_c_consumer" "$sample" >/dev/null
}
# examples/c_consumer/main.c with gcc alone, as a C compiler, and what
# pkg-config gives: --libs (form=plain) or --static --libs with -static
# (form=static: the archive and the C++ runtime); `shared` says whether the
# program must link librast.so.1. Run with the environment given.
c_consumer_pkg_config() {
  local out=$1 form=$2 shared=$3
  shift 3
  if [ "$form" = plain ]; then
    # shellcheck disable=SC2046
    gcc -std=c99 -Wall -Wextra -Wpedantic -Werror examples/c_consumer/main.c \
      $(pkg-config --cflags --libs rasttools) -o "$out"
  else
    # shellcheck disable=SC2046
    gcc -std=c99 -Wall -Wextra -Wpedantic -Werror examples/c_consumer/main.c \
      $(pkg-config --cflags rasttools) -static $(pkg-config --static --libs rasttools) -o "$out"
  fi && links_shared "$out" "$shared" "$@" && env "$@" "$out" "$sample" >/dev/null
}

. .ci/doc_block.sh
c_example="$work/c-example"
mkdir -p "$c_example"
doc_block c > "$c_example/example.c"
doc_block "c build" > "$c_example/build.sh"
doc_block "c output" > "$c_example/expected.txt"
echo "the documented C example is built and run with:"
sed 's/^/  /' "$c_example/build.sh"
check "docs/library.md has the C example, its command and its output" \
  test -s "$c_example/example.c" -a -s "$c_example/build.sh" -a -s "$c_example/expected.txt"
# The documented command in a folder of its own, with the environment given
# (PKG_CONFIG_PATH, LD_LIBRARY_PATH for a prefix); its output is the documented one,
# and the program links librast.so.1 (shared=yes) or not (no).
readme_c_example() {
  local name=$1 shared=$2
  shift 2
  local dir="$work/c-example-$name"
  rm -rf "$dir" && cp -r "$c_example" "$dir" &&
    (cd "$dir" && env "$@" bash -e build.sh > output.txt) &&
    cat "$dir/output.txt" &&
    diff "$dir/expected.txt" "$dir/output.txt" &&
    links_shared "$dir/example" "$shared" "$@"
}

echo "== the default build: librast.so.1 and librast.a"
rm -rf "$build"
check "configure and build" bash -c "cmake -S . -B '$build' -DRAST_TESTS=OFF -DRAST_WERROR=ON >/dev/null &&
  cmake --build '$build' -j '$jobs' >/dev/null"

echo "== shared library: exactly the public calls are exported"
shared=$build
# The calls that include/rast/ marks RAST_API (C++) and RAST_C_API (C),
# whose return types may be qualified and carry an underscore
# (std::string_view), and what librast.so defines.
public_calls=$(grep -hoE 'RAST_API [A-Za-z_:]+( [A-Za-z_:]+)?\*? [a-z_]+\(' include/rast/*.hpp |
  sed -E 's/.* ([a-z_]+)\($/\1/' | sort -u)
# The classes it marks RAST_API (the exception, the stream contract): their
# members, type information and virtual tables.
public_classes=$(grep -ho 'class RAST_API [A-Za-z]*' include/rast/*.hpp | awk '{print $3}' | sort -u)
public_c_calls=$(tr '\n' ' ' < include/rast/rast.h | grep -o 'RAST_C_API [^;(]*(' |
  sed -nE 's/.*[ *](rast_[a-z_0-9]+)\($/\1/p' | sort -u)
nm -D --defined-only -C "$shared/lib/librast.so" | cut -d' ' -f3- | sed 's/@@RAST_1$//' |
  grep -vx RAST_1 | sort > "$work/exported.txt" || true
echo "exported by librast.so:"
sed 's/^/  /' "$work/exported.txt"
# A call that returns a std::string carries its ABI tag: rast::report[abi:cxx11](...).
abi_tag='(\[abi:[a-z0-9]+\])?'
only_public() {
  local names c_names classes
  names=$(echo "$public_calls" | paste -sd'|')
  c_names=$(echo "$public_c_calls" | paste -sd'|')
  classes=$(echo "$public_classes" | paste -sd'|')
  ! grep -vE "^(rast::($names)$abi_tag\(|rast::($classes)::|(typeinfo|typeinfo name|vtable) for rast::($classes)$|($c_names)$)" \
    "$work/exported.txt"
}
every_public() {
  local name
  for name in $public_calls; do grep -qE "^rast::$name$abi_tag\(" "$work/exported.txt" || return 1; done
  for name in $public_c_calls; do grep -qx "$name" "$work/exported.txt" || return 1; done
}
check "nothing but the public calls and classes exported" only_public
check "every public call exported ($(echo "$public_calls" | wc -l) C++ names, \
$(echo "$public_c_calls" | wc -l) C names)" every_public
check "the C calls carry the library's version RAST_1" bash -c \
  "nm -D --defined-only '$shared/lib/librast.so' | grep ' rast_' | grep -v '@@RAST_1\$' | { ! grep .; }"
check "shared library's name is librast.so.1" bash -c \
  "objdump -p '$shared/lib/librast.so' | grep -q 'SONAME *librast.so.1\$'"
check "the programs do not link librast.so.1" bash -c \
  "! ldd '$build/rastinfo/rastinfo' 2>&1 | grep -q librast"

echo "== installed into a temporary prefix"
prefix="$work/prefix"
check "install into $prefix" cmake --install "$build" --prefix "$prefix"
check "installed header, librast.so.1, the link, archive, CMake and pkg-config files" \
  test -f "$prefix/include/rast/rast.h" -a -f "$prefix/lib/librast.so.1" -a -L "$prefix/lib/librast.so" \
  -a -f "$prefix/lib/librast.a" -a -f "$prefix/lib/cmake/rasttools/rasttoolsConfig.cmake" \
  -a -f "$prefix/lib/pkgconfig/rasttools.pc"
check "C++ consumer with find_package (prefix)" consumer_cmake "$work/consumer-prefix" "$prefix"
check "C consumer with find_package, rasttools::rast (prefix)" \
  c_consumer_cmake "$work/c-consumer-prefix" "$prefix" OFF yes
check "C consumer with find_package, rasttools::rast_static (prefix)" \
  c_consumer_cmake "$work/c-consumer-prefix-static" "$prefix" ON no
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
echo "pkg-config --libs rasttools: $(pkg-config --libs rasttools)"
echo "pkg-config --static --libs rasttools: $(pkg-config --static --libs rasttools)"
check "C++ consumer with pkg-config (prefix)" \
  consumer_pkg_config "$work/consumer-pc-prefix" LD_LIBRARY_PATH="$prefix/lib"
check "C consumer with gcc and pkg-config --libs (prefix)" \
  c_consumer_pkg_config "$work/c-consumer-pc-prefix" plain yes LD_LIBRARY_PATH="$prefix/lib"
check "C consumer with gcc, -static and pkg-config --static --libs (prefix)" \
  c_consumer_pkg_config "$work/c-consumer-pc-prefix-static" static no
check "documented C example, its command (prefix)" \
  readme_c_example prefix yes PKG_CONFIG_PATH="$prefix/lib/pkgconfig" LD_LIBRARY_PATH="$prefix/lib"
unset PKG_CONFIG_PATH

echo "== a build without the shared library, installed into a prefix"
static_build=build-library-static
static_prefix="$work/static-prefix"
rm -rf "$static_build"
check "configure and build (-DRAST_SHARED_LIB=OFF)" bash -c "cmake -S . -B '$static_build' \
  -DRAST_SHARED_LIB=OFF -DRAST_TESTS=OFF -DRAST_WERROR=ON >/dev/null &&
  cmake --build '$static_build' -j '$jobs' >/dev/null"
check "install into $static_prefix" cmake --install "$static_build" --prefix "$static_prefix"
check "the archive installed, no shared library" test -f "$static_prefix/lib/librast.a" \
  -a ! -e "$static_prefix/lib/librast.so"
check "C++ consumer with find_package (archive only)" consumer_cmake "$work/consumer-static" "$static_prefix"
check "C consumer with find_package, rasttools::rast (archive only)" \
  c_consumer_cmake "$work/c-consumer-static" "$static_prefix" OFF no
check "C consumer with find_package, rasttools::rast_static (archive only)" \
  c_consumer_cmake "$work/c-consumer-static-static" "$static_prefix" ON no
export PKG_CONFIG_PATH="$static_prefix/lib/pkgconfig"
echo "pkg-config --libs rasttools (archive only): $(pkg-config --libs rasttools)"
check "C consumer with gcc and pkg-config --libs (archive only)" \
  c_consumer_pkg_config "$work/c-consumer-pc-static" plain no
check "documented C example, its command (archive only)" \
  readme_c_example static no PKG_CONFIG_PATH="$static_prefix/lib/pkgconfig"
unset PKG_CONFIG_PATH

echo "== Debian packages: rasttools, librast1, rasttools-dev"
check "three packages built" bash -c "cd '$build' && rm -f ./*.deb && cpack -G DEB >/dev/null &&
  [ \$(ls ./*.deb | wc -l) -eq 3 ]"
programs_deb=$(ls "$build"/rasttools_*.deb 2>/dev/null || echo "rasttools.deb-missing")
runtime_deb=$(ls "$build"/librast1_*.deb 2>/dev/null || echo "librast1.deb-missing")
dev_deb=$(ls "$build"/rasttools-dev_*.deb 2>/dev/null || echo "rasttools-dev.deb-missing")
check "rasttools holds the programs and pages only" \
  bash -c "dpkg-deb -c '$programs_deb' | grep -q ' ./usr/bin/rastinfo$' &&
           dpkg-deb -c '$programs_deb' | grep -q ' ./usr/share/man/man1/rastinfo.1.gz$' &&
           dpkg-deb -c '$programs_deb' | grep -q ' ./usr/share/doc/rasttools/copyright$' &&
           ! dpkg-deb -c '$programs_deb' | grep -q -e include/ -e '\.a$' -e '\.so'"
check "librast1 holds librast.so.1 and its version, nothing else of the library" \
  bash -c "dpkg-deb -c '$runtime_deb' | grep -q ' ./usr/lib/librast.so.1 -> librast.so.1.0.0$' &&
           dpkg-deb -c '$runtime_deb' | grep -q ' ./usr/lib/librast.so.1.0.0$' &&
           dpkg-deb -c '$runtime_deb' | grep -q ' ./usr/share/doc/librast1/copyright$' &&
           ! dpkg-deb -c '$runtime_deb' | grep -q -e include/ -e '\.a$' -e 'librast.so ' -e /bin/"
check "librast1 declares the library (shlibs)" bash -c \
  "dpkg-deb --ctrl-tarfile '$runtime_deb' | tar -xO ./shlibs | grep -qx 'librast 1 librast1 (>= 1.0.0)'"
check "rasttools-dev holds the library files only, and needs librast1" \
  bash -c "dpkg-deb -c '$dev_deb' | grep -q ' ./usr/lib/librast.a$' &&
           dpkg-deb -c '$dev_deb' | grep -q ' ./usr/lib/librast.so -> librast.so.1$' &&
           dpkg-deb -c '$dev_deb' | grep -q ' ./usr/include/rast/rast.h$' &&
           dpkg-deb -c '$dev_deb' | grep -q ' ./usr/lib/pkgconfig/rasttools.pc$' &&
           dpkg-deb -c '$dev_deb' | grep -q ' ./usr/share/doc/rasttools-dev/copyright$' &&
           ! dpkg-deb -c '$dev_deb' | grep -q -e /bin/ -e /man/ -e 'librast.so.1.0.0' &&
           dpkg-deb -f '$dev_deb' Depends | grep -q 'librast1 (= 1.0.0)'"
check "rasttools needs no librast1" bash -c "! dpkg-deb -f '$programs_deb' Depends | grep -q librast"
check "install rasttools alone" dpkg -i "$programs_deb"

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
check "install librast1 and rasttools-dev" dpkg -i "$runtime_deb" "$dev_deb"
echo "pkg-config --libs rasttools: $(pkg-config --libs rasttools)"
echo "pkg-config --static --libs rasttools: $(pkg-config --static --libs rasttools)"
check "documented C example, its command (installed packages)" readme_c_example deb yes
check "C++ consumer with find_package (installed packages)" consumer_cmake "$work/consumer-deb" ""
check "C++ consumer with pkg-config (installed packages)" consumer_pkg_config "$work/consumer-pc-deb"
check "C consumer with find_package, rasttools::rast (installed packages)" \
  c_consumer_cmake "$work/c-consumer-deb" "" OFF yes
check "C consumer with find_package, rasttools::rast_static (installed packages)" \
  c_consumer_cmake "$work/c-consumer-deb-static" "" ON no
check "C consumer with gcc and pkg-config --libs (installed packages)" \
  c_consumer_pkg_config "$work/c-consumer-pc-deb" plain yes
check "C consumer with gcc, -static and pkg-config --static --libs (installed packages)" \
  c_consumer_pkg_config "$work/c-consumer-pc-deb-static" static no

check "remove the three" dpkg -r rasttools-dev librast1 rasttools
check "nothing left behind" test ! -e /usr/bin/rastinfo -a ! -e /usr/include/rast/rast.hpp \
  -a ! -e /usr/lib/pkgconfig/rasttools.pc -a ! -e /usr/lib/librast.so.1

trap - ERR
echo "library: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
