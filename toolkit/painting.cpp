// Painting: a window's background picture (tiled or at its top-left corner on the button face),
// a picture button's picture for its state on black, and a shape box's fill and outline.
#include <algorithm>

#include "toolkit/internal.h"

namespace tk::detail {
namespace {

using native::Canvas;
using native::Rect;

void fill(Canvas& c, Rect r, std::uint32_t colour) {
  r.left = std::max({r.left, c.dirty.left, 0});
  r.top = std::max({r.top, c.dirty.top, 0});
  r.right = std::min({r.right, c.dirty.right, c.width});
  r.bottom = std::min({r.bottom, c.dirty.bottom, c.height});
  for (int y = r.top; y < r.bottom; ++y) {
    std::fill_n(c.pixels + static_cast<std::ptrdiff_t>(y) * c.stride + r.left, std::max(0, r.right - r.left), colour);
  }
}

void blit(Canvas& c, const Picture& p, int at_x, int at_y) {
  const int left = std::max({at_x, c.dirty.left, 0});
  const int top = std::max({at_y, c.dirty.top, 0});
  const int right = std::min({at_x + p.width, c.dirty.right, c.width});
  const int bottom = std::min({at_y + p.height, c.dirty.bottom, c.height});
  if (left >= right) return;
  for (int y = top; y < bottom; ++y) {
    p.read_row(y - at_y, left - at_x, right - left, c.pixels + static_cast<std::ptrdiff_t>(y) * c.stride + left);
  }
}

bool meets(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

void paint_window(WindowInstance& w) {
  const Picture* p = w.background ? &*w.background : nullptr;
  if (!p) {
    // No pixels to hold: a maximised window's full-screen canvas would be memory for one colour.
    be().paint_colour(w.handle, be().system_colour(native::SystemColour::kButtonFace));
    return;
  }
  Canvas c = be().begin_paint(w.handle);
  if (c.pixels) {
    if (p->width > 0 && p->height > 0 && w.desc->background_layout == PictureLayout::kTiled) {
      for (int y = 0; y < c.height; y += p->height) {
        for (int x = 0; x < c.width; x += p->width) {
          if (meets(Rect{x, y, x + p->width, y + p->height}, c.dirty)) blit(c, *p, x, y);
        }
      }
    } else {
      fill(c, c.dirty, be().system_colour(native::SystemColour::kButtonFace));
      blit(c, *p, 0, 0);
    }
  }
  be().end_paint(w.handle, c);
}

void paint_picture_button(PictureButton& b) {
  Canvas c = be().begin_paint(b.handle);
  if (c.pixels) {
    fill(c, c.dirty, 0x000000);
    const Picture* p = b.pictures[0];
    if (!b.desc->enabled && b.pictures[3]) p = b.pictures[3];
    else if (b.state == ButtonState::kPressed && b.pictures[2]) p = b.pictures[2];
    else if (b.state == ButtonState::kHot && b.pictures[1]) p = b.pictures[1];
    if (p) blit(c, *p, 0, 0);
  }
  be().end_paint(b.handle, c);
}

void paint_shape_box(ShapeBox& box) {
  Canvas c = be().begin_paint(box.handle);
  if (c.pixels) {
    fill(c, c.dirty, box.desc->background_colour);
    const int t = box.desc->outline_width;
    const int wd = c.width, ht = c.height;
    if (t > 0) {
      const std::uint32_t o = box.desc->outline_colour;
      fill(c, Rect{0, 0, wd, t}, o);
      fill(c, Rect{0, ht - t, wd, ht}, o);
      fill(c, Rect{0, 0, t, ht}, o);
      fill(c, Rect{wd - t, 0, wd, ht}, o);
    }
  }
  be().end_paint(box.handle, c);
}

}  // namespace tk::detail
