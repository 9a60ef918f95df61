// Linux's transparent huge pages in their "madvise" mode: a few faults of
// 2 MiB take the place of thousands of 4 KiB. The whole pages that hold the
// block are marked, so that a large block stays one mapping that a later
// realloc can still move or grow without copying.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "io/large_pages.hpp"

namespace rast::io {

void ask_for_large_pages(void* block, std::size_t size) {
    constexpr std::size_t kWorthIt = std::size_t{4} << 20;
    if (size < kWorthIt)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(block) & ~(page - 1);
    const std::uintptr_t end =
        (reinterpret_cast<std::uintptr_t>(block) + size + page - 1) & ~(page - 1);
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace rast::io
