#!/bin/sh
# Starts a Windows program of a cross build under Wine; CMake uses it for
# every test program (CMAKE_CROSSCOMPILING_EMULATOR). Wine keeps its state
# in the prefix that WINEPREFIX names; without one it takes a prefix of its
# own under /tmp, never ~/.wine, which belongs to the user.
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX="${TMPDIR:-/tmp}/rasttools-wine-$(id -u)"
  export WINEPREFIX
fi
exec wine "$@"
