#include "toolkit/picture.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <memory>

#include <gif_lib.h>
#include <jpeglib.h>

// Its message codes depend on the configuration jpeglib.h reads.
#include <jerror.h>

namespace tk {
namespace {

// Checked before anything is allocated, so that a header declaring 65535 x 65535 is an
// undecodable picture rather than a 16 GiB allocation.
bool size_allowed(long long width, long long height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= kMaxPicturePixels;
}

std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

// --- GIF -----------------------------------------------------------------------------------

struct MemoryReader {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
};

int read_gif_bytes(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t left = reader->data.size() - reader->at;
  const std::size_t n = wanted < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(wanted), left);
  if (n) std::memcpy(out, reader->data.data() + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

bool skip_extension(GifFileType* gif) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  while (block) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

// Appends one row of palette indices to `p`'s runs.
void add_row_runs(Picture& p, const GifByteType* row, int width) {
  for (int x = 0; x < width;) {
    const GifByteType index = row[x];
    int n = 1;
    while (n < 255 && x + n < width && row[x + n] == index) ++n;
    p.runs.push_back(static_cast<std::uint8_t>(n));
    p.runs.push_back(index);
    x += n;
  }
}

// The image whose descriptor was just read, as runs of palette indices into `p`, one row of
// indices at a time. Interlaced rows come in four passes, out of order: each is coded on its own
// and they are put in order at the end.
bool read_gif_runs(GifFileType* gif, Picture& p) {
  const GifImageDesc& d = gif->Image;
  std::vector<GifByteType> line(static_cast<std::size_t>(d.Width));
  p.row_starts.reserve(static_cast<std::size_t>(d.Height) + 1);
  if (!d.Interlace) {
    for (int y = 0; y < d.Height; ++y) {
      if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return false;
      p.row_starts.push_back(static_cast<std::uint32_t>(p.runs.size()));
      add_row_runs(p, line.data(), d.Width);
    }
  } else {
    std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(d.Height));
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = kStart[pass]; y < d.Height; y += kStep[pass]) {
        if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return false;
        p.runs.clear();
        add_row_runs(p, line.data(), d.Width);
        rows[static_cast<std::size_t>(y)] = p.runs;
      }
    }
    p.runs.clear();
    for (const std::vector<std::uint8_t>& r : rows) {
      p.row_starts.push_back(static_cast<std::uint32_t>(p.runs.size()));
      p.runs.insert(p.runs.end(), r.begin(), r.end());
    }
  }
  p.row_starts.push_back(static_cast<std::uint32_t>(p.runs.size()));
  p.runs.shrink_to_fit();
  return true;
}

std::optional<Picture> decode_gif(std::span<const std::uint8_t> file) {
  MemoryReader reader{file};
  int error = 0;
  const GifHandle gif(DGifOpen(&reader, read_gif_bytes, &error));
  if (!gif || !size_allowed(gif->SWidth, gif->SHeight)) return std::nullopt;
  // Only the first image is wanted, so the records are read one by one up to it rather than
  // slurping the whole file.
  GifRecordType record = UNDEFINED_RECORD_TYPE;
  for (;;) {
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return std::nullopt;
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record != EXTENSION_RECORD_TYPE || !skip_extension(gif.get())) return std::nullopt;
  }
  if (DGifGetImageDesc(gif.get()) != GIF_OK) return std::nullopt;
  const GifImageDesc& d = gif->Image;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  // The image must lie inside the logical screen, the picture's size.
  if (!map || map->ColorCount <= 0 || d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 ||
      d.Left + d.Width > gif->SWidth || d.Top + d.Height > gif->SHeight) {
    return std::nullopt;
  }
  Picture p;
  if (!read_gif_runs(gif.get(), p)) return std::nullopt;
  p.width = gif->SWidth;
  p.height = gif->SHeight;
  p.frame = native::Rect{d.Left, d.Top, d.Left + d.Width, d.Top + d.Height};
  for (int i = 0; i < 256; ++i) {
    const GifColorType& c = map->Colors[i < map->ColorCount ? i : 0];
    p.palette[static_cast<std::size_t>(i)] = rgb(c.Red, c.Green, c.Blue);
  }
  if (gif->SColorMap && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
    const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
    p.background = rgb(c.Red, c.Green, c.Blue);
  }
  return p;
}

// --- JPEG ----------------------------------------------------------------------------------

// Ordinary progressive encoders write about ten scans; a file with hundreds of them is built to
// make each one cost a pass over the whole picture.
constexpr int kMaxJpegScans = 100;

