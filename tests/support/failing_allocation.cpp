// Kept in a file of its own: were the replacements inlined into their
// callers, the compiler would see malloc'd memory freed after a new.
#include "support/failing_allocation.hpp"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>

// What the linker's --wrap gives: the C library's own functions under the
// names __real_malloc and __real_realloc, while calls of malloc and realloc
// come to __wrap_malloc and __wrap_realloc.
extern "C" {
void* __real_malloc(std::size_t size);
void* __real_realloc(void* p, std::size_t size);
}

namespace rast::test {
namespace {
std::size_t g_failing_size = 0;                // 0: every allocation succeeds
std::optional<std::size_t> g_mallocs_to_pass;  // empty: every malloc succeeds

// Whether this call of malloc or realloc fails.
bool malloc_fails() {
    if (!g_mallocs_to_pass)
        return false;
    if (*g_mallocs_to_pass == 0) {
        errno = ENOMEM;
        return true;
    }
    --*g_mallocs_to_pass;
    return false;
}
}  // namespace

void fail_allocations_of(std::size_t size) {
    g_failing_size = size;
}

void fail_mallocs_after(std::size_t calls) {
    g_mallocs_to_pass = calls;
}

void let_mallocs_succeed() {
    g_mallocs_to_pass.reset();
}

}  // namespace rast::test

extern "C" void* __wrap_malloc(std::size_t size) {
    return rast::test::malloc_fails() ? nullptr : __real_malloc(size);
}

extern "C" void* __wrap_realloc(void* p, std::size_t size) {
    return rast::test::malloc_fails() ? nullptr : __real_realloc(p, size);
}

void* operator new(std::size_t size) {
    if (rast::test::g_failing_size != 0 && size == rast::test::g_failing_size)
        throw std::bad_alloc();
    if (void* p = __real_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
