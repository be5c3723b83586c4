#include <gtest/gtest.h>

#include <algorithm>

#include "toolkit/picture.h"
#include "toolkit/resources.h"
#include "tests/picture_facts.h"

namespace {

// The result is a view of the embedded bytes, not a copy. An unknown name records a failure and
// yields an empty span, which the decoder refuses, so the calling test goes on to fail cleanly
// instead of dereferencing null.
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

// GIF colours must match exactly, while the JPEG entries carry a tolerance of 12 per channel. The
// picture is decoded afresh for each fact.
TEST(Picture, KnownPixelsHaveTheirColours) {
  for (const facts::Pixel& f : facts::kPixels) {
    const auto p = tk::decode_picture(file(f.picture));
    ASSERT_TRUE(p.has_value()) << f.picture;
    EXPECT_PRED3(facts::near, p->at(f.x, f.y), f.rgb, f.tolerance)
        << f.picture << " at " << f.x << "," << f.y << ": " << std::hex << p->at(f.x, f.y) << " for " << f.rgb;
  }
}

using Bytes = std::vector<std::uint8_t>;

// Every pixel, row by row, as painting reads them: one row at a time, in two pieces split at
// `split` columns, so that a piece may start or end inside a GIF's frame or outside it.
std::vector<std::uint32_t> pixels_of(const tk::Picture& p, int split = 0) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(p.width) * p.height);
  // Clamping lets one list of splits serve any width. A split of 0 or of the full width leaves one
  // piece empty; that piece is skipped, so the row is read in a single call. With width 3 and
  // split 1, the calls cover column 0 and then columns 1 and 2.
  split = std::clamp(split, 0, p.width);
  for (int y = 0; y < p.height; ++y) {
    std::uint32_t* row = out.data() + static_cast<std::size_t>(y) * p.width;
    if (split > 0) p.read_row(y, 0, split, row);
    if (split < p.width) p.read_row(y, split, p.width - split, row + split);
  }
  return out;
}

// Returns an owned copy, so tests can patch or shorten it without touching the embedded resource.
Bytes bytes_of(const char* name) {
  const auto f = file(name);
  return Bytes(f.begin(), f.end());
}

Bytes cut(Bytes b, std::size_t size) {
  // The minimum matters: resizing beyond the end would pad the file with zeros rather than cut it.
  b.resize(std::min(size, b.size()));
  return b;
}

// GIF stores its 16-bit numbers low byte first, so 302 becomes 0x2E, 0x01.
void put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Codes of an LZW stream with two-bit pixels: 4 is the clear code, 5 the end code. A clear code
// before every pixel keeps the table empty, so each code stays three bits wide.
std::vector<int> codes_of_pixels(const std::vector<int>& pixels) {
  std::vector<int> codes;
  // Pixels {0, 1} give the codes 4, 0, 4, 1, 5.
  for (int p : pixels) codes.insert(codes.end(), {4, p});
  codes.push_back(5);
  return codes;
}

