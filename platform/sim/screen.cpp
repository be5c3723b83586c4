// What the in-memory desktop's screen shows: the windows painted into one picture, front last,
// each cut by its outline.
#include "platform/sim/rects.h"
#include "platform/sim/sim.h"

namespace tk::sim {
namespace {

using namespace tk::native::names;

}  // namespace

void SimBackend::render(Handle h, Image& img, Rect clip) {
  Window* w = find(h);
  if (!w || !w->visible) return;
  const Point origin = client_origin_on_screen(h);
  const Size size = client_size(h);
  const Rect client{origin.x, origin.y, origin.x + size.width, origin.y + size.height};
  if (w->style == WindowStyle::kFramed) {
    const Rect frame = intersect(current_rect(*w), clip);
    for (int y = frame.top; y < frame.bottom; ++y)
      for (int x = frame.left; x < frame.right; ++x) img.pixels[static_cast<std::size_t>(y) * img.width + x] = kFrameColour;
  }
  const Rect area = intersect(client, clip);
  bool painted = false;
  std::uint32_t fill = kPageColour;
  if (ws_.window_proc(h) == internal_proc) {
    // A component shows the page while it has a document, and nothing before.
    for (Browser* b : browsers_) {
      if (b->component_window() == h && !b->document_window()) fill = kBlankComponentColour;
    }
  } else {
    send_message(h, tk::wm::kPaint, 0, 0);
    w = find(h);
    if (!w) return;
    painted = w->canvas.size() == static_cast<std::size_t>(std::max(0, size.width)) * std::max(0, size.height);
  }
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      img.pixels[static_cast<std::size_t>(y) * img.width + x] =
          painted ? w->canvas[static_cast<std::size_t>(y - origin.y) * size.width + (x - origin.x)] : fill;
    }
  }
  for (Handle c : ws_.children(h)) render(c, img, area);
}

Image SimBackend::screenshot() {
  Image img;
  img.width = screen_.width;
  img.height = screen_.height;
  img.pixels.assign(static_cast<std::size_t>(img.width) * img.height, kDesktopColour);
  const Rect screen{0, 0, img.width, img.height};
  for (auto it = z_order_.rbegin(); it != z_order_.rend(); ++it) {
    Window* w = find(*it);
    if (!w || !w->visible || w->minimized) continue;
    if (w->foreign) {
      const Rect r = intersect(w->normal, screen);
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) img.pixels[static_cast<std::size_t>(y) * img.width + x] = 0xC0C0C0;
      continue;
    }
    Image layer = img;
    render(*it, layer, screen);
    // Whatever lies outside the outline is neither drawn nor seen: the screen keeps what is below.
    const Rect full = current_rect(*w);
    std::vector<std::uint8_t> inside(static_cast<std::size_t>(full.width()) * full.height(), w->region ? 0 : 1);
    if (w->region) {
      for (const Rect& part : *w->region) {
        const Rect r = intersect(part, Rect{0, 0, full.width(), full.height()});
        for (int y = r.top; y < r.bottom; ++y)
          std::fill_n(inside.begin() + static_cast<std::ptrdiff_t>(y) * full.width() + r.left, r.width(), 1);
      }
    }
    const Rect outer = intersect(full, screen);
    for (int y = outer.top; y < outer.bottom; ++y) {
      for (int x = outer.left; x < outer.right; ++x) {
        if (inside[static_cast<std::size_t>(y - full.top) * full.width() + (x - full.left)]) {
          img.pixels[static_cast<std::size_t>(y) * img.width + x] = layer.at(x, y);
        }
      }
    }
  }
  return img;
}

}  // namespace tk::sim
