#include "format/pcx_header.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>

#include "format/little_endian.hpp"

namespace rast::detail {

namespace {

// How a member of PcxInfo is read from its field's bytes, and the size and
// kind that kPcxFields must give a field read into it.
template <typename T>
struct Reading;

template <>
struct Reading<std::uint8_t> {
    static constexpr size_t size = 1;
    static constexpr PcxFieldKind kind = PcxFieldKind::byte;
    static void read(const uint8_t* b, std::uint8_t& v) { v = b[0]; }
};

template <>
struct Reading<std::uint16_t> {
    static constexpr size_t size = 2;
    static constexpr PcxFieldKind kind = PcxFieldKind::word;
    static void read(const uint8_t* b, std::uint16_t& v) { v = get_le16(b); }
};

template <size_t N>
struct Reading<std::array<Rgb, N>> {
    static constexpr size_t size = 3 * N;
    static constexpr PcxFieldKind kind = PcxFieldKind::palette;
    static void read(const uint8_t* b, std::array<Rgb, N>& v) {
        for (size_t i = 0; i < N; ++i)
            v[i] = Rgb{b[3 * i], b[3 * i + 1], b[3 * i + 2]};
    }
};

template <size_t N>
struct Reading<std::array<std::uint8_t, N>> {
    static constexpr size_t size = N;
    static constexpr PcxFieldKind kind = PcxFieldKind::bytes;
    static void read(const uint8_t* b, std::array<std::uint8_t, N>& v) {
        std::copy_n(b, N, v.begin());
    }
};

template <size_t N>
struct Reading<std::array<std::uint16_t, N>> {
    static constexpr size_t size = 2 * N;
    static constexpr PcxFieldKind kind = PcxFieldKind::words;
    static void read(const uint8_t* b, std::array<std::uint16_t, N>& v) {
        for (size_t k = 0; k < N; ++k)
            v[k] = get_le16(b + 2 * k);
    }
};

template <>
struct Reading<bool> {
    static constexpr size_t size = std::string_view(pcx::kBandMarkerText).size();
    static constexpr PcxFieldKind kind = PcxFieldKind::marker;
    static void read(const uint8_t* b, bool& v) {
        const std::string_view marker = pcx::kBandMarkerText;
        v = std::equal(marker.begin(), marker.end(), b);
    }
};

// Every member that a field is read into has the size and kind the table
// gives that field.
#define RAST_PCX_READING_AGREES_(name, at, bytes, how)                             \
    static_assert(Reading<decltype(PcxInfo::name)>::size == (bytes) &&             \
                      Reading<decltype(PcxInfo::name)>::kind == PcxFieldKind::how, \
                  #name);
RAST_PCX_FIELDS(RAST_PCX_READING_AGREES_)
#undef RAST_PCX_READING_AGREES_

}  // namespace

PcxInfo parse_pcx_header(std::span<const uint8_t> b) {
    PcxInfo h;
    for_each_pcx_field(
        [b](const PcxField& field, auto& member) {
            Reading<std::remove_cvref_t<decltype(member)>>::read(&b[field.offset], member);
        },
        h);
    // Without the marker those bytes are filler, whatever they hold. With it,
    // the first empty slot ends the table.
    uint64_t offset = pcx::kHeaderSize;
    for (size_t k = 0; h.has_band_marker && k < h.band_slots.size() && h.band_slots[k] != 0; ++k) {
        const auto index = static_cast<unsigned>(k);
        h.bands.push_back(Band{index, index * PcxInfo::kRowsPerBand, PcxInfo::kRowsPerBand, offset,
                               h.band_slots[k]});
        offset += h.band_slots[k];
    }
    return h;
}

}  // namespace rast::detail