// The image data of a GIF: the minimum code size, the three-bit codes packed from the lowest bit
// up, in sub-blocks, and the empty block that ends them.
Bytes image_data(const std::vector<int>& codes, std::uint8_t min_code_size = 2) {
  Bytes packed;
  unsigned bits = 0, count = 0;
  for (int c : codes) {
    // New codes enter above the bits still waiting, and whole bytes leave from the bottom. Codes
    // 4, 0, 5 make 4 + (5 << 6) = 0x144 over nine bits: 0x44 goes out at once and the one bit left
    // over becomes a final 0x01.
    bits |= static_cast<unsigned>(c) << count;
    for (count += 3; count >= 8; count -= 8, bits >>= 8) packed.push_back(static_cast<std::uint8_t>(bits & 0xFF));
  }
  if (count) packed.push_back(static_cast<std::uint8_t>(bits & 0xFF));
  Bytes out = {min_code_size};
  // A sub-block's length is a single byte, so 255 bytes is the most it can carry. The minimum code
  // size is only written in front; it does not change the three-bit packing above, which lets a
  // test declare a size the codes do not have.
  for (std::size_t at = 0; at < packed.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
               packed.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  return out;
}

// In the decoder's 0x00RRGGBB form; red, green, blue and white are palette entries 0 to 3 of the
// GIFs built here.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// The image's place on the GIF's screen, in pixels. Nothing here checks that it fits, because some
// tests need frames that do not.
struct Frame {
  int left, top, width, height;
};

// A GIF with a four-colour global palette (red, green, blue, white; white is the background)
// and one image at `frame` whose data is `data`.
Bytes gif(int screen_width, int screen_height, Frame frame, const Bytes& data, bool palette = true,
          bool interlaced = false) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  put16(b, screen_width);
  put16(b, screen_height);
  // In 0x81 the top bit announces a global palette and the low three bits, 1, give its size as 2
  // << 1 = 4 colours. The 3 is the background's palette index. The flag and the palette bytes
  // below must go together, or the reader would take colours for blocks.
  b.insert(b.end(), {static_cast<std::uint8_t>(palette ? 0x81 : 0x00), 3, 0});
  if (palette) b.insert(b.end(), {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  b.push_back(0x2C);
  put16(b, frame.left);
  put16(b, frame.top);
  put16(b, frame.width);
  put16(b, frame.height);
  // 0x40 marks interlaced rows. The local palette bit stays clear, so the frame depends on the
  // global palette and has no colours at all when that is left out.
  b.push_back(interlaced ? 0x40 : 0);
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(0x3B);
  return b;
}

// Every frame pixel is index 0, red. The data grows with the frame alone, so a huge screen with a
// 1 x 1 frame is still a file of a few dozen bytes.
Bytes gif_of_pixels(int screen_width, int screen_height, Frame frame) {
  return gif(screen_width, screen_height, frame,
             image_data(codes_of_pixels(std::vector<int>(static_cast<std::size_t>(frame.width) * frame.height, 0))));
}

// Offset of the first occurrence of a two-byte marker in a JPEG.
std::size_t marker(const Bytes& jpeg, std::uint8_t code) {
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  }
  // The failure is recorded but the caller carries on with offset 0.
  ADD_FAILURE() << "no marker " << int{code};
  return 0;
}

// The close picture with its frame header declaring another size.
Bytes jpeg_declaring(int width, int height) {
  Bytes j = bytes_of("pictures/close.jpg");
  const std::size_t sof = marker(j, 0xC0);
  // After the two marker bytes come a two-byte length and one byte of precision, so the height
  // starts at offset 5 and the width at 7, both high byte first: 65500 is written 0xFF, 0xDC. Only
  // the header changes; the scan still holds the original picture.
  j[sof + 5] = static_cast<std::uint8_t>(height >> 8);
  j[sof + 6] = static_cast<std::uint8_t>(height & 0xFF);
  j[sof + 7] = static_cast<std::uint8_t>(width >> 8);
  j[sof + 8] = static_cast<std::uint8_t>(width & 0xFF);
  return j;
}

TEST(Picture, FramesSitOnTheBackgroundAtTheirPlace) {
  const auto p = tk::decode_picture(gif(3, 2, Frame{1, 0, 2, 2}, image_data(codes_of_pixels({0, 1, 2, 0}))));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->width, 3);
  EXPECT_EQ(p->height, 2);
  const std::vector<std::uint32_t> expected = {kWhite, kRed, kGreen, kWhite, kBlue, kRed};
  // Column 0 is background and the frame fills columns 1 and 2, so split 1 falls exactly on the
  // frame's edge and split 2 inside it.
  for (int split = 0; split <= 3; ++split) EXPECT_EQ(pixels_of(*p, split), expected) << "split at " << split;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(p->at(x, y), expected[static_cast<std::size_t>(y) * 3 + x]) << x << "," << y;
  }
  // Interlaced rows come in the order 0, 4, 2, 1, 3.
  const auto interlaced =
      tk::decode_picture(gif(1, 5, Frame{0, 0, 1, 5}, image_data(codes_of_pixels({0, 1, 2, 3, 0})), true, true));
  ASSERT_TRUE(interlaced.has_value());
  // The pixels 0, 1, 2, 3, 0 land on rows 0, 4, 2, 1, 3, which reads from top to bottom as red,
  // white, blue, red, green.
  EXPECT_EQ(pixels_of(*interlaced), (std::vector<std::uint32_t>{kRed, kWhite, kBlue, kRed, kGreen}));
  // One colour over 300 pixels, more than one run holds, between two of the background.
  const auto wide = tk::decode_picture(gif_of_pixels(302, 1, Frame{1, 0, 300, 1}));
  ASSERT_TRUE(wide.has_value());
  std::vector<std::uint32_t> wide_expected(302, kRed);
  wide_expected.front() = wide_expected.back() = kWhite;
  // Splits 1 and 301 are the frame's two edges; 255 to 257 fall around the length at which a long
  // run has to be divided.
  for (int split : {0, 1, 2, 255, 256, 257, 300, 301}) EXPECT_EQ(pixels_of(*wide, split), wide_expected) << split;
  // However the decoder divides the 300 pixels, the outline has to join them into one rectangle.
  EXPECT_EQ(tk::outline_of(*wide, kWhite), (std::vector<tk::native::Rect>{{1, 0, 301, 1}}));
  EXPECT_EQ(tk::outline_of(*wide, kRed), (std::vector<tk::native::Rect>{{0, 0, 1, 1}, {301, 0, 302, 1}}));
}

