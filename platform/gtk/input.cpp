// Input: the pointer's presses, moves and leaving as window messages in client coordinates, the
// capture, the cursor, the move of a window started by a press, and a button's press asked for
// by assistive technology.
#include <cmath>

#include "platform/gtk/backend.h"
#include "platform/gtk/widget_handle.h"

namespace tk::gtk {
namespace {

using namespace tk::native::names;

constexpr WParam kLeftButtonDown = 0x0001;   // MK_LBUTTON
constexpr WParam kRightButtonDown = 0x0002;  // MK_RBUTTON

// Modifier keys and the middle button are dropped. A state with both buttons held gives 0x0001 |
// 0x0002 = 0x0003.
WParam keys_of(guint state) {
  WParam keys = 0;
  if (state & GDK_BUTTON1_MASK) keys |= kLeftButtonDown;
  if (state & GDK_BUTTON3_MASK) keys |= kRightButtonDown;
  return keys;
}

}  // namespace

// A box has no GdkWindow before it is realised, so an earlier call does nothing and on_box_realize
// applies the stored cursor later. For a cursor other than kHand the holder stays null, which
// makes the GdkWindow use its parent's cursor.
void GtkBackend::apply_cursor(Window& w) {
  if (!w.box || !gtk_widget_get_realized(w.box)) return;
  GdkWindow* gw = gtk_widget_get_window(w.box);
  GRef<GdkCursor> cursor;
  if (w.cursor == Cursor::kHand) cursor.reset(gdk_cursor_new_from_name(gdk_window_get_display(gw), "pointer"));
  gdk_window_set_cursor(gw, cursor.get());
}

void GtkBackend::set_cursor(Handle h, Cursor cursor) {
  Window* w = find(h);
  if (!w) return;
  // Stored before it is applied, so that a box not yet realised still gets it from on_box_realize.
  w->cursor = cursor;
  apply_cursor(*w);
}

// Works only while GTK is handling a single button press, since the button, root position and time
// of the move come from that event. gtk_get_current_event gives a copy, which the holder frees.
void GtkBackend::begin_move_drag(Handle top_level) {
  Window* w = find(top_level);
  if (!w || !w->top) return;
  const GdkEventHolder event(gtk_get_current_event());
  if (!event) return;
  if (event->type == GDK_BUTTON_PRESS) {
    if (ws_.capture()) release_capture();
    const GdkEventButton& b = event->button;
    gtk_window_begin_move_drag(GTK_WINDOW(w->top), static_cast<gint>(b.button), static_cast<gint>(b.x_root),
                               static_cast<gint>(b.y_root), b.time);
  }
}

void GtkBackend::deliver_mouse(Handle under, GdkEvent* event, std::uint32_t id, WParam keys) {
  // A capture whose window is no longer found is passed over, and the window under the pointer
  // gets the message.
  const Handle target = ws_.capture() && find(ws_.capture()) ? ws_.capture() : under;
  Window* t = find(target);
  if (!t || !t->box) return;
  int x = 0, y = 0;
  double ex = 0, ey = 0;
  gdk_event_get_coords(event, &ex, &ey);
  if (target == under) {
    // Floor, not a plain cast, keeps points left of or above the window negative: -0.5 becomes -1,
    // where a cast would give 0.
    x = static_cast<int>(std::floor(ex));
    y = static_cast<int>(std::floor(ey));
  } else {
    // Relative to the window that holds the capture, wherever the pointer is.
    double rx = 0, ry = 0;
    gdk_event_get_root_coords(event, &rx, &ry);
    GdkWindow* gw = gtk_widget_get_window(t->box);
    int ox = 0, oy = 0;
    if (gw) gdk_window_get_origin(gw, &ox, &oy);
    // With the window's origin at 100, a root x of 105.7 gives 5 and one of 95.2 gives -5.
    x = static_cast<int>(std::floor(rx)) - ox;
    y = static_cast<int>(std::floor(ry)) - oy;
  }
  send_message(target, id, keys, tk::native::pack_point(x, y));
}

gboolean GtkBackend::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  GtkBackend& p = platform();
  const Handle h = from_data(data);
  if (!p.find(h) || event->window != gtk_widget_get_window(widget)) return FALSE;
  // A double or triple press comes as a plain press too; only that one is a message.
  if (event->type != GDK_BUTTON_PRESS) return TRUE;
  if (event->button == GDK_BUTTON_PRIMARY) {
    p.deliver_mouse(h, reinterpret_cast<GdkEvent*>(event), tk::wm::kLButtonDown, keys_of(event->state) | kLeftButtonDown);
  } else if (event->button == GDK_BUTTON_SECONDARY) {
    p.deliver_mouse(h, reinterpret_cast<GdkEvent*>(event), tk::wm::kRButtonDown, keys_of(event->state) | kRightButtonDown);
  } else {
    return FALSE;
  }
  return TRUE;
}

