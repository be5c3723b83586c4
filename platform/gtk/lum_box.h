// A container with a GDK window of its own that places each child at a fixed rectangle of its
// client area (coordinates may be negative and may reach past the edges) and clips it there:
// the GTK form of a Win32 child window. To assistive technology a box is a panel of its children,
// or a button (lum_box_set_button).
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define LUM_TYPE_BOX (lum_box_get_type())
G_DECLARE_FINAL_TYPE(LumBox, lum_box, LUM, BOX, GtkContainer)

// Called for every draw of a box, before its children draw over it.
typedef void (*LumBoxPaintHook)(LumBox* box, cairo_t* cr);

GtkWidget* lum_box_new(void);
void lum_box_set_paint_hook(LumBoxPaintHook hook);
// The size the box asks of its parent (a top-level window sizes itself to it).
void lum_box_set_request(LumBox* box, int width, int height, gboolean fixed);
void lum_box_put(LumBox* box, GtkWidget* child, const GdkRectangle* where);
void lum_box_move(LumBox* box, GtkWidget* child, const GdkRectangle* where);

// Called for the button's one action ("click") from the accessibility bus's request: it should
// queue what a click does rather than do it there, since the request's answer waits for it.
typedef void (*LumBoxPress)(LumBox* box, gpointer data);
// Makes the box a push button named `name` (UTF-8) to assistive technology, whose action calls
// `press`. Its place on the screen is the box's own.
void lum_box_set_button(LumBox* box, const char* name, LumBoxPress press, gpointer data);

G_END_DECLS
