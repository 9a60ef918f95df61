// rastpack then rastcrop gives back the bitmap header and exactly the image
// bytes, for generated images of many shapes and contents.
#include <gtest/gtest.h>

#include <random>

#include "crop/crop.hpp"
#include "format/bitmap_header.hpp"
#include "pack/pack.hpp"
#include "rastpack/rastpack.hpp"
#include "support/test_support.hpp"
#include "support/tier_params.hpp"

namespace rast {
namespace {

using test::Bytes;

struct Image {
    // Both stay within 1 to 65535, so they fit the 16-bit header fields.
    unsigned width = 0, height = 0;
    bool with_header = false;
    bool reverse = false;
    Bytes rows;  // the image bytes, possibly more or fewer than the height needs
};

// The parity of `index` picks the header and its remainder by 3 the inversion, so any six images
// in a row cover all four combinations. The rest depends on the order of the draws: adding or
// moving one changes every later image. Plain remainders are used because the results of the
// standard distributions differ between libraries.
Image generate(std::mt19937& rng, int index) {
    Image img;
    const unsigned kind = rng() % 10;
    if (kind < 7) {
        // Seven in ten images have rows of up to 254 bytes, two in ten are narrow, and the rest go
        // up to the 16-bit limit.
        img.width = 1 + rng() % 2032;
    } else if (kind < 9) {
        img.width = 1 + rng() % 64;
    } else {
        img.width = 2033 + rng() % (65535 - 2033 + 1);
    }
    const size_t bpr = bytes_per_row(img.width);
    // Wide rows are kept to three to limit the size; others reach 140, enough for two complete
    // bands of 64 rows.
    img.height = 1 + rng() % (bpr > 1000 ? 3 : 140);
    img.with_header = index % 2 == 0;
    img.reverse = index % 3 == 0;
    size_t rows = img.height;
    size_t size = rows * bpr;
    switch (rng() % 6) {
        case 0:  // a cut last row
            // Removes less than one row, so with a height of at least 1 some image byte is left.
            size -= rng() % bpr;
            break;
        case 1:  // more rows than the height says
            size += bpr * (1 + rng() % 3);
            break;
        default:
            break;
    }
    img.rows.resize(size);
    // The value carries over from byte to byte and is not reset at row ends, so runs cross them
    // and the packer has to split them.
    uint8_t value = 0;
    for (auto& b : img.rows) {
        switch (rng() % 8) {
            case 0:
                // Bytes from C0 up, which need a count byte even when alone.
                value = static_cast<uint8_t>(0xC0 + rng() % 64);
                break;
            case 1:
                value = static_cast<uint8_t>(rng());
                break;
            case 2:
                value = static_cast<uint8_t>(rng() % 2 ? 0x00 : 0xFF);
                break;
            default:  // keep the run going
                break;
        }
        b = value;
    }
    return img;
}

// Without a header the file is the bare image bytes, and the caller must pass the size by
// switches.
Bytes input_file(const Image& img) {
    const size_t skip = img.with_header ? BitmapHeader::kSize : 0;
    Bytes file(skip + img.rows.size());
    if (img.with_header) {
        auto h = BitmapHeader{static_cast<uint16_t>(img.width), static_cast<uint16_t>(img.height)}
                     .bytes();
        std::copy(h.begin(), h.end(), file.begin());
    }
    std::copy(img.rows.begin(), img.rows.end(), file.begin() + static_cast<long>(skip));
    return file;
}

// The cropped file starts with a bitmap header even if the packed input had none. The image length
// follows `rows`, not the height: a cut last row is not padded and extra rows are kept.
Bytes expected_output(const Image& img) {
    auto h =
        BitmapHeader{static_cast<uint16_t>(img.width), static_cast<uint16_t>(img.height)}.bytes();
    Bytes out(h.begin(), h.end());
    if (img.rows.empty()) {
        out.push_back(0x00);  // the one row that an empty image packs to
        return out;
    }
    // Inversion happens once, while packing; cropping does not undo it.
    for (uint8_t b : img.rows)
        out.push_back(img.reverse ? static_cast<uint8_t>(~b) : b);
    return out;
}

std::string describe(const Image& img) {
    return std::to_string(img.width) + "x" + std::to_string(img.height) + ", " +
           std::to_string(img.rows.size()) + " bytes" + (img.with_header ? ", header" : "") +
           (img.reverse ? ", -R" : "");
}

// On each processor tier, through stream buffers of every size from one
// byte to the programs' own.
class RoundTripTiers : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTripTiers, InMemory) {
    const kernels::Tier* tier = test::tier(GetParam());
    if (tier == nullptr)
        GTEST_SKIP() << test::missing_tier(GetParam());
    // A fixed seed, so a failing image number can be reproduced.
    std::mt19937 rng(1600);
    for (int i = 0; i < 400; ++i) {
        Image img = generate(rng, i);
        // Without a header the size comes from -X and -Y.
        rastpack::Options options;
        options.width = img.width;
        options.height = img.height;
        options.reverse = img.reverse;
        if (img.with_header)
            options.width = options.height = 12345;  // overridden

        const Bytes in_file = input_file(img);
        // Every fourth image uses the default size; the others draw from 1 to 300, 600 or 900
        // bytes, so packets and the PCX header get split at varying places.
        const size_t buffer = i % 4 == 0 ? ByteReader::kBufferSize : 1 + rng() % (i % 4 * 300);
        Bytes pcx;
        {
            ByteReader in{std::span<const uint8_t>(in_file), buffer};
            ByteWriter out(pcx, buffer);
            detail::pack(in, out, options, *tier);
            // The writer must be closed before `pcx` is read, as bytes may still be in its buffer.
            out.close();
        }
        Bytes back;
        {
            ByteReader in{std::span<const uint8_t>(pcx), buffer};
            ByteWriter out(back, buffer);
            // The crop step gets no options: the image size comes from the PCX header alone.
            detail::crop(in, out, *tier);
            out.close();
        }
        ASSERT_EQ(back, expected_output(img))
            << "image " << i << ": " << describe(img) << ", buffers of " << buffer;
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, RoundTripTiers, ::testing::ValuesIn(test::kTierNames),
                         test::TierName());

TEST(RoundTrip, AsProcesses) {
    std::mt19937 rng(2032);
    test::ScratchDir dir;
    for (int i = 0; i < 40; ++i) {
        Image img = generate(rng, i);
        test::write_file(dir / "in.icn", input_file(img));
        // Neither name has an extension. The packer writes mid.PCX, and the second program must
        // find that file from "mid" and name its own output back.ICN.
        std::vector<std::string> args = {"in.icn", "mid"};
        if (!img.with_header) {
            // The sizes follow the names here and -r goes in front, mixing dash and slash, upper
            // and lower case.
            args.push_back("-X" + std::to_string(img.width));
            args.push_back("/y" + std::to_string(img.height));
        }
        if (img.reverse)
            args.insert(args.begin(), "-r");
        test::RunResult r = test::run_program(test::rastpack_path(), args, dir.path());
        // The status is checked at each step because files from the previous image are still in
        // the directory and could be compared by mistake.
        ASSERT_EQ(r.status, 0) << r.err;
        r = test::run_program(test::rastcrop_path(), {"mid", "back"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(test::read_file(dir / "back.ICN"), expected_output(img))
            << "image " << i << ": " << describe(img);
    }
}

}  // namespace
}  // namespace rast
