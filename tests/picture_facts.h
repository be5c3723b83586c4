// Facts about the committed pictures, measured once with an independent decoder (Debian's
// python3-pil) rather than the toolkit's, so that the tests using them catch a decoder or an
// outline that is wrong in the same way as the code that would otherwise produce the expectation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/native.h"

namespace facts {

// Runs of non-white pixels, [left, right), at some rows of the skin (1100 x 756).
struct SkinRow {
  int y;
  std::vector<std::pair<int, int>> runs;
};
inline const SkinRow kSkinRows[] = {
    {0, {}},
    {3, {}},
    {4, {{8, 13}, {549, 551}, {1087, 1092}}},
    {10, {{7, 21}, {184, 192}, {346, 354}, {403, 410}, {541, 559}, {690, 697}, {746, 754}, {908, 916}, {1079, 1093}}},
    {20, {{16, 51}, {168, 177}, {178, 198}, {199, 208}, {330, 339}, {340, 360}, {361, 370}, {409, 441}, {481, 619},
          {659, 691}, {730, 739}, {740, 760}, {761, 770}, {892, 901}, {902, 922}, {923, 932}, {1049, 1084}}},
    {140, {{12, 1088}}},
    {400, {{7, 1093}}},
    {709, {{12, 1088}}},
    {740, {{517, 583}}},
    {741, {}},
    {755, {}},
};
// Rows 4 to 740 hold artwork; their runs number 1027 in all.
inline constexpr int kSkinFirstRow = 4;
inline constexpr int kSkinLastRow = 740;
inline constexpr std::size_t kSkinRuns = 1027;

// A pixel's colour, 0x00RRGGBB; JPEG decoders may differ a little, so those get a tolerance per
// channel, far below what a swap of red and blue would change.
struct Pixel {
  const char* picture;
  int x, y;
  std::uint32_t rgb;
  int tolerance;
};
inline const Pixel kPixels[] = {
    {"pictures/launcher_skin.gif", 10, 4, 0x1E0E04, 0},
    {"pictures/launcher_skin.gif", 20, 400, 0x3C2411, 0},
    {"pictures/launcher_skin.gif", 30, 400, 0x775F3E, 0},
    {"pictures/launcher_skin.gif", 600, 60, 0xFFECB2, 0},
    {"pictures/launcher_skin.gif", 1050, 400, 0x512C0D, 0},
    {"pictures/launcher_skin.gif", 50, 300, 0x000000, 0},
    {"pictures/launcher_skin.gif", 200, 10, 0xFFFFFF, 0},
    {"pictures/close.jpg", 0, 0, 0x2B1104, 12},
    {"pictures/close.jpg", 10, 18, 0x4C0B09, 12},
    {"pictures/minimize.jpg", 10, 3, 0x73170C, 12},
    {"pictures/official_site.jpg", 124, 15, 0x65120C, 12},
    {"pictures/recharge.jpg", 30, 10, 0x6D120D, 12},
    {"pictures/forum.jpg", 38, 8, 0x71140D, 12},
    {"pictures/customer_service.jpg", 33, 8, 0x6E140C, 12},
};

inline bool near(std::uint32_t got, std::uint32_t want, int tolerance) {
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
    if (a - b > tolerance || b - a > tolerance) return false;
  }
  return true;
}

// The [left, right) runs of one-pixel-high rectangles at row y, left to right.
inline std::vector<std::pair<int, int>> runs_at(const std::vector<tk::native::Rect>& rects, int y) {
  std::vector<std::pair<int, int>> runs;
  for (const auto& r : rects) {
    if (r.top == y && r.bottom == y + 1) runs.emplace_back(r.left, r.right);
  }
  std::sort(runs.begin(), runs.end());
  return runs;
}

// Skin points the launcher tests use: pure white between two ornaments of row 10, and solid
// surface left of the panel that no control covers.
inline constexpr tk::native::Point kWhiteGapNearTop{100, 10};
inline constexpr tk::native::Point kBareSurface{20, 400};
inline constexpr std::uint32_t kBareSurfaceColour = 0x3C2411;

}  // namespace facts
