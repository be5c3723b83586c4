// Decoding of the picture files a window description holds, and the outline cut from one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/native.h"

namespace tk {

// A decoded picture: 0x00RRGGBB pixels, row by row from the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// GIF (its first image) or JPEG, told apart by their signatures; nothing when undecodable.
std::optional<Picture> decode_picture(std::span<const std::uint8_t> file);

// Each maximal run of pixels in a row whose colour differs from `transparent_rgb` becomes a
// rectangle one pixel high, in picture coordinates; the union of all of them is the outline.
std::vector<native::Rect> outline_of(const Picture& picture, std::uint32_t transparent_rgb);

// A Win32 COLORREF (0x00BBGGRR) as 0x00RRGGBB.
inline std::uint32_t rgb_of_colorref(std::uint32_t colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

}  // namespace tk
