// The floor of bench/compare.sh: the least that a run of rastpack or rastcrop
// must do with its files, and nothing else.
//
//   exact_floor IN OUT SIZE
//
// Reads all of IN in blocks of 256 KiB, the programs' block size, and writes
// exactly SIZE bytes (what the program writes for that input) to a new file
// beside OUT (".OUT.floor-XXXXXX", made with O_CREAT | O_EXCL, so in OUT's
// folder and on its file system), in blocks of 256 KiB as the reading goes:
// after each block read, as much of SIZE as the part of IN read so far, so
// that reads and writes alternate as the programs' do, whichever of the two
// is larger. Then it closes the file and renames it over OUT, as the programs
// replace their output. The bytes written are those last read (their values
// cost nothing here). Any failing call gives a message and exit status 1, and
// the temporary file is removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr std::size_t kBlock = 256 * 1024;

int fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "exact_floor: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
    return 1;
}

// An open descriptor; closed by close(), whose result counts, or else at
// the end of its scope on a path that has failed already.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

  private:
    int fd_;
};

// The temporary file's name, removed at the end of its scope unless it
// has been renamed over the target.
class Temporary {
  public:
    explicit Temporary(std::string name) : name_(std::move(name)) {}
    ~Temporary() {
        if (!kept_)
            ::unlink(name_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    const std::string& name() const { return name_; }
    void keep() { kept_ = true; }

  private:
    std::string name_;
    bool kept_ = false;
};

std::string temporary_pattern(const std::string& out) {
    const std::size_t slash = out.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return out.substr(0, base) + "." + out.substr(base) + ".floor-XXXXXX";
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes blocks of the buffer until WRITTEN reaches TARGET; whole blocks
// only, unless LAST (the end of the input), which writes the rest.
bool write_up_to(int fd, const char* block, std::uint64_t target, bool last,
                 std::uint64_t& written) {
    while (written < target && (last || target - written >= kBlock)) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, target - written));
        if (!write_all(fd, block, n))
            return false;
        written += n;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const unsigned long long size = argc == 4 ? std::strtoull(argv[3], &end, 10) : 0;
    if (argc != 4 || *argv[3] == '\0' || *end != '\0') {
        std::fputs("usage: exact_floor IN OUT SIZE\n", stderr);
        return 1;
    }
    const std::string in = argv[1];
    const std::string out = argv[2];
    Descriptor from(::open(in.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from.valid())
        return fail("cannot open", in);
    struct stat info {};
    if (::fstat(from.get(), &info) != 0)
        return fail("cannot read the size of", in);
    const auto in_size = static_cast<std::uint64_t>(info.st_size);
    // mkstemp() opens with O_CREAT | O_EXCL and fills in the X's.
    std::string pattern = temporary_pattern(out);
    Descriptor to(::mkstemp(pattern.data()));
    if (!to.valid())
        return fail("cannot create a temporary file beside", out);
    Temporary temporary(pattern);
    // Not zeroed: as in the programs, a page of the block is touched only
    // when a read fills it (a 640 x 200 run uses a few of its 64).
    const std::unique_ptr<char[]> block(new char[kBlock]);
    std::uint64_t read_so_far = 0;
    std::uint64_t written = 0;
    for (;;) {
        const ssize_t n = ::read(from.get(), block.get(), kBlock);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot read", in);
        }
        if (n == 0)
            break;
        read_so_far += static_cast<std::uint64_t>(n);
        // The share of SIZE that matches the share of IN read so far (near
        // enough: the end of the input writes the rest exactly).
        const double share = in_size == 0 ? 0.0
                                          : static_cast<double>(std::min(read_so_far, in_size)) /
                                                static_cast<double>(in_size);
        const auto target = static_cast<std::uint64_t>(share * static_cast<double>(size));
        if (!write_up_to(to.get(), block.get(), target, false, written))
            return fail("cannot write", temporary.name());
    }
    if (!write_up_to(to.get(), block.get(), size, true, written))
        return fail("cannot write", temporary.name());
    if (!from.close())
        return fail("cannot close", in);
    if (!to.close())
        return fail("cannot close", temporary.name());
    if (::rename(temporary.name().c_str(), out.c_str()) != 0)
        return fail("cannot rename over", out);
    temporary.keep();
    return 0;
}