gboolean GtkBackend::on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  GtkBackend& p = platform();
  const Handle h = from_data(data);
  if (!p.find(h) || event->window != gtk_widget_get_window(widget)) return FALSE;
  // The state still has the released button in it.
  WParam keys = keys_of(event->state);
  if (event->button == GDK_BUTTON_PRIMARY) {
    keys &= ~kLeftButtonDown;
    p.deliver_mouse(h, reinterpret_cast<GdkEvent*>(event), tk::wm::kLButtonUp, keys);
  } else if (event->button == GDK_BUTTON_SECONDARY) {
    keys &= ~kRightButtonDown;
    p.deliver_mouse(h, reinterpret_cast<GdkEvent*>(event), tk::wm::kRButtonUp, keys);
  } else {
    return FALSE;
  }
  return TRUE;
}

gboolean GtkBackend::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  GtkBackend& p = platform();
  const Handle h = from_data(data);
  if (!p.find(h) || event->window != gtk_widget_get_window(widget)) return FALSE;
  p.deliver_mouse(h, reinterpret_cast<GdkEvent*>(event), tk::wm::kMouseMove, keys_of(event->state));
  return TRUE;
}

gboolean GtkBackend::on_leave(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
  GtkBackend& p = platform();
  const Handle h = from_data(data);
  if (!p.find(h) || event->window != gtk_widget_get_window(widget)) return FALSE;
  if (event->mode != GDK_CROSSING_NORMAL) return FALSE;
  p.send_message(h, tk::wm::kMouseLeave, 0, 0);
  return FALSE;
}

gboolean GtkBackend::on_grab_broken(GtkWidget*, GdkEventGrabBroken*, gpointer data) {
  GtkBackend& p = platform();
  // Another grab took the pointer away: the capture is lost as on Win32.
  if (p.ws_.capture() && p.ws_.capture() == from_data(data)) p.release_capture();
  return FALSE;
}

void GtkBackend::on_box_realize(GtkWidget*, gpointer data) {
  GtkBackend& p = platform();
  if (Window* w = p.find(from_data(data))) p.apply_cursor(*w);
}

void GtkBackend::on_accessible_press(LumBox* box, gpointer data) {
  GtkBackend& p = platform();
  const Handle h = from_data(data);
  if (!p.find_live(h) || p.handle_of(GTK_WIDGET(box)) != h) return;
  // A press and release at the button's centre, queued as Win32's BM_CLICK would send them: the
  // button's procedure takes them as any click, and the program's handler runs from the message
  // loop, once, rather than inside the accessibility bus's request (the close button's handler
  // ends the window whose accessible object answers it).
  const Size size = p.client_size(h);
  const LParam centre = tk::native::pack_point(size.width / 2, size.height / 2);
  p.post_message(h, tk::wm::kLButtonDown, kLeftButtonDown, centre);
  p.post_message(h, tk::wm::kLButtonUp, 0, centre);
}

}  // namespace tk::gtk
