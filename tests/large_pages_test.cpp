// The advice on a large result's memory on Linux (io/large_pages_linux.cpp),
// read back from the kernel: /proc/self/smaps lists each mapping with its
// flags, "hg" for one marked for transparent huge pages.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "io/large_pages.hpp"

namespace rast {
namespace {

constexpr size_t kLarge = size_t{4} << 20;  // the smallest block that is advised

// Whether the mapping that holds `address` is marked for huge pages.
bool marked(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    EXPECT_TRUE(smaps) << "cannot read /proc/self/smaps";
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        // A mapping begins with its range, "begin-end perms ...".
        std::istringstream range(line);
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        if (range >> std::hex >> begin >> dash >> end && dash == '-')
            inside = begin <= at && at < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return (line + " ").find(" hg ") != std::string::npos;
    }
    ADD_FAILURE() << "no mapping holds " << address;
    return false;
}

// Pages of their own, so that what is marked shows as the flags of the
// mapping that holds it.
class Pages {
  public:
    explicit Pages(size_t size)
        : size_(size),
          data_(static_cast<uint8_t*>(
              ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {}
    ~Pages() { ::munmap(data_, size_); }
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    uint8_t* data() const { return data_; }

  private:
    size_t size_;
    uint8_t* data_;
};

class LargePages : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
            GTEST_SKIP() << "this kernel has no transparent huge pages";
    }
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
};

TEST_F(LargePages, ALargeBlockIsMarkedWithTheWholePagesThatHoldIt) {
    Pages pages(kLarge + 4 * page);
    ASSERT_NE(pages.data(), MAP_FAILED);
    // From 100 bytes into the second page to 100 bytes into the page after
    // 4 MiB of them.
    uint8_t* const block = pages.data() + page + 100;
    io::ask_for_large_pages(block, kLarge);
    EXPECT_FALSE(marked(pages.data()));
    EXPECT_TRUE(marked(pages.data() + page));
    EXPECT_TRUE(marked(block + kLarge - 1));
    EXPECT_FALSE(marked(pages.data() + 2 * page + kLarge));
}

TEST_F(LargePages, ASmallBlockIsLeftAsItIs) {
    Pages pages(kLarge);
    ASSERT_NE(pages.data(), MAP_FAILED);
    io::ask_for_large_pages(pages.data(), kLarge - 1);
    EXPECT_FALSE(marked(pages.data()));
    EXPECT_FALSE(marked(pages.data() + kLarge - 1));
}

}  // namespace
}  // namespace rast
