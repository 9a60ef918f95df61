// A program that links failing_allocation.cpp gets a global operator new
// that a test can make fail for one size of request, so that an allocation
// deep inside the code under test fails as it would when memory runs out.
// Every other request is an ordinary malloc, which the sanitizers watch.
//
// Such a program is also linked with -Wl,--wrap=malloc,--wrap=realloc
// (tests/CMakeLists.txt): its own calls of malloc and realloc, the
// library's among them, which make the memory that the C interface hands
// over, come to failing_allocation.cpp first, and a test can make them fail
// too. operator new takes its memory past them, so the two never mix.
#pragma once

#include <cstddef>

namespace rast::test {

// Requests of exactly `size` bytes throw std::bad_alloc from now on; 0 ends it.
void fail_allocations_of(std::size_t size);

// From now on, once `calls` more calls of malloc or realloc have succeeded,
// every further one returns NULL (errno ENOMEM), as when memory runs out,
// until let_mallocs_succeed().
void fail_mallocs_after(std::size_t calls);
void let_mallocs_succeed();

}  // namespace rast::test
