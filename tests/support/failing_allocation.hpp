// A program that links failing_allocation.cpp gets a global operator new
// that a test can make fail for one size of request, so that an allocation
// deep inside the code under test fails as it would when memory runs out.
// Every other request is an ordinary malloc, which the sanitizers watch.
#pragma once

#include <cstddef>

namespace rast::test {

// Requests of exactly `size` bytes throw std::bad_alloc from now on; 0 ends it.
void fail_allocations_of(std::size_t size);

}  // namespace rast::test
