// The second floor of bench/compare.sh: a copy that replaces its output the
// way rastpack and rastcrop do, never truncating the file already there.
//
//   replace_copy IN OUT
//
// Reads IN in blocks of 256 KiB (as dd bs=256K does), writes them to a new
// file beside OUT (".OUT.copy-XXXXXX", made with O_CREAT | O_EXCL, so in
// OUT's folder and on its file system), closes it and renames it over OUT.
// On ext4 a rename over an existing file makes the kernel allocate and start
// writing back the new file's delayed blocks, and frees the old file, inside
// rename(2); a copy into a truncated file does not pay that here, so
// this copy shows what the programs' way of replacing costs on its own. Any
// failing call gives a message and exit status 1, and the temporary file is
// removed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kBlock = 256 * 1024;

int fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "replace_copy: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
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
    return out.substr(0, base) + "." + out.substr(base) + ".copy-XXXXXX";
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: replace_copy IN OUT\n", stderr);
        return 1;
    }
    const std::string in = argv[1];
    const std::string out = argv[2];
    Descriptor from(::open(in.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from.valid())
        return fail("cannot open", in);
    // mkstemp() opens with O_CREAT | O_EXCL and fills in the X's.
    std::string pattern = temporary_pattern(out);
    Descriptor to(::mkstemp(pattern.data()));
    if (!to.valid())
        return fail("cannot create a temporary file beside", out);
    Temporary temporary(pattern);
    std::vector<char> block(kBlock);
    for (;;) {
        const ssize_t n = ::read(from.get(), block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot read", in);
        }
        if (n == 0)
            break;
        if (!write_all(to.get(), block.data(), static_cast<std::size_t>(n)))
            return fail("cannot write", temporary.name());
    }
    if (!from.close())
        return fail("cannot close", in);
    if (!to.close())
        return fail("cannot close", temporary.name());
    if (::rename(temporary.name().c_str(), out.c_str()) != 0)
        return fail("cannot rename over", out);
    temporary.keep();
    return 0;
}
