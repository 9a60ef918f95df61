// The one way the codec fails: code that finds a failure calls fatal(),
// which throws. A program's main catches it in run_program(), so every open
// file is closed by its owner on the way out and no failure can be mistaken
// for success.
#pragma once

#include <string>

#include "rast/error.hpp"

namespace rast {

// The library's callers see it as a rast::Error.
class FatalError : public Error {
  public:
    using Error::Error;
};

// Ends the run with `message` (a newline is added when it is reported).
[[noreturn]] void fatal(const std::string& message);

}  // namespace rast
