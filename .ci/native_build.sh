# Sourced by .ci/run and by the stages that need the native programs or
# test programs: the one native build, in build/, with the whole suite and
# warnings as errors. .ci/run configures it so before the README's test
# command, which keeps these cached options; a stage configures it again
# with the same options, which changes nothing there and makes the build
# when the stage runs on its own.
native_build_dir=build
native_configure() {
  cmake -S . -B "$native_build_dir" -DRAST_TESTS=ON -DRAST_WERROR=ON
}
# Builds the targets given (up to date in .ci/run, where the README's
# command has built them all). A failure is the caller's, for its set -e or
# its ERR trap, which a function does not share.
native_build() {
  native_configure >/dev/null &&
    cmake --build "$native_build_dir" -j "${JOBS:-$(nproc)}" --target "$@" >/dev/null || return 1
}
