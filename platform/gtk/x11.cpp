#include "platform/gtk/x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <unistd.h>

namespace tk::gtk {
namespace {

// How long a new framed window waits for the window manager to tell the size of its frame.
constexpr int kFrameExtentsWaitMs = 500;

// Xlib ends the process once this returns. Only async-signal-safe calls: the connection is gone
// and Xlib may be in any state.
int on_display_lost(Display*) {
  static const char text[] = "zentapa-lumdera: the connection to the display was lost; the program ends\n";
  (void)!write(STDERR_FILENO, text, sizeof text - 1);
  _exit(3);
}

}  // namespace

bool put_canvas_on_x(cairo_surface_t* target, std::uint8_t* pixels, tk::native::Size size, int stride) {
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_XLIB) return false;
  double scale_x = 0, scale_y = 0;
  cairo_surface_get_device_scale(target, &scale_x, &scale_y);
  if (scale_x != 1 || scale_y != 1) return false;
  Display* display = cairo_xlib_surface_get_display(target);
  Visual* visual = cairo_xlib_surface_get_visual(target);
  if (!display || !visual || cairo_xlib_surface_get_depth(target) != 24 || visual->red_mask != 0xFF0000 ||
      visual->green_mask != 0x00FF00 || visual->blue_mask != 0x0000FF) {
    return false;
  }
  XImage* image = XCreateImage(display, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(pixels),
                               static_cast<unsigned>(size.width), static_cast<unsigned>(size.height), 32, stride);
  if (!image) return false;
  // The canvas holds 32-bit words in this machine's order; Xlib swaps them if the server's differs.
  const std::uint32_t probe = 1;
  image->byte_order = *reinterpret_cast<const unsigned char*>(&probe) == 1 ? LSBFirst : MSBFirst;
  cairo_surface_flush(target);
  const Drawable drawable = cairo_xlib_surface_get_drawable(target);
  GC gc = XCreateGC(display, drawable, 0, nullptr);
  XPutImage(display, drawable, gc, image, 0, 0, 0, 0, static_cast<unsigned>(size.width),
            static_cast<unsigned>(size.height));
  XFreeGC(display, gc);
  image->data = nullptr;  // the canvas's, not the image's to free
  XDestroyImage(image);
  cairo_surface_mark_dirty(target);
  return true;
}

bool shape_x_window(GdkWindow* gw, const std::vector<cairo_rectangle_int_t>& parts) {
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return false;
  std::vector<XRectangle> xr;
  xr.reserve(parts.size());
  for (const cairo_rectangle_int_t& r : parts) {
    xr.push_back(XRectangle{static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.width),
                            static_cast<unsigned short>(r.height)});
  }
  Display* x = GDK_WINDOW_XDISPLAY(gw);
  for (int kind : {ShapeBounding, ShapeInput}) {
    XShapeCombineRectangles(x, GDK_WINDOW_XID(gw), kind, 0, 0, xr.data(), static_cast<int>(xr.size()), ShapeSet,
                            Unsorted);
  }
  return true;
}

bool read_frame_extents(GdkWindow* gw, bool wait, Extents& out) {
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return false;
  GdkDisplay* display = gdk_window_get_display(gw);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const ::Window xid = GDK_WINDOW_XID(gw);
  const Atom extents_atom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
  auto read = [&]() -> bool {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    const int status = XGetWindowProperty(x, xid, extents_atom, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                          &after, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    bool ok = false;
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data) {
      const auto* v = reinterpret_cast<const long*>(data);
      out = Extents{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
      ok = true;
    }
    if (data) XFree(data);
    return ok;
  };
  if (read()) return true;
  if (!wait) return false;
  // Before its first appearance a window learns its frame only by asking the window manager.
  GdkScreen* screen = gdk_window_get_screen(gw);
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    return false;
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
  e.xclient.format = 32;
  XSendEvent(x, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(x);
  // The answer takes a millisecond or two, and a window built at the hand-off waits for it: asked
  // again often rather than slept on.
  const gint64 deadline = g_get_monotonic_time() + kFrameExtentsWaitMs * G_TIME_SPAN_MILLISECOND;
  while (g_get_monotonic_time() < deadline) {
    if (read()) {
      // The window manager answers with a synthetic ConfigureNotify too, of the window it does not
      // manage yet: its size then (1x1 for a new window), which would reach the window's handlers
      // after its build as a size of its own. Nothing else configures a window not yet shown.
      XSync(x, False);
      XEvent configure;
      while (XCheckTypedWindowEvent(x, xid, ConfigureNotify, &configure)) {
      }
      return true;
    }
    g_usleep(500);
  }
  return false;
}

void end_on_display_loss(GdkDisplay* display) {
  if (display && GDK_IS_X11_DISPLAY(display)) XSetIOErrorHandler(on_display_lost);
}

}  // namespace tk::gtk
