#include "common/failure_text.hpp"

#include <array>

namespace rast {

namespace {

// One row a code, in the order of the codes; nullptr where the program
// cannot meet the code.
struct Texts {
    ErrorCode code;
    const char* rastpack;
    const char* rastcrop;
    const char* rastinfo;
};

constexpr std::array kTable{
    Texts{ErrorCode::width_out_of_range, "X size out of range.", nullptr, nullptr},
    // A width of 0 asks for a row buffer of 0 bytes, a request for
    // nothing, which counts as a failed allocation.
    Texts{ErrorCode::width_zero, "memory not enough", nullptr, nullptr},
    Texts{ErrorCode::height_out_of_range, "Y size out of range.", nullptr, nullptr},
    // rastcrop reads the header in one read and calls a short one a read error.
    Texts{ErrorCode::header_cut_short, nullptr, "File read error.", nullptr},
    Texts{ErrorCode::not_run_length, nullptr, "PCX file format error.", nullptr},
    Texts{ErrorCode::no_scan_lines, nullptr, nullptr, nullptr},
    Texts{ErrorCode::read_failed, "file read error.", "File read error.", "read error."},
    Texts{ErrorCode::write_failed, "PCX file write error.", "ICN file write error.", nullptr},
    Texts{ErrorCode::input_not_seekable, nullptr, nullptr, nullptr},
    Texts{ErrorCode::output_not_seekable, nullptr, nullptr, nullptr},
    // The PCX header is written again over the first copy.
    Texts{ErrorCode::seek_back_failed, "PCX file write error.", nullptr, nullptr},
    Texts{ErrorCode::out_of_memory, "memory not enough", "memory not enough", nullptr},
    // The picture path's refusals: no program here converts pictures.
    Texts{ErrorCode::threshold_out_of_range, nullptr, nullptr, nullptr},
    Texts{ErrorCode::unknown_dither, nullptr, nullptr, nullptr},
    Texts{ErrorCode::channels_out_of_range, nullptr, nullptr, nullptr},
    Texts{ErrorCode::pixels_size_mismatch, nullptr, nullptr, nullptr},
    Texts{ErrorCode::row_size_mismatch, nullptr, nullptr, nullptr},
    Texts{ErrorCode::too_many_rows, nullptr, nullptr, nullptr},
};

constexpr bool in_code_order() {
    for (size_t i = 0; i < kTable.size(); ++i) {
        if (static_cast<size_t>(kTable[i].code) != i + 1)
            return false;
    }
    return true;
}
static_assert(in_code_order());

}  // namespace

const char* fixed_text(Program program, ErrorCode code) {
    const Texts& row = kTable[static_cast<size_t>(code) - 1];
    const std::array<const char*, 3> texts{row.rastpack, row.rastcrop, row.rastinfo};
    return texts[static_cast<size_t>(program)];
}

std::string failure_text(Program program, const Error& error) {
    const char* text = fixed_text(program, error.code());
    return text != nullptr ? text : error.what();
}

}  // namespace rast
