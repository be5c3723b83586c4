// Decoding of the picture files a window description holds, and the outline cut from one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/native.h"

namespace tk {

// A decoded picture, its pixels read as 0x00RRGGBB, row by row from the top. A JPEG (or a picture
// built by hand) holds one such value a pixel in `pixels`. A GIF keeps its frame's palette
// indices, run-length coded row by row, the frame's place and palette, and the background colour
// every pixel outside the frame has; colours are looked up as they are read, so no full-colour
// copy of a GIF is ever made. Artwork of 256 colours runs to about a quarter of a byte a pixel.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // empty when the colours are indexed

  // Row r of the frame is the (count 1-255, index) pairs runs[row_starts[r] .. row_starts[r + 1]).
  std::vector<std::uint8_t> runs;
  std::vector<std::uint32_t> row_starts;
  native::Rect frame{};
  std::array<std::uint32_t, 256> palette{};
  std::uint32_t background = 0;

  bool indexed() const { return pixels.empty(); }
  std::uint32_t at(int x, int y) const {
    std::uint32_t pixel = 0;
    read_row(y, x, 1, &pixel);
    return pixel;
  }
  // Pixels x .. x + count - 1 of row y into `out`; the caller keeps them inside the picture.
  void read_row(int y, int x, int count, std::uint32_t* out) const;
};

// The largest picture decoded. The client's own pictures are at most 1100 x 756; a window shows
// its pictures at their natural size, so nothing wider or taller than a screen is ever useful.
// 16384 is twice the width of an 8K display, and 2^25 pixels (128 MiB decoded) hold a whole 8K
// screen (7680 x 4320).
inline constexpr int kMaxPictureSide = 16384;
inline constexpr std::size_t kMaxPicturePixels = std::size_t{1} << 25;

// GIF (its first image) or JPEG, told apart by their signatures. Nothing when undecodable: a
// file that is malformed, ends before the whole picture, or is larger than the limits above.
std::optional<Picture> decode_picture(std::span<const std::uint8_t> file);

// Each maximal run of pixels in a row whose colour differs from `transparent_rgb` becomes a
// rectangle one pixel high, in picture coordinates; the union of all of them is the outline.
std::vector<native::Rect> outline_of(const Picture& picture, std::uint32_t transparent_rgb);

// A Win32 COLORREF (0x00BBGGRR) as 0x00RRGGBB.
inline std::uint32_t rgb_of_colorref(std::uint32_t colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

}  // namespace tk
