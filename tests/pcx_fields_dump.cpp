// Prints, for tests/pcx_fields_test.py, one JSON object: the PCX header's
// fields as the library lists them (rast::kPcxFields, then what
// for_each_pcx_derived gives), and the page's JSON of a header, made by
// web/bindings.cpp's rt_header() compiled natively here and called on a
// file that rast::pack() made.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "rast/rast.hpp"

// The calls of web/bindings.cpp as the page sees them: its Result is an
// opaque pointer.
struct RtResult;
extern "C" {
RtResult* rt_header(const std::uint8_t* data, std::size_t size);
const char* rt_error(const RtResult* r);
const char* rt_text(const RtResult* r);
std::size_t rt_text_size(const RtResult* r);
void rt_release(RtResult* r);
}

int main() {
    const auto add = [](std::string& list, std::string_view name) {
        if (!list.empty())
            list += ',';
        list += rast::json_string(name);
    };
    std::string names;
    for (const rast::PcxField& field : rast::kPcxFields)
        add(names, field.name);
    std::string derived;
    rast::for_each_pcx_derived(rast::PcxInfo{},
                               [&](std::string_view name, const auto&) { add(derived, name); });

    // 17 x 70: rows past one band, so that the table records one.
    std::vector<std::uint8_t> bitmap{1, 0, 1, 0, 17, 0, 70, 0};
    bitmap.resize(bitmap.size() + 3 * 70, 0x5A);
    const rast::Bytes pcx = rast::pack(bitmap);
    RtResult* r = rt_header(pcx.data(), pcx.size());
    const std::string error = rt_error(r);
    const std::string page(rt_text(r), rt_text_size(r));
    rt_release(r);
    if (!error.empty()) {
        std::cerr << "rt_header: " << error << "\n";
        return 1;
    }
    std::cout << "{\"fields\":[" << names << "],\"derived\":[" << derived << "],\"page\":" << page
              << "}\n";
    return 0;
}
