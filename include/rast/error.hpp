// The one exception type of the rast library.
#pragma once

#include <stdexcept>

#include "rast/export.hpp"

namespace rast {

// Every failure of a library call: a bad input, a size out of range, a
// stream that cannot be read, written or positioned. what() says which in
// one English sentence. No call writes to standard error or ends the process.
class RAST_API Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace rast
