// Linked into a test program that is built once for each path of the
// streams and the codec: RAST_TEST_THREADING names the path (single or
// threaded), chosen before the first test runs, whatever the processors of
// the machine.
#include "threading.hpp"

namespace {

const bool chosen = [] {
    rast::io::set_threading(rast::io::Threading::RAST_TEST_THREADING);
    return true;
}();

}  // namespace
