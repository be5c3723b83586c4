// Windows: top-level and child windows over GTK widgets, their geometry, show states and the
// window manager's frame around them, and the window manager's news of them; the windows of the
// engine half's browser component (WindowsForEngine, engine.h), and the kept game window claimed
// (kept_window.h; lent and made ahead in kept_windows.cpp).
#include <algorithm>
#include <vector>

#include "platform/gtk/backend.h"
#include "platform/gtk/trace.h"
#include "platform/gtk/widget_handle.h"
#include "platform/gtk/x11.h"

namespace tk::gtk {
namespace {

using namespace tk::native::names;

// A framed window's outer size is its client area in a Windows frame, 15 wider and 40 taller,
// whatever the window manager draws around it. The program's numbers are written for Windows:
// it sizes what fills a window as the outer size less the Windows frame. Told the thinner frame
// of a Linux window manager, it would leave a band of the window's background at the right and
// the bottom; told this one, what it sizes to fill the window fills the client area exactly, and
// the sizes it gives a window (the normal placement) are what Windows would make of them. The
// corner stays the window manager's: a window placed at a point has its frame drawn there.
constexpr int kWindowsFrameWidth = 15;
constexpr int kWindowsFrameHeight = 40;

Extents told_frame(tk::native::WindowStyle style, const Extents& drawn) {
  if (style != tk::native::WindowStyle::kFramed) return drawn;
  return Extents{drawn.left, kWindowsFrameWidth - drawn.left, drawn.top, kWindowsFrameHeight - drawn.top};
}

}  // namespace

GtkBackend::Window* GtkBackend::find(Handle h) {
  auto it = windows_.find(h);
  return it == windows_.end() ? nullptr : &it->second;
}

GtkBackend::Window* GtkBackend::find_live(Handle h) { return ws_.is_dying(h) ? nullptr : find(h); }

Handle GtkBackend::handle_of(GtkWidget* widget) const {
  const Handle h = from_data(g_object_get_data(G_OBJECT(widget), kHandleKey));
  return windows_.count(h) ? h : 0;
}

tk::Result<Handle> GtkBackend::create_window(const tk::native::WindowSpec& wanted) {
  if (!initialised_) return tk::Failure{0, "gtk: the backend was not initialised"};
  const bool child = wanted.style == WindowStyle::kChild;
  Window* parent = child ? find(wanted.parent) : nullptr;
  if (child && (!parent || !parent->box)) return tk::Failure{0, "gtk: no parent window " + std::to_string(wanted.parent)};
  Window w;
  w.handle = ws_.create(child ? wanted.parent : 0, wanted.proc);
  w.style = wanted.style;
  w.key = wanted.key;
  w.rect = wanted.rect;
  const Handle h = w.handle;

  if (child) {
    const GdkRectangle r = gdk_rect(wanted.rect);
    // A window that claimed the kept one has its control's part of it found by the control's key.
    if (GtkWidget* kept = parent->claim.take_control(w.key)) {
      w.box = kept;
      bind_box(w.box, h);
      // As a new child window: hidden until shown.
      gtk_widget_hide(w.box);
      lum_box_move(LUM_BOX(parent->box), w.box, &r);
    } else {
      w.box = lum_box_new();
      bind_box(w.box, h);
      lum_box_put(LUM_BOX(parent->box), w.box, &r);
    }
    if (wanted.role == tk::native::WindowRole::kPictureButton && !wanted.accessible_name.empty()) {
      lum_box_set_button(LUM_BOX(w.box), wanted.accessible_name.c_str(), on_accessible_press, as_data(h));
    }
    Window& stored = windows_.emplace(h, std::move(w)).first->second;
    apply_cursor(stored);
    return h;
  }

  const bool framed = wanted.style == WindowStyle::kFramed;
  // The one place the kept window is taken: whole, by the top-level window built under its key,
  // whose children then find their parts in the claim by their own keys.
  w.claim = engine_.kept_window().claim(w.key);
  const bool reused = static_cast<bool>(w.claim);
  GtkWidget* top = nullptr;
  if (reused) {
    top = w.claim.top();
    w.box = w.claim.box();
  } else {
    top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w.box = lum_box_new();
    gtk_container_add(GTK_CONTAINER(top), w.box);
    gtk_widget_show(w.box);
  }
  GtkWindow* window = GTK_WINDOW(top);
  gtk_window_set_title(window, wanted.title.c_str());
  gtk_window_set_decorated(window, framed);
  gtk_window_set_resizable(window, framed);
  gtk_window_set_skip_taskbar_hint(window, !wanted.taskbar);
  gtk_window_set_icon(window, wanted.application_icon ? icon_.get() : nullptr);
  gtk_widget_add_events(top, GDK_PROPERTY_CHANGE_MASK | GDK_STRUCTURE_MASK);
  w.top = top;
  bind_box(w.box, h);
  g_object_set_data(G_OBJECT(top), kHandleKey, as_data(h));
  g_signal_connect(top, "delete-event", G_CALLBACK(on_delete), as_data(h));
  g_signal_connect(top, "configure-event", G_CALLBACK(on_configure), as_data(h));
  g_signal_connect(top, "window-state-event", G_CALLBACK(on_window_state), as_data(h));
  g_signal_connect(top, "property-notify-event", G_CALLBACK(on_property), as_data(h));
  Window& stored = windows_.emplace(h, std::move(w)).first->second;
  trace_widget(top, "window");
  // Realised at once: the outline and the frame's size need the native window.
  if (!reused) gtk_widget_realize(top);
  read_frame_extents(stored, framed);
  place_top_level(stored, wanted.rect);
  trace("window %p built (%s)", static_cast<void*>(top), reused ? "kept" : "new");
  return h;
}

void GtkBackend::unbind(GtkWidget* widget) {
  if (!widget) return;
  for (gpointer f : {reinterpret_cast<gpointer>(on_button_press), reinterpret_cast<gpointer>(on_button_release),
                     reinterpret_cast<gpointer>(on_motion), reinterpret_cast<gpointer>(on_leave),
                     reinterpret_cast<gpointer>(on_grab_broken), reinterpret_cast<gpointer>(on_box_realize),
                     reinterpret_cast<gpointer>(on_delete), reinterpret_cast<gpointer>(on_configure),
                     reinterpret_cast<gpointer>(on_window_state), reinterpret_cast<gpointer>(on_property)}) {
    g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, f, nullptr);
  }
  g_object_set_data(G_OBJECT(widget), kHandleKey, nullptr);
}