// One libjpeg decompressor, released with its owner. libjpeg reports a fatal error through
// error_exit, which must not return (its default ends the process); ours jumps back into `run`,
// which makes every libjpeg call, so that the jump crosses only libjpeg's frames and the lambda's,
// which hold nothing with a destructor.
class JpegDecompressor {
 public:
  JpegDecompressor() {
    info_.err = jpeg_std_error(&errors_);
    errors_.error_exit = &JpegDecompressor::fail;
    errors_.emit_message = &JpegDecompressor::message;
    info_.client_data = this;
    progress_.progress_monitor = &JpegDecompressor::progress;
    created_ = run([](j_decompress_ptr info) { jpeg_create_decompress(info); });
    info_.progress = &progress_;
  }
  ~JpegDecompressor() { jpeg_destroy_decompress(&info_); }
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;

  bool created() const { return created_; }
  j_decompress_ptr info() { return &info_; }
  // True once libjpeg has warned that image data was missing or corrupt: it then goes on with
  // made-up data (a truncated file reads as if the rest were grey), so the picture is incomplete.
  bool damaged() const { return damaged_; }
  // Rows are being read from a file of one scan (a baseline JPEG), rather than from a file whose
  // scans were all read in first.
  void reading_one_scan(bool yes) { reading_one_scan_ = yes; }

  // Calls step(info) and tells whether it returned rather than ending in a libjpeg error.
  template <typename Step>
  bool run(Step step) {
    if (setjmp(jump_)) return false;
    step(&info_);
    return true;
  }

 private:
  static JpegDecompressor& of(j_common_ptr info) { return *static_cast<JpegDecompressor*>(info->client_data); }
  [[noreturn]] static void fail(j_common_ptr info) { std::longjmp(of(info).jump_, 1); }
  static void message(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace output
    switch (info->err->msg_code) {
      case JWRN_JPEG_EOF:
        // Reading a single scan, the entropy decoder reads ahead and may meet the end of the
        // file after the last bits it needs: it warns of a marker hit when it really lacks some.
        if (!of(info).reading_one_scan_) of(info).damaged_ = true;
        break;
      case JWRN_ARITH_BAD_CODE:
      case JWRN_BOGUS_PROGRESSION:
      case JWRN_HIT_MARKER:
      case JWRN_HUFF_BAD_CODE:
      case JWRN_MUST_RESYNC:
      case JWRN_NOT_SEQUENTIAL: of(info).damaged_ = true; break;
      default: break;  // notes on metadata (JFIF revision, colour transform, ICC profile) or skipped padding
    }
  }
  static void progress(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) fail(info);
  }

  jpeg_decompress_struct info_{};
  jpeg_error_mgr errors_{};
  jpeg_progress_mgr progress_{};
  std::jmp_buf jump_{};
  bool created_ = false;
  bool damaged_ = false;
  bool reading_one_scan_ = false;
};

std::optional<Picture> decode_jpeg(std::span<const std::uint8_t> file) {
  JpegDecompressor jpeg;
  if (!jpeg.created()) return std::nullopt;
  int header = 0;
  const bool read = jpeg.run([&](j_decompress_ptr info) {
    jpeg_mem_src(info, file.data(), static_cast<unsigned long>(file.size()));
    header = jpeg_read_header(info, TRUE);
  });
  j_decompress_ptr info = jpeg.info();
  if (!read || header != JPEG_HEADER_OK || jpeg.damaged() || !size_allowed(info->image_width, info->image_height)) {
    return std::nullopt;
  }
  info->out_color_space = JCS_RGB;
  bool one_scan = false;
  if (!jpeg.run([&](j_decompress_ptr i) {
        jpeg_start_decompress(i);
        one_scan = !jpeg_has_multiple_scans(i);
      }) ||
      jpeg.damaged() ||
      info->output_width != info->image_width || info->output_height != info->image_height ||
      info->output_components != 3) {
    return std::nullopt;
  }
  jpeg.reading_one_scan(one_scan);
  Picture p;
  p.width = static_cast<int>(info->output_width);
  p.height = static_cast<int>(info->output_height);
  p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(p.width) * 3);
  JSAMPLE* const row_data = row.data();
  std::uint32_t* const pixels = p.pixels.data();
  const int width = p.width;
  const bool decoded = jpeg.run([=](j_decompress_ptr i) {
    while (i->output_scanline < i->output_height) {
      JSAMPROW rows[1] = {row_data};
      const JDIMENSION y = i->output_scanline;
      if (jpeg_read_scanlines(i, rows, 1) != 1) return;
      std::uint32_t* out = pixels + static_cast<std::size_t>(y) * width;
      for (int x = 0; x < width; ++x) out[x] = rgb(row_data[3 * x], row_data[3 * x + 1], row_data[3 * x + 2]);
    }
  });
  if (!decoded || jpeg.damaged() || info->output_scanline != info->output_height) return std::nullopt;
  // Every row is in. What is left is to read up to the end marker: a file that ends just before
  // it (libjpeg warns of a premature end and supplies one) still gave the whole picture.
  if (!jpeg.run([](j_decompress_ptr i) { jpeg_finish_decompress(i); })) return std::nullopt;
  return p;
}

}  // namespace

