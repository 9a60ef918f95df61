// A system without large pages that a program asks for: no advice.
#include "io/large_pages.hpp"

namespace rast::io {

void ask_for_large_pages(void*, std::size_t) {}

}  // namespace rast::io
