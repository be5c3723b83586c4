#include <gtest/gtest.h>

#include <algorithm>

#include "platform/picture.h"
#include "platform/resources.h"
#include "tests/picture_facts.h"

namespace {

std::span<const std::uint8_t> file(const char* name) {
  const tk::resources::File* f = tk::resources::find(name);
  EXPECT_NE(f, nullptr) << name;
  return f ? f->bytes : std::span<const std::uint8_t>();
}

TEST(Picture, DecodesTheEmbeddedPicturesAtTheirSizes) {
  struct Case {
    const char* name;
    int width, height;
  };
  for (const Case c : {Case{"pictures/launcher_skin.gif", 1100, 756}, Case{"pictures/close.jpg", 20, 22},
                       Case{"pictures/minimize.jpg", 24, 21}, Case{"pictures/official_site.jpg", 156, 38},
                       Case{"pictures/recharge.jpg", 159, 36}, Case{"pictures/forum.jpg", 157, 35},
                       Case{"pictures/customer_service.jpg", 156, 35}}) {
    const auto p = tk::decode_picture(file(c.name));
    ASSERT_TRUE(p.has_value()) << c.name;
    EXPECT_EQ(p->width, c.width) << c.name;
    EXPECT_EQ(p->height, c.height) << c.name;
  }
}

TEST(Picture, KnownPixelsHaveTheirColours) {
  for (const facts::Pixel& f : facts::kPixels) {
    const auto p = tk::decode_picture(file(f.picture));
    ASSERT_TRUE(p.has_value()) << f.picture;
    EXPECT_PRED3(facts::near, p->at(f.x, f.y), f.rgb, f.tolerance)
        << f.picture << " at " << f.x << "," << f.y << ": " << std::hex << p->at(f.x, f.y) << " for " << f.rgb;
  }
}

TEST(Picture, UndecodableFilesGiveNothing) {
  const std::uint8_t garbage[] = {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3};
  const std::uint8_t not_a_picture[] = {'B', 'M', 0, 0};
  const auto jpeg = file("pictures/close.jpg");
  const std::vector<std::uint8_t> cut_jpeg(jpeg.begin(), jpeg.begin() + 40);
  EXPECT_FALSE(tk::decode_picture(garbage).has_value());
  EXPECT_FALSE(tk::decode_picture(not_a_picture).has_value());
  EXPECT_FALSE(tk::decode_picture({}).has_value());
  EXPECT_FALSE(tk::decode_picture(cut_jpeg).has_value());
}

TEST(Outline, RunsOfOtherColoursBecomeOnePixelHighRectangles) {
  tk::Picture p;
  p.width = 6;
  p.height = 2;
  const std::uint32_t W = 0xFFFFFF, N = 0xFEFFFF, B = 0x000000;
  p.pixels = {W, B, B, W, N, W,   // the near-white pixel stays in
              B, B, B, B, B, B};
  const auto rects = tk::outline_of(p, 0xFFFFFF);
  const std::vector<tk::native::Rect> expected = {{1, 0, 3, 1}, {4, 0, 5, 1}, {0, 1, 6, 2}};
  EXPECT_EQ(rects, expected);
  EXPECT_EQ(tk::rgb_of_colorref(0x00332211), 0x112233u);
}

TEST(Outline, TheSkinsRowsHaveTheirMeasuredRuns) {
  const auto skin = tk::decode_picture(file("pictures/launcher_skin.gif"));
  ASSERT_TRUE(skin);
  const auto rects = tk::outline_of(*skin, 0xFFFFFF);
  EXPECT_EQ(rects.size(), facts::kSkinRuns);
  int top = 1 << 20, bottom = 0;
  for (const auto& r : rects) {
    ASSERT_EQ(r.height(), 1);
    top = std::min(top, r.top);
    bottom = std::max(bottom, r.bottom);
  }
  EXPECT_EQ(top, facts::kSkinFirstRow);
  EXPECT_EQ(bottom, facts::kSkinLastRow + 1);
  for (const facts::SkinRow& row : facts::kSkinRows) EXPECT_EQ(facts::runs_at(rects, row.y), row.runs) << "row " << row.y;
}

}  // namespace
