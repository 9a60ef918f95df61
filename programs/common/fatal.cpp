/*
 * Raises failures as exceptions, so destructors discard an uncommitted temporary output.
 */
#include "common/fatal.hpp"

namespace rast {

void fatal(const std::string& message) {
    throw FatalError(message);
}

}  // namespace rast
