// Painting a window: a DIB section kept between paints that the toolkit's canvas is, copied to
// the window's device context for the area being repainted.
#include "platform/win32/backend.h"

namespace tk::win32 {

using native::Rect;

bool DibCanvas::fit(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (bitmap_ && width == width_ && height == height_) return true;
  bitmap_.reset();
  pixels_ = nullptr;
  width_ = height_ = 0;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down, as the canvas's rows go
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;      // 0x00RRGGBB in memory order B, G, R, unused
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  GdiObject<HBITMAP> bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || !bits) return false;
  bitmap_ = std::move(bitmap);
  pixels_ = static_cast<std::uint32_t*>(bits);
  width_ = width;
  height_ = height;
  return true;
}

native::Canvas Win32Backend::begin_paint(Handle window) {
  native::Canvas canvas;
  Window* w = find(window);
  if (!w || w->painting) return canvas;
  if (!BeginPaint(w->hwnd, &w->paint)) return canvas;
  w->painting = true;
  RECT client{};
  GetClientRect(w->hwnd, &client);
  if (!w->canvas.fit(client.right, client.bottom)) return canvas;
  GdiFlush();  // nothing of GDI's may still be pending on the section's bits
  canvas.pixels = w->canvas.pixels();
  canvas.width = w->canvas.width();
  canvas.height = w->canvas.height();
  canvas.stride = w->canvas.width();
  RECT dirty{};
  IntersectRect(&dirty, &w->paint.rcPaint, &client);
  canvas.dirty = Rect{dirty.left, dirty.top, dirty.right, dirty.bottom};
  return canvas;
}

void Win32Backend::end_paint(Handle window, native::Canvas& canvas) {
  Window* w = find(window);
  if (!w || !w->painting) return;
  w->painting = false;
  const Rect& d = canvas.dirty;
  if (canvas.pixels == w->canvas.pixels() && canvas.pixels && d.width() > 0 && d.height() > 0) {
    MemoryDc source(w->paint.hdc, w->canvas.bitmap());
    if (source) BitBlt(w->paint.hdc, d.left, d.top, d.width(), d.height(), source.get(), d.left, d.top, SRCCOPY);
  }
  EndPaint(w->hwnd, &w->paint);
  canvas = native::Canvas{};
}

void Win32Backend::paint_colour(Handle window, std::uint32_t colour) {
  Window* w = find(window);
  if (!w || w->painting) return;
  PAINTSTRUCT paint{};
  if (!BeginPaint(w->hwnd, &paint)) return;
  GdiObject<HBRUSH> brush(CreateSolidBrush(RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF)));
  if (brush) FillRect(paint.hdc, &paint.rcPaint, brush.get());
  EndPaint(w->hwnd, &paint);
}

}  // namespace tk::win32
