// The stream buffers' memory: allocated, never filled before use. A vector
// would write all 256 KiB of each buffer at once, and so fault in every page
// of it even for a file of a few bytes; this way a small run touches only
// the pages it uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace rast {

class BlockBuffer {
  public:
    explicit BlockBuffer(size_t size)
        : bytes_(std::allocator<uint8_t>().allocate(size), Free{size}), size_(size) {}

    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return bytes_.get()[i]; }

  private:
    struct Free {
        size_t size;
        void operator()(uint8_t* p) const { std::allocator<uint8_t>().deallocate(p, size); }
    };
    std::unique_ptr<uint8_t, Free> bytes_;
    size_t size_;
};

}  // namespace rast