// Rows of the widest picture that holds as many pixels as allowed.
constexpr int kLimitRows = static_cast<int>(tk::kMaxPicturePixels / tk::kMaxPictureSide);

TEST(Picture, LargestAllowedPictureDecodes) {
  const auto p = tk::decode_picture(gif_of_pixels(tk::kMaxPictureSide, kLimitRows, Frame{0, 0, 1, 1}));
  ASSERT_TRUE(p.has_value());
  // Equality needs the pixel limit to be an exact multiple of the side limit, since the row count
  // comes from an integer division.
  EXPECT_EQ(static_cast<std::size_t>(p->width) * static_cast<std::size_t>(p->height), tk::kMaxPicturePixels);
  EXPECT_EQ(p->at(0, 0), kRed);
  EXPECT_EQ(p->at(tk::kMaxPictureSide - 1, kLimitRows - 1), kWhite);
}

TEST(Picture, WholePictureDecodesWithoutWhatFollowsIt) {
  // The skin without its trailer still holds all of its first image; the close picture cut just
  // before its end marker still holds every row.
  const Bytes skin = bytes_of("pictures/launcher_skin.gif");
  const Bytes jpeg = bytes_of("pictures/close.jpg");
  for (const auto& [whole, shortened] : {std::pair{skin, cut(skin, skin.size() - 1)},
                                         std::pair{jpeg, cut(jpeg, jpeg.size() - 2)}}) {
    const auto expected = tk::decode_picture(whole);
    const auto p = tk::decode_picture(shortened);
    ASSERT_TRUE(expected && p);
    EXPECT_EQ(pixels_of(*p), pixels_of(*expected));
  }
}

