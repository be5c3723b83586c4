// Any bytes given to the picture decoder: it either gives nothing or a picture whose pixels fill
// its size, within the size it accepts, and the outline cut from that picture stays inside it.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto picture = tk::decode_picture(std::span<const std::uint8_t>(data, size));
  if (!picture) return 0;
  const auto& p = *picture;
  if (p.width <= 0 || p.height <= 0 || p.width > tk::kMaxPictureSide || p.height > tk::kMaxPictureSide ||
      p.pixels.size() > tk::kMaxPicturePixels ||
      p.pixels.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height)) {
    std::abort();
  }
  for (const auto& r : tk::outline_of(p, p.pixels[0])) {
    if (r.left < 0 || r.left >= r.right || r.right > p.width || r.top < 0 || r.bottom != r.top + 1 ||
        r.bottom > p.height) {
      std::abort();
    }
  }
  return 0;
}
