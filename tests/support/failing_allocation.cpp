// Kept in a file of its own: were the replacements inlined into their
// callers, the compiler would see malloc'd memory freed after a new.
#include "support/failing_allocation.hpp"

#include <cstdlib>
#include <new>

namespace rast::test {
namespace {
std::size_t g_failing_size = 0;  // 0: every allocation succeeds
}  // namespace

void fail_allocations_of(std::size_t size) {
    g_failing_size = size;
}

}  // namespace rast::test

void* operator new(std::size_t size) {
    if (rast::test::g_failing_size != 0 && size == rast::test::g_failing_size)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
