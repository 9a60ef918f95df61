#include "rastpack/rastpack.hpp"

#include <algorithm>

#include "common/convert.hpp"
#include "common/fatal.hpp"
#include "common/names.hpp"

namespace rast::rastpack {

namespace {

// "-R", "/x320": options begin with "-" or "/". An absolute path such as
// "/data/in.icn" begins with "/" too, but holds a further "/": it is a name.
bool is_option(const std::string& arg) {
    if (arg.empty())
        return false;
    if (arg[0] == '-')
        return true;
    // "/in.icn" has no second slash, so it counts as an option and, with the letter "i", ends in
    // the usage text.
    return arg[0] == '/' && arg.find('/', 1) == std::string::npos;
}

}  // namespace

long long parse_decimal(std::string_view text) {
    size_t i = 0;
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < text.size() && is_space(text[i]))
        ++i;
    bool negative = false;
    // One sign is taken: in "+-5" the "-" is no digit, so the result is 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Far beyond any size: enough to tell "too large" without overflowing.
    constexpr long long kCeiling = 1'000'000'000;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Capped at each step, the value is at most 10,000,000,009 before the cap is applied,
        // which fits a long long.
        value = std::min(kCeiling, value * 10 + (text[i] - '0'));
    }
    return negative ? -value : value;
}

Options parse_command_line(const std::vector<std::string>& args) {
    if (args.size() < 2)
        fatal(kUsage);
    Options options;
    for (const std::string& arg : args) {
        if (is_option(arg)) {
            // A lone "-" or "/" has no letter and reaches the default case.
            char letter = arg.size() > 1 ? arg[1] : '\0';
            switch (letter) {
                case 'R':
                case 'r':
                    // Each -R switches the direction, so two of them cancel out.
                    options.reverse = !options.reverse;
                    break;
                case 'X':
                case 'x':
                    // "-X" with nothing behind it gives 0, "-x320abc" gives 320, and the last of
                    // several wins.
                    options.width = parse_decimal(std::string_view(arg).substr(2));
                    break;
                case 'Y':
                case 'y':
                    options.height = parse_decimal(std::string_view(arg).substr(2));
                    break;
                default:
                    fatal(kUsage);
            }
        } else if (options.input.empty()) {
            // An empty argument leaves the name empty, so the next name
            // still goes to the same place.
            options.input = arg;
        } else if (options.output.empty()) {
            options.output = arg;
        } else {
            fatal(kUsage);
        }
    }
    if (options.input.empty() || options.output.empty())
        fatal(kUsage);
    return options;
}

void run(const std::vector<std::string>& args) {
    const Options options = parse_command_line(args);
    convert_file(Program::rastpack, options.input, with_default_extension(options.output, ".PCX"),
                 {"file not found.", "PCX file can not open.",
                  "output not replaced: input is a PCX file and output is not, so the names "
                  "look swapped."},
                 [&](Source& in, Sink& out) { pack(in, out, options); });
}

}  // namespace rast::rastpack