void GtkBackend::bind_box(GtkWidget* box, Handle h) {
  unbind(box);
  g_object_set_data(G_OBJECT(box), kHandleKey, as_data(h));
  g_signal_connect(box, "button-press-event", G_CALLBACK(on_button_press), as_data(h));
  g_signal_connect(box, "button-release-event", G_CALLBACK(on_button_release), as_data(h));
  g_signal_connect(box, "motion-notify-event", G_CALLBACK(on_motion), as_data(h));
  g_signal_connect(box, "leave-notify-event", G_CALLBACK(on_leave), as_data(h));
  g_signal_connect(box, "grab-broken-event", G_CALLBACK(on_grab_broken), as_data(h));
  g_signal_connect_after(box, "realize", G_CALLBACK(on_box_realize), as_data(h));
}

Handle GtkBackend::create_component_window(Handle browser_window, const Rect& rect, KeptWindow::View& kept) {
  Window* p = find(browser_window);
  if (!p || !p->box) return 0;
  Window w;
  w.handle = ws_.create(browser_window, internal_proc);
  w.style = WindowStyle::kChild;
  w.rect = rect;
  w.visible = true;
  const Handle h = w.handle;
  const GdkRectangle r = gdk_rect(rect);
  // In a browser window that took the kept window's control, the kept component under its key.
  Window* top = find(ws_.parent(browser_window));
  if (GtkWidget* kept_box = top ? top->claim.take_component(p->key, kept) : nullptr) {
    w.box = kept_box;
    bind_box(w.box, h);
    lum_box_move(LUM_BOX(p->box), w.box, &r);
  } else {
    w.box = lum_box_new();
    bind_box(w.box, h);
    lum_box_put(LUM_BOX(p->box), w.box, &r);
  }
  gtk_widget_show(w.box);
  windows_.emplace(h, std::move(w));
  return h;
}

