/*
 * Adds an extension to dotless names; "../image" has dots, so it stays unchanged.
 */
#include "common/names.hpp"

namespace rast {

std::string with_default_extension(std::string_view name, std::string_view extension) {
    std::string result(name);
    if (name.find('.') == std::string_view::npos)
        result += extension;
    return result;
}

}  // namespace rast
