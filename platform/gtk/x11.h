// What the backend asks of the X server itself, where GDK has no call or one that comes too late:
// a picture put on the server in one request, a window's outline in force at once, the window
// manager's frame around a window, and the end of the program when the display goes. Elsewhere
// than on X each of these does nothing and says so. Xlib's own headers stay in x11.cpp: their
// macros (None, Bool, Status) clash with names of other headers.
#pragma once

#include <cairo.h>
#include <gdk/gdk.h>

#include <cstdint>
#include <vector>

#include "platform/native.h"

namespace tk::gtk {

// The window manager's frame around a top-level window's client area, in pixels.
struct Extents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// Fills a surface of ours on the X server from a canvas of its size with one plain PutImage.
// Through cairo the pixels would go by its shared-memory upload pool, which it sizes at eight
// times the picture and keeps resident while any part of it is in use: megabytes held for good
// for the launcher's few paints. Anything but an unscaled 24-bit X drawable of the canvas's
// pixel layout is left to cairo (false).
bool put_canvas_on_x(cairo_surface_t* target, std::uint8_t* pixels, tk::native::Size size, int stride);

// Puts the outline (client-area rectangles) in force for drawing and input on the X server now.
// GDK hands a top-level's drawn outline to the server only with the first frame after it
// appears, and the window manager would show the window unshaped until then. False off X.
bool shape_x_window(GdkWindow* window, const std::vector<cairo_rectangle_int_t>& parts);

// The window manager's _NET_FRAME_EXTENTS of the window, when it has told them. With `wait`, a
// window it has not told them yet (one not shown so far) asks for them and waits for the answer a
// short time. False when they are not known.
bool read_frame_extents(GdkWindow* window, bool wait, Extents& out);

// A lost connection to the X display ends the program with status 3 and a line on stderr; GDK's
// own handler would end it with status 1 and no word. Set after the display is opened.
void end_on_display_loss(GdkDisplay* display);

}  // namespace tk::gtk
