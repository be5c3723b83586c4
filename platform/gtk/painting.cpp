// Painting: a window's canvas while GTK draws it, and what a window shows kept on the X server
// so that GTK's repaints are copies there.
#include "platform/gtk/backend.h"
#include "platform/gtk/x11.h"

namespace tk::gtk {
namespace {

// Copies what a window shows onto GTK's drawing of it, rectangle by rectangle: the clip of a
// shaped window is hundreds of them, and one paint over all of them would cover their whole
// bounding box.
void show(cairo_t* cr, cairo_surface_t* shown) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, shown, 0, 0);
  cairo_rectangle_list_t* parts = cairo_copy_clip_rectangle_list(cr);
  if (parts->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < parts->num_rectangles; ++i) {
      const cairo_rectangle_t& r = parts->rectangles[i];
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      cairo_fill(cr);
    }
  } else {
    cairo_paint(cr);
  }
  cairo_rectangle_list_destroy(parts);
  cairo_restore(cr);
}

}  // namespace

void GtkBackend::invalidate(Handle h) {
  Window* w = find(h);
  shown_.erase(h);
  if (w && w->box) gtk_widget_queue_draw(w->box);
}

tk::native::Canvas GtkBackend::begin_paint(Handle h) {
  tk::native::Canvas c;
  Window* w = find(h);
  // What is painted while GTK is not drawing the window would be lost: no pixels for it.
  if (!w || !w->box || painting_.window != h || !painting_.cr || painting_.surface) return c;
  Size size = client_size(h);
  if (gtk_widget_get_realized(w->box)) {
    size = Size{gtk_widget_get_allocated_width(w->box), gtk_widget_get_allocated_height(w->box)};
  }
  if (size.width <= 0 || size.height <= 0) return c;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, size.width);
  if (stride <= 0) return c;
  // Mapped for this paint only: what the window shows is kept on the X server after it.
  MappedBytes pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height));
  if (!pixels) return c;
  CairoSurface surface(
      cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_RGB24, size.width, size.height, stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return c;
  c.pixels = reinterpret_cast<std::uint32_t*>(pixels.data());
  c.width = size.width;
  c.height = size.height;
  c.stride = stride / 4;
  // All of it, whatever GTK repaints now: the kept copy serves every later repaint.
  c.dirty = Rect{0, 0, size.width, size.height};
  painting_.pixels = std::move(pixels);
  painting_.surface = std::move(surface);
  painting_.size = size;
  return c;
}

void GtkBackend::end_paint(Handle h, tk::native::Canvas& canvas) {
  if (painting_.window != h || !painting_.cr || !painting_.surface || !canvas.pixels) return;
  MappedBytes pixels = std::move(painting_.pixels);
  CairoSurface canvas_surface = std::move(painting_.surface);
  cairo_surface_mark_dirty(canvas_surface.get());
  cairo_t* cr = painting_.cr;
  const Size size = painting_.size;
  // A surface like the window's own: on X, a pixmap on the server, filled once from the canvas.
  CairoSurface shown(cairo_surface_create_similar(cairo_get_target(cr), CAIRO_CONTENT_COLOR, size.width, size.height));
  if (cairo_surface_status(shown.get()) == CAIRO_STATUS_SUCCESS) {
    if (!put_canvas_on_x(shown.get(), pixels.data(), size, cairo_image_surface_get_stride(canvas_surface.get()))) {
      cairo_t* fill = cairo_create(shown.get());
      cairo_set_operator(fill, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(fill, canvas_surface.get(), 0, 0);
      cairo_paint(fill);
      cairo_destroy(fill);
    }
    show(cr, shown.get());
    shown_[h] = Shown{std::move(shown), size};
  } else {
    show(cr, canvas_surface.get());
  }
  // Nothing of cairo may read the pixels once they are unmapped.
  cairo_surface_finish(canvas_surface.get());
}

void GtkBackend::paint_colour(Handle h, std::uint32_t colour) {
  Window* w = find(h);
  if (!w || painting_.window != h || !painting_.cr) return;
  // The window's pixels are one colour now: what it showed before is not needed.
  shown_.erase(h);
  cairo_t* cr = painting_.cr;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void GtkBackend::on_box_paint(LumBox* box, cairo_t* cr) {
  GtkBackend& p = platform();
  const Handle h = p.handle_of(GTK_WIDGET(box));
  if (!h) return;
  GdkRectangle clip;
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return;
  if (auto it = p.shown_.find(h); it != p.shown_.end()) {
    const Size now{gtk_widget_get_allocated_width(GTK_WIDGET(box)), gtk_widget_get_allocated_height(GTK_WIDGET(box))};
    if (it->second.size == now) {
      show(cr, it->second.surface.get());
      return;
    }
    p.shown_.erase(it);
  }
  Painting outer = std::move(p.painting_);
  p.painting_ = Painting{};
  p.painting_.window = h;
  p.painting_.cr = cr;
  p.send_message(h, tk::wm::kPaint, 0, 0);
  p.painting_ = std::move(outer);
}

}  // namespace tk::gtk
