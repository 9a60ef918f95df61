// The one way a program fails: code that finds a failure calls fatal(),
// which throws. A program's main catches it in run_program(), so every open
// file is closed by its owner on the way out and no failure can be mistaken
// for success. The codec's own failures come as rast::Error and are turned
// into the program's fixed texts by failure_text() (failure_text.hpp).
#pragma once

#include <stdexcept>
#include <string>

namespace rast {

// A program's failure, its message as the program writes it.
class FatalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Ends the run with `message` (a newline is added when it is reported).
[[noreturn]] void fatal(const std::string& message);

}  // namespace rast