Handle GtkBackend::create_internal_window(Handle parent, const Rect& rect) {
  if (!find(parent)) return 0;
  Window w;
  w.handle = ws_.create(parent, internal_proc);
  w.style = WindowStyle::kChild;
  w.rect = rect;
  w.visible = true;
  const Handle h = w.handle;
  windows_.emplace(h, std::move(w));
  return h;
}

GtkWidget* GtkBackend::container_of(Handle h) {
  Window* w = find(h);
  return w ? w->box : nullptr;
}

void GtkBackend::place_child_widget(Handle h, GtkWidget* child, const Rect& rect) {
  Window* w = find(h);
  if (!w || !w->box) return;
  const GdkRectangle r = gdk_rect(rect);
  if (gtk_widget_get_parent(child) == w->box) lum_box_move(LUM_BOX(w->box), child, &r);
  else lum_box_put(LUM_BOX(w->box), child, &r);
}

void GtkBackend::window_gone(Handle h, bool root) {
  auto it = windows_.find(h);
  if (it == windows_.end()) return;
  GtkWidget* const widget = it->second.top ? it->second.top : it->second.box;
  const bool lent = it->second.lent;
  // The entry goes first: signals that GTK emits while the widgets go find no window to reach.
  // What its children did not take of a kept window it claimed goes with it.
  windows_.erase(it);
  if (painting_.window == h) painting_.window = 0;
  shown_.erase(h);
  // A descendant's widget is inside the root's and goes with it.
  if (!root) return;
  if (lent && engine_.kept_window().park(widget)) return;
  if (widget) gtk_widget_destroy(widget);
}

LResult GtkBackend::internal_proc(Handle h, std::uint32_t id, WParam wp, LParam lp) {
  GtkBackend& p = platform();
  p.reached_ = h;
  return p.default_window_proc(h, id, wp, lp);
}

bool GtkBackend::reaches_default(Handle h, std::uint32_t id, WParam wp, LParam lp) {
  const Handle outer = reached_;
  reached_ = 0;
  send_message(h, id, wp, lp);
  const bool reached = reached_ == h;
  reached_ = outer;
  return reached;
}

// --- geometry and show states --------------------------------------------------------------------

void GtkBackend::read_frame_extents(Window& w, bool wait) {
  Extents known;
  if (w.top && tk::gtk::read_frame_extents(gtk_widget_get_window(w.top), wait, known)) w.extents = known;
}

void GtkBackend::place_top_level(Window& w, const Rect& outer) {
  const Extents e = told_frame(w.style, w.extents);
  const Size client{std::max(1, outer.width() - e.left - e.right), std::max(1, outer.height() - e.top - e.bottom)};
  w.client = client;
  w.origin = Point{outer.left + e.left, outer.top + e.top};
  w.rect = Rect{outer.left, outer.top, outer.left + e.left + client.width + e.right,
                outer.top + e.top + client.height + e.bottom};
  GtkWindow* window = GTK_WINDOW(w.top);
  // A frameless window has exactly its request as its size.
  lum_box_set_request(LUM_BOX(w.box), client.width, client.height, w.style == WindowStyle::kPopup);
  gtk_window_resize(window, client.width, client.height);
  // With the default north-west gravity the position is the frame's outer corner.
  gtk_window_move(window, outer.left, outer.top);
}

