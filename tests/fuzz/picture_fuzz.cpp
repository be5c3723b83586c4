// Any bytes given to the picture decoder: it either gives nothing or a picture whose pixels (or
// whose frame's runs of palette indices) fill their size, within the size it accepts, every row of which
// reads whole, and the outline cut from that picture stays inside it.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "toolkit/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto picture = tk::decode_picture(std::span<const std::uint8_t>(data, size));
  if (!picture) return 0;
  const auto& p = *picture;
  if (p.width <= 0 || p.height <= 0 || p.width > tk::kMaxPictureSide || p.height > tk::kMaxPictureSide ||
      static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) > tk::kMaxPicturePixels) {
    std::abort();
  }
  const tk::native::Rect& f = p.frame;
  if (p.indexed() ? f.left < 0 || f.top < 0 || f.left >= f.right || f.top >= f.bottom || f.right > p.width ||
                        f.bottom > p.height ||
                        p.row_starts.size() != static_cast<std::size_t>(f.height()) + 1 ||
                        p.row_starts.back() != p.runs.size()
                  : p.pixels.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height)) {
    std::abort();
  }
  std::vector<std::uint32_t> row(static_cast<std::size_t>(p.width));
  for (int y = 0; y < p.height; ++y) p.read_row(y, 0, p.width, row.data());
  for (const auto& r : tk::outline_of(p, p.at(0, 0))) {
    if (r.left < 0 || r.left >= r.right || r.right > p.width || r.top < 0 || r.bottom != r.top + 1 ||
        r.bottom > p.height) {
      std::abort();
    }
  }
  return 0;
}
