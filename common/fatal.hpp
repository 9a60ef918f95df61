// The one way a run of either program fails: a message for standard error and
// exit status 1. Code that finds a failure calls fatal(); the program's main
// catches it in run_program(), so every open file is closed by its owner on the
// way out and no failure can be mistaken for success.
#pragma once

#include <functional>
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

// Runs `body`; returns 0 when it finishes, or writes the failure's message and
// a newline to standard error and returns 1 (for memory that cannot be had,
// "memory not enough").
int run_program(const std::function<void()>& body);

}  // namespace rast