void GtkBackend::note_top_level_geometry(Window& w, bool send) {
  const Extents e = told_frame(w.style, w.extents);
  const Rect outer{w.origin.x - e.left, w.origin.y - e.top, w.origin.x + w.client.width + e.right,
                   w.origin.y + w.client.height + e.bottom};
  const bool moved = outer.left != w.rect.left || outer.top != w.rect.top;
  const bool resized = outer.width() != w.rect.width() || outer.height() != w.rect.height();
  w.rect = outer;
  if (!send) return;
  const Handle h = w.handle;
  const Size client = w.client;
  if (moved) send_message(h, tk::wm::kMove, 0, tk::native::pack_point(w.origin.x, w.origin.y));
  Window* still = find(h);
  if (resized && still) {
    const WParam kind = still->minimized   ? tk::native::kSizeMinimized
                        : still->maximized ? tk::native::kSizeMaximized
                                           : tk::native::kSizeRestored;
    send_message(h, tk::wm::kSize, kind, tk::native::pack_point(client.width, client.height));
  }
}

Rect GtkBackend::window_rect(Handle h) {
  Window* w = find(h);
  return w ? w->rect : Rect{};
}

Size GtkBackend::client_size(Handle h) {
  Window* w = find(h);
  if (!w) return {};
  if (w->top) return w->client;
  if (!w->box) {
    // A window without a widget of its own covers its parent.
    if (const Handle p = ws_.parent(h)) return client_size(p);
    return {};
  }
  return Size{w->rect.width(), w->rect.height()};
}

void GtkBackend::move_window(Handle h, const Rect& outer) {
  Window* w = find(h);
  if (!w) return;
  if (w->top) {
    const Rect before = w->rect;
    place_top_level(*w, outer);
    w->rect = before;
    note_top_level_geometry(*w, true);
    return;
  }
  const Rect before = w->rect;
  w->rect = outer;
  if (w->box) {
    if (Window* p = find(ws_.parent(h)); p && p->box) {
      const GdkRectangle r = gdk_rect(outer);
      lum_box_move(LUM_BOX(p->box), w->box, &r);
    }
  }
  if (outer.left != before.left || outer.top != before.top) {
    send_message(h, tk::wm::kMove, 0, tk::native::pack_point(outer.left, outer.top));
  }
  if (outer.width() != before.width() || outer.height() != before.height()) {
    send_message(h, tk::wm::kSize, tk::native::kSizeRestored, tk::native::pack_point(outer.width(), outer.height()));
  }
}

void GtkBackend::show_window(Handle h, Show how) {
  Window* w = find(h);
  if (!w) return;
  if (!w->top) {
    w->visible = how != Show::kHide;
    if (w->box) {
      if (w->visible) gtk_widget_show(w->box);
      else gtk_widget_hide(w->box);
    }
    return;
  }
  GtkWindow* window = GTK_WINDOW(w->top);
  trace("window %p shown (%d)", static_cast<void*>(w->top), static_cast<int>(how));
  if (how == Show::kHide) {
    w->visible = false;
    gtk_widget_hide(w->top);
    return;
  }
  const bool reappearing = w->shown_once && !w->visible;
  if (reappearing && !w->maximized && !w->minimized) {
    // Back where it was when hidden, not wherever the window manager would place a new window.
    gtk_window_move(window, w->rect.left, w->rect.top);
  }
  switch (how) {
    case Show::kHide:
      break;
    case Show::kShow:
      gtk_widget_show(w->top);
      if (!w->minimized) gtk_window_present(window);
      break;
    case Show::kNormal:
      gtk_window_unmaximize(window);
      gtk_window_deiconify(window);
      gtk_widget_show(w->top);
      gtk_window_present(window);
      w->minimized = w->maximized = false;
      break;
    case Show::kRestore:
      if (w->minimized) {
        gtk_window_deiconify(window);
      } else {
        gtk_window_unmaximize(window);
        w->maximized = false;
      }
      gtk_widget_show(w->top);
      gtk_window_present(window);
      w->minimized = false;
      break;
    case Show::kMinimize:
      gtk_window_iconify(window);
      gtk_widget_show(w->top);
      w->minimized = true;
      break;
    case Show::kMaximize:
      gtk_window_maximize(window);
      gtk_window_deiconify(window);
      gtk_widget_show(w->top);
      gtk_window_present(window);
      w->maximized = true;
      w->minimized = false;
      break;
  }
  if ((w = find(h))) {
    w->visible = true;
    w->shown_once = true;
    // Built: what its children did not take of a kept window it claimed goes.
    w->claim.end();
  }
}

