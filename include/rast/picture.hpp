// From a picture to one bit a pixel: the decoded 8-bit pixels of a PNG, a
// JPEG or a scan turned into the rows of a plain bitmap file, the same bits
// for every caller (the page, Node, Python, rastpicture) because they all
// come through here. Integers only, in these steps:
//
//  1. Pixels as a file holds them, unpremultiplied, 8 bits a channel, rows
//     top to bottom, `channels` bytes a pixel: 1 grey, 2 grey and alpha,
//     3 red, green, blue, 4 red, green, blue and alpha.
//  2. The grey of each pixel: for colour, the luma of Rec. 601 rounded,
//       y = (299 R + 587 G + 114 B + 500) div 1000;
//     for grey, y is the value. With alpha (2 and 4 channels), over white:
//       grey = (A y + (255 - A) 255 + 127) div 255;
//     without it, grey = y.
//  3. Resampling, when the output size is not the picture's, by one
//     integer area average. The output is w x h: w the settings' width (0:
//     the picture's W), h their height, or when that is 0 and a width is
//     given, max(1, (H w + W div 2) div W) (the picture's aspect). Output
//     pixel (x, y) covers the picture's area [x W / w, (x + 1) W / w) x
//     [y H / h, (y + 1) H / h); each picture pixel weighs by its overlap
//     with it, counted in 1/w of a pixel across and 1/h down, so that the
//     weights are integers that sum to W H, and the output grey is
//       (sum of weight x grey + (W H) div 2) div (W H).
//     The same size is the identity; a larger one works the same way.
//  4. One bit: 1 white, 0 black. A pixel is white when its grey is at
//     least the threshold (0 to 256: without dithering, 0 makes every pixel
//     white and 256 every pixel black), and then by the dithering:
//       none             exactly that;
//       floyd_steinberg  left to right, top to bottom, the pixel's grey plus
//                        the error it was given is held against the
//                        threshold, and its error (that sum less 255 if
//                        white, less 0 if black) goes 7/16 right, 3/16 down
//                        left, 5/16 down and 1/16 down right, each share
//                        rounded down ((e * 7) >> 4 with an arithmetic
//                        shift); errors that fall outside the picture are
//                        lost;
//       bayer4, bayer8   the ordered matrix M of n = 4 or 8 (M(2n) from
//                        M(n) as [4M, 4M + 2; 4M + 3, 4M + 1], M(1) = [0]),
//                        N = n n: white when
//                          2 N (grey - threshold) >= 255 (2 M[y mod n][x mod n] + 1 - N).
//     Then `invert` swaps white and black.
//  5. The rows packed as a plain bitmap holds them (rast.hpp): (w + 7) / 8
//     bytes each, the leftmost pixel in the top bit, the bits past the
//     width 0, behind bitmap_header(w, h).
//
// A row at a time in memory that grows with the widths only: a picture of
// any height goes through a PictureConverter in the same few rows of memory
// (Floyd-Steinberg keeps two rows of error, the resampling two rows of
// sums: a picture row's across, and the output row's down).
//
// Every refusal is a rast::Error (rast/error.hpp), checked in this order:
//   the picture's width, then its height, 1 to 65535 each
//     (width_out_of_range, width_zero, height_out_of_range; "width 0 of the
//     picture is out of range (1 to 65535)");
//   channels, 1 to 4 (channels_out_of_range, "channels 5 is out of range
//     (1 to 4)");
//   the output's width, then its height, 1 to 65535 each, the width given
//     or the height worked out from the aspect included (width_out_of_range,
//     height_out_of_range: "width 70000 is out of range (1 to 65535)",
//     "height 120000 is out of range (1 to 65535)");
//   the threshold (threshold_out_of_range, "threshold 257 is out of range
//     (0 to 256)");
//   the dithering (unknown_dither, "no dithering called 7" for a value
//     that is none of Dither's; dither_from_name(): "no dithering called blue").
// Each Error's value() is the number it names (0 for a dithering).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "rast/error.hpp"
#include "rast/export.hpp"
#include "rast/rast.hpp"
#include "rast/stream.hpp"

namespace rast {

// The ditherings, with the numbers of rast_dither in rast/rast.h.
enum class Dither : int { none = 0, floyd_steinberg = 1, bayer4 = 2, bayer8 = 3 };

// Their names, the page's and every door's, in the order of the values.
inline constexpr std::array<std::string_view, 4> kDitherNames{"none", "floyd-steinberg", "bayer4",
                                                              "bayer8"};

// The dithering of that name (exactly as in kDitherNames); another throws
// Error (unknown_dither) "no dithering called NAME", with the name as given.
RAST_API Dither dither_from_name(std::string_view name);
// Its name; a value that is none of Dither's throws Error (unknown_dither).
RAST_API std::string_view dither_name(Dither dither);

struct PictureSettings {
    std::uint32_t width = 0;   // output pixels across; 0: the picture's width
    std::uint32_t height = 0;  // output rows; 0: from the width by the picture's aspect
    int threshold = 128;       // 0 to 256
    Dither dither = Dither::none;
    bool invert = false;
};

// What a picture and its settings give.
struct PictureOutput {
    std::uint32_t width = 0;    // pixels, 1 to 65535
    std::uint32_t height = 0;   // rows, 1 to 65535
    std::size_t row_bytes = 0;  // (width + 7) / 8
};

// The output of a picture of `width` x `height` pixels of `channels` bytes
// with `settings`; throws Error for anything refused (see above), which
// every call below refuses alike, before it reads a pixel.
RAST_API PictureOutput picture_output(std::uint32_t width, std::uint32_t height, int channels,
                                      const PictureSettings& settings = {});

// A picture a row at a time: push_row() takes its rows top to bottom, and
// each output row goes to the sink as soon as the picture rows it covers
// are in. Holds only what the current output row needs.
class RAST_API PictureConverter {
  public:
    // Throws Error as picture_output() does.
    PictureConverter(std::uint32_t width, std::uint32_t height, int channels,
                     const PictureSettings& settings = {});
    ~PictureConverter();
    PictureConverter(PictureConverter&&) noexcept;
    PictureConverter& operator=(PictureConverter&&) noexcept;
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    const PictureOutput& output() const;
    // The plain bitmap file's header for the output: bitmap_header(w, h).
    BitmapHeaderBytes header() const;

    // Takes the next picture row, width x channels bytes, and writes each
    // output row that it completes to `rows`: one write() of row_bytes
    // bytes per output row, in order (none, or several, for one picture
    // row when resampling). Never calls rewind() or close(). A row of
    // another size throws Error (row_size_mismatch, its size the value),
    // a row past the picture's height Error (too_many_rows, the height the
    // value); neither changes anything. A failure of the sink comes out as
    // it was thrown, and every later push_row() throws Error (write_failed).
    void push_row(std::span<const std::uint8_t> row, Sink& rows);

    // Picture rows taken so far; every output row has been written once
    // this is the picture's height.
    std::uint32_t rows_pushed() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole picture, `pixels` holding exactly width x height x channels
// bytes (another size throws Error (pixels_size_mismatch), its size the
// value): the plain bitmap file, its header and rows.
RAST_API Bytes picture_bitmap(std::span<const std::uint8_t> pixels, std::uint32_t width,
                              std::uint32_t height, int channels,
                              const PictureSettings& settings = {});
// The same written to `bitmap`, the header first, then each row as it is
// made; closes `bitmap` at the end.
RAST_API void picture_bitmap(std::span<const std::uint8_t> pixels, std::uint32_t width,
                             std::uint32_t height, int channels, const PictureSettings& settings,
                             Sink& bitmap);

}  // namespace rast