std::optional<Picture> decode_picture(std::span<const std::uint8_t> file) {
  if (file.size() >= 6 && std::memcmp(file.data(), "GIF8", 4) == 0) return decode_gif(file);
  if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) return decode_jpeg(file);
  return std::nullopt;
}

void Picture::read_row(int y, int x, int count, std::uint32_t* out) const {
  if (!indexed()) {
    std::copy_n(pixels.data() + static_cast<std::size_t>(y) * width + x, count, out);
    return;
  }
  const int end = x + count;
  if (y < frame.top || y >= frame.bottom || end <= frame.left || x >= frame.right) {
    std::fill_n(out, count, background);
    return;
  }
  const int inside_begin = std::max(x, frame.left), inside_end = std::min(end, frame.right);
  out = std::fill_n(out, inside_begin - x, background);
  const std::size_t r = static_cast<std::size_t>(y - frame.top);
  const std::uint8_t* run = runs.data() + row_starts[r];
  // Frame columns: the run at `run` covers [at, at + run[0]).
  int at = frame.left;
  while (at + run[0] <= inside_begin) {
    at += run[0];
    run += 2;
  }
  for (int i = inside_begin; i < inside_end; run += 2) {
    const int n = std::min(at + run[0], inside_end) - i;
    out = std::fill_n(out, n, palette[run[1]]);
    i += n;
    at += run[0];
  }
  std::fill_n(out, end - inside_end, background);
}

namespace {

// Appends a rectangle for each maximal run of x in [0, width) for which keep(x) holds.
template <typename Keep>
void add_runs(std::vector<native::Rect>& rects, int y, int width, Keep keep) {
  int x = 0;
  while (x < width) {
    while (x < width && !keep(x)) ++x;
    const int begin = x;
    while (x < width && keep(x)) ++x;
    if (x > begin) rects.push_back(native::Rect{begin, y, x, y + 1});
  }
}

}  // namespace

std::vector<native::Rect> outline_of(const Picture& picture, std::uint32_t transparent_rgb) {
  std::vector<native::Rect> rects;
  rects.reserve(static_cast<std::size_t>(picture.height) * 4);
  const std::uint32_t key = transparent_rgb & 0xFFFFFF;
  const int width = picture.width;
  if (!picture.indexed()) {
    for (int y = 0; y < picture.height; ++y) {
      const std::uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * width;
      add_runs(rects, y, width, [&](int x) { return (row[x] & 0xFFFFFF) != key; });
    }
    return rects;
  }
  // The colours are looked up once a palette entry, not once a pixel.
  std::array<bool, 256> kept{};
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = (picture.palette[i] & 0xFFFFFF) != key;
  const bool background_kept = (picture.background & 0xFFFFFF) != key;
  const native::Rect& f = picture.frame;
  for (int y = 0; y < picture.height; ++y) {
    if (y < f.top || y >= f.bottom) {
      add_runs(rects, y, width, [&](int) { return background_kept; });
      continue;
    }
    // Runs of kept colours next to each other, and the background on either side, join up.
    const std::size_t r = static_cast<std::size_t>(y - f.top);
    const std::uint8_t* run = picture.runs.data() + picture.row_starts[r];
    const std::uint8_t* const row_end = picture.runs.data() + picture.row_starts[r + 1];
    int begin = background_kept && f.left > 0 ? 0 : -1;
    int x = f.left;
    for (; run < row_end; run += 2) {
      if (kept[run[1]]) {
        if (begin < 0) begin = x;
      } else if (begin >= 0) {
        rects.push_back(native::Rect{begin, y, x, y + 1});
        begin = -1;
      }
      x += run[0];
    }
    if (background_kept && f.right < width) {
      if (begin < 0) begin = f.right;
      x = width;
    }
    if (begin >= 0) rects.push_back(native::Rect{begin, y, x, y + 1});
  }
  return rects;
}

}  // namespace tk
