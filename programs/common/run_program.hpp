// How a program's run ends: 0 when the body finishes, otherwise the
// failure's message on standard error and exit status 1.
#pragma once

#include <functional>

namespace rast {

// Runs `body`; returns 0 when it finishes, or writes the failure's message and
// a newline to standard error and returns 1 (for memory that cannot be had,
// "memory not enough").
int run_program(const std::function<void()>& body);

}  // namespace rast
