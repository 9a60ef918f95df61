#include "support/test_support.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace rast::test {

namespace fs = std::filesystem;

Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string token;
    while (in >> token)
        out.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    return out;
}

std::string to_hex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += buf;
    }
    return out;
}

Bytes repeat(uint8_t value, size_t count) {
    return Bytes(count, value);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

ScratchDir::ScratchDir() {
    // A random name that no other test, process or run has taken: creating
    // a directory fails when it exists, so the first one created is ours.
    static std::mt19937_64 random{std::random_device{}()};
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "rasttest-%016llx",
                      static_cast<unsigned long long>(random()));
        std::error_code ec;
        if (fs::create_directory(base / name, ec)) {
            path_ = base / name;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch directory in " + base.string());
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Tests may leave read-only directories behind; make them removable.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // A process that has just ended may for a moment still hold a file or
    // its current directory here open (Wine closes a finished child's
    // handles a little after it reports the exit); try again a few times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::remove_all(path_, ec);
        if (!fs::exists(path_, ec))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

fs::path ScratchDir::operator/(const std::string& name) const {
    return path_ / utf8_path(name);
}

fs::path utf8_path(const std::string& name) {
    return fs::path(std::u8string(name.begin(), name.end()));
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string quote_windows_argument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
        return arg;
    // Backslashes are literal unless a quote follows them: then each pair
    // stands for one backslash, and an odd one makes the quote literal.
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            backslashes = 2 * backslashes + 1;
        out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows: double the backslashes before it.
    out.append(2 * backslashes, '\\');
    out += '"';
    return out;
}

std::string rastpack_path() {
    return RASTPACK_PATH;
}
std::string rastcrop_path() {
    return RASTCROP_PATH;
}
std::string rastinfo_path() {
    return RASTINFO_PATH;
}

}  // namespace rast::test