TEST(Picture, MalformedFilesGiveNothing) {
  const Bytes skin = bytes_of("pictures/launcher_skin.gif");
  const Bytes jpeg = bytes_of("pictures/close.jpg");
  const std::size_t scan = marker(jpeg, 0xDA);
  Bytes jpeg_early_end = jpeg;  // an end marker in the middle of the scan
  // Halfway between the scan's marker and the end of the file lies within the compressed data, so
  // rows are still missing when the end marker appears.
  jpeg_early_end[(scan + jpeg.size()) / 2] = 0xFF;
  jpeg_early_end[(scan + jpeg.size()) / 2 + 1] = 0xD9;
  Bytes jpeg_bad_table = jpeg;  // a quantisation table of an unknown precision
  // The byte after the marker and its two-byte length holds the precision in its high half and the
  // table number in its low half. 0x20 asks for precision 2, where JPEG defines only 0 and 1.
  jpeg_bad_table[marker(jpeg, 0xDB) + 4] = 0x20;

  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Each case should be refused for the reason in its name, so the rest of the file is kept
  // plausible. The size cases go one step past what LargestAllowedPictureDecodes accepts. Code 7
  // is unknown because after a clear code the table holds only the pixels 0 to 3 and the codes 4
  // and 5.
  const Case cases[] = {
      {"empty", {}},
      {"neither signature", {'B', 'M', 0, 0, 0, 0, 0, 0}},
      {"gif header only", {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3}},
      {"gif cut in its screen descriptor", cut(skin, 10)},
      {"gif cut in its palette", cut(skin, 400)},
      {"gif cut in its image data", cut(skin, skin.size() / 2)},
      {"gif cut before its last block ends", cut(skin, skin.size() - 3)},
      {"gif 65535 x 65535", gif_of_pixels(65535, 65535, Frame{0, 0, 1, 1})},
      {"gif wider than the limit", gif_of_pixels(tk::kMaxPictureSide + 1, 1, Frame{0, 0, 1, 1})},
      {"gif more pixels than the limit", gif_of_pixels(tk::kMaxPictureSide, kLimitRows + 1, Frame{0, 0, 1, 1})},
      {"gif of zero width", gif_of_pixels(0, 2, Frame{0, 0, 1, 1})},
      {"gif frame of zero height", gif(2, 2, Frame{0, 0, 1, 0}, image_data({4, 5}))},
      {"gif frame past the right edge", gif_of_pixels(2, 2, Frame{1, 0, 2, 1})},
      {"gif frame below the bottom", gif_of_pixels(2, 2, Frame{0, 2, 1, 1})},
      {"gif frame larger than the screen", gif_of_pixels(1, 1, Frame{0, 0, 2, 2})},
      {"gif without any palette", gif(1, 1, Frame{0, 0, 1, 1}, image_data(codes_of_pixels({0})), false)},
      {"gif end code before the pixels", gif(2, 1, Frame{0, 0, 2, 1}, image_data({4, 0, 5}))},
      {"gif code not yet in the table", gif(2, 1, Frame{0, 0, 2, 1}, image_data({4, 7, 5}))},
      {"gif code size above eight bits", gif(1, 1, Frame{0, 0, 1, 1}, image_data({4, 0, 5}, 12))},
      {"gif without an image", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}},
      {"gif cut in an extension", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x21, 0xF9, 4, 1}},
      {"jpeg signature only", {0xFF, 0xD8, 0xFF}},
      {"jpeg cut in its tables", cut(jpeg, 40)},
      {"jpeg cut in its frame header", cut(jpeg, marker(jpeg, 0xC0) + 6)},
      {"jpeg cut at its scan", cut(jpeg, scan + 2)},
      {"jpeg cut in its scan", cut(jpeg, (scan + jpeg.size()) / 2)},
      {"jpeg cut in its last rows", cut(jpeg, jpeg.size() - 12)},
      {"jpeg ending in its scan", jpeg_early_end},
      {"jpeg with a bad table", jpeg_bad_table},
      {"jpeg of zero height", jpeg_declaring(20, 0)},
      {"jpeg of zero width", jpeg_declaring(0, 22)},
      {"jpeg 65500 x 65500", jpeg_declaring(65500, 65500)},
      {"jpeg taller than the limit", jpeg_declaring(1, tk::kMaxPictureSide + 1)},
      {"jpeg more pixels than the limit", jpeg_declaring(tk::kMaxPictureSide, kLimitRows + 1)},
  };
  for (const Case& c : cases) EXPECT_FALSE(tk::decode_picture(c.bytes).has_value()) << c.name;
}

