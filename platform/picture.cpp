#include "platform/picture.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>

namespace tk {
namespace {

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

std::optional<Picture> decode_gif(std::span<const std::uint8_t> file) {
  MemoryReader reader{file};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, read_gif_bytes, &error);
  if (!gif) return std::nullopt;
  std::optional<Picture> result;
  std::vector<GifByteType> indices;
  GifRecordType record = UNDEFINED_RECORD_TYPE;
  // Only the first image is wanted, so the records are read one by one up to it rather than
  // slurping the whole file.
  while (!result && DGifGetRecordType(gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE) {
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
      while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) break;
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || d.Width <= 0 || d.Height <= 0 || gif->SWidth <= 0 || gif->SHeight <= 0) break;
    indices.resize(static_cast<std::size_t>(d.Width) * d.Height);
    bool read = true;
    if (d.Interlace) {
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4 && read; ++pass) {
        for (int y = kStart[pass]; y < d.Height && read; y += kStep[pass]) {
          read = DGifGetLine(gif, indices.data() + static_cast<std::size_t>(y) * d.Width, d.Width) == GIF_OK;
        }
      }
    } else {
      for (int y = 0; y < d.Height && read; ++y) {
        read = DGifGetLine(gif, indices.data() + static_cast<std::size_t>(y) * d.Width, d.Width) == GIF_OK;
      }
    }
    if (!read) break;
    std::uint32_t palette[256];
    for (int i = 0; i < 256; ++i) {
      const GifColorType& c = map->Colors[i < map->ColorCount ? i : 0];
      palette[i] = (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
    }
    Picture p;
    p.width = gif->SWidth;
    p.height = gif->SHeight;
    std::uint32_t background = 0;
    if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
      const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
      background = (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
    }
    const bool covers = d.Left == 0 && d.Top == 0 && d.Width == p.width && d.Height == p.height;
    if (covers) p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
    else p.pixels.assign(static_cast<std::size_t>(p.width) * p.height, background);
    const int x0 = std::max(0, d.Left), x1 = std::min(p.width, d.Left + d.Width);
    for (int y = std::max(0, d.Top); y < std::min(p.height, d.Top + d.Height); ++y) {
      const GifByteType* src = indices.data() + static_cast<std::size_t>(y - d.Top) * d.Width - d.Left;
      std::uint32_t* out = p.pixels.data() + static_cast<std::size_t>(y) * p.width;
      for (int x = x0; x < x1; ++x) out[x] = palette[src[x]];
    }
    result = std::move(p);
  }
  DGifCloseFile(gif, &error);
  return result;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpeg_quiet(j_common_ptr, int) {}

std::optional<Picture> decode_jpeg(std::span<const std::uint8_t> file) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpeg_fail;
  error.mgr.emit_message = jpeg_quiet;
  // Declared before the jump point so that a longjmp never skips a constructor or destructor.
  Picture* picture = new Picture();
  std::vector<JSAMPLE>* row = new std::vector<JSAMPLE>();
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    delete picture;
    delete row;
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  picture->width = static_cast<int>(info.output_width);
  picture->height = static_cast<int>(info.output_height);
  picture->pixels.resize(static_cast<std::size_t>(picture->width) * picture->height);
  row->resize(static_cast<std::size_t>(info.output_width) * info.output_components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row->data()};
    const int y = static_cast<int>(info.output_scanline);
    jpeg_read_scanlines(&info, rows, 1);
    std::uint32_t* out = picture->pixels.data() + static_cast<std::size_t>(y) * picture->width;
    for (int x = 0; x < picture->width; ++x) {
      const JSAMPLE* px = row->data() + static_cast<std::size_t>(x) * 3;
      out[x] = (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::optional<Picture> result(std::move(*picture));
  delete picture;
  delete row;
  return result;
}

}  // namespace

std::optional<Picture> decode_picture(std::span<const std::uint8_t> file) {
  if (file.size() >= 6 && std::memcmp(file.data(), "GIF8", 4) == 0) return decode_gif(file);
  if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) return decode_jpeg(file);
  return std::nullopt;
}

std::vector<native::Rect> outline_of(const Picture& picture, std::uint32_t transparent_rgb) {
  std::vector<native::Rect> rects;
  rects.reserve(static_cast<std::size_t>(picture.height) * 4);
  const std::uint32_t key = transparent_rgb & 0xFFFFFF;
  for (int y = 0; y < picture.height; ++y) {
    const std::uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
    int x = 0;
    while (x < picture.width) {
      while (x < picture.width && (row[x] & 0xFFFFFF) == key) ++x;
      const int begin = x;
      while (x < picture.width && (row[x] & 0xFFFFFF) != key) ++x;
      if (x > begin) rects.push_back(native::Rect{begin, y, x, y + 1});
    }
  }
  return rects;
}

}  // namespace tk