void GtkBackend::activate(Handle h) {
  Window* w = find(h);
  if (w && w->top && w->visible) gtk_window_present(GTK_WINDOW(w->top));
}

bool GtkBackend::is_visible(Handle h) {
  Window* w = find(h);
  return w && w->visible;
}

bool GtkBackend::is_minimized(Handle h) {
  Window* w = find(h);
  return w && w->minimized;
}

bool GtkBackend::is_maximized(Handle h) {
  Window* w = find(h);
  return w && w->maximized;
}

void GtkBackend::set_window_region(Handle h, const Rect* rects, std::size_t count) {
  Window* w = find(h);
  if (!w || !w->top) return;
  std::vector<cairo_rectangle_int_t> parts;
  parts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Rect& r = rects[i];
    if (r.width() <= 0 || r.height() <= 0) continue;
    // Outer-rectangle coordinates; the native window is the client area inside the frame.
    parts.push_back(cairo_rectangle_int_t{r.left - w->extents.left, r.top - w->extents.top, r.width(), r.height()});
  }
  const CairoRegion region(cairo_region_create_rectangles(parts.data(), static_cast<int>(parts.size())));
  // The same outline for drawing and for the pointer: outside it presses reach what is behind.
  gtk_widget_shape_combine_region(w->top, region.get());
  gtk_widget_input_shape_combine_region(w->top, region.get());
  // In force before the window is first seen, not with its first frame.
  shape_x_window(gtk_widget_get_window(w->top), parts);
  gtk_widget_queue_draw(w->top);
}

// --- the window manager's news ---------------------------------------------------------------------

gboolean GtkBackend::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  GtkBackend& p = platform();
  const Handle h = from_data(data);
  // The toolkit decides and destroys the window itself.
  if (p.find(h)) p.send_message(h, tk::wm::kClose, 0, 0);
  return TRUE;
}

gboolean GtkBackend::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  GtkBackend& p = platform();
  Window* w = p.find_live(from_data(data));
  if (!w) return FALSE;
  w->origin = Point{event->x, event->y};
  w->client = Size{event->width, event->height};
  p.note_top_level_geometry(*w, true);
  return FALSE;
}

gboolean GtkBackend::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  GtkBackend& p = platform();
  const Handle h = from_data(data);
  Window* w = p.find_live(h);
  if (!w) return FALSE;
  if (!(event->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED))) return FALSE;
  const bool minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (minimized == w->minimized && maximized == w->maximized) return FALSE;
  w->minimized = minimized;
  w->maximized = maximized;
  const WParam kind = minimized ? tk::native::kSizeMinimized
                      : maximized ? tk::native::kSizeMaximized
                                  : tk::native::kSizeRestored;
  p.send_message(h, tk::wm::kSize, kind, tk::native::pack_point(w->client.width, w->client.height));
  return FALSE;
}

gboolean GtkBackend::on_property(GtkWidget*, GdkEventProperty* event, gpointer data) {
  GtkBackend& p = platform();
  Window* w = p.find_live(from_data(data));
  if (!w) return FALSE;
  if (event->atom != gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) return FALSE;
  p.read_frame_extents(*w, false);
  p.note_top_level_geometry(*w, true);
  return FALSE;
}

}  // namespace tk::gtk