TEST(Outline, RunsOfOtherColoursBecomeOnePixelHighRectangles) {
  tk::Picture p;
  p.width = 6;
  p.height = 2;
  // N differs from white by one step of red, which shows that the transparent colour is matched
  // exactly, without tolerance.
  const std::uint32_t W = 0xFFFFFF, N = 0xFEFFFF, B = 0x000000;
  p.pixels = {W, B, B, W, N, W,   // the near-white pixel stays in
              B, B, B, B, B, B};
  const auto rects = tk::outline_of(p, 0xFFFFFF);
  // Right and bottom are exclusive: the two black pixels at columns 1 and 2 give {1, 0, 3, 1}.
  // Equal runs on neighbouring rows would stay separate rectangles.
  const std::vector<tk::native::Rect> expected = {{1, 0, 3, 1}, {4, 0, 5, 1}, {0, 1, 6, 2}};
  EXPECT_EQ(rects, expected);
  // A COLORREF keeps red in its lowest byte, so the conversion swaps red and blue.
  EXPECT_EQ(tk::rgb_of_colorref(0x00332211), 0x112233u);
}

TEST(Outline, AGifsFrameAndTheBackgroundAroundItAreCutByTheirColours) {
  // Rows: white | red green, then white | blue red; white is the background outside the frame.
  const auto p = tk::decode_picture(gif(3, 3, Frame{1, 0, 2, 2}, image_data(codes_of_pixels({0, 1, 2, 0}))));
  ASSERT_TRUE(p.has_value());
  using R = tk::native::Rect;
  struct Case {
    std::uint32_t transparent;
    std::vector<R> expected;
  };
  // Only the transparent colour ends a run. With red cut out, the white and blue at the start of
  // row 1 form one rectangle, {0, 1, 2, 2}, and the background row 2 stays whole. With white cut
  // out, row 2 gives no rectangle.
  for (const Case& c : {Case{kWhite, {{1, 0, 3, 1}, {1, 1, 3, 2}}},
                        Case{kRed, {{0, 0, 1, 1}, {2, 0, 3, 1}, {0, 1, 2, 2}, {0, 2, 3, 3}}},
                        Case{kBlue, {{0, 0, 3, 1}, {0, 1, 1, 2}, {2, 1, 3, 2}, {0, 2, 3, 3}}}}) {
    EXPECT_EQ(tk::outline_of(*p, c.transparent), c.expected) << std::hex << c.transparent;
  }
}

TEST(Outline, TheSkinsRowsHaveTheirMeasuredRuns) {
  const auto skin = tk::decode_picture(file("pictures/launcher_skin.gif"));
  ASSERT_TRUE(skin);
  const auto rects = tk::outline_of(*skin, 0xFFFFFF);
  // The total covers the rows that the measured list leaves out.
  EXPECT_EQ(rects.size(), facts::kSkinRuns);
  int top = 1 << 20, bottom = 0;
  for (const auto& r : rects) {
    // Height 1 is required here because runs_at passes over any taller rectangle, which would
    // otherwise look like a missing run.
    ASSERT_EQ(r.height(), 1);
    top = std::min(top, r.top);
    bottom = std::max(bottom, r.bottom);
  }
  EXPECT_EQ(top, facts::kSkinFirstRow);
  // The bottom edge is exclusive, so artwork ending in row 740 gives 741.
  EXPECT_EQ(bottom, facts::kSkinLastRow + 1);
  for (const facts::SkinRow& row : facts::kSkinRows) EXPECT_EQ(facts::runs_at(rects, row.y), row.runs) << "row " << row.y;
}

}  // namespace
