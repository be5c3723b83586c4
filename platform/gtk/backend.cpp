#include "platform/gtk/backend.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gtk/codepage.h"
#include "platform/gtk/desktop_entry.h"
#include "platform/resources.h"

namespace gtkbe {
namespace {

namespace msg = tk::native::msg;
using tk::native::Cursor;
using tk::native::Show;
using tk::native::WindowStyle;

constexpr char kHandleKey[] = "lumdera-handle";
constexpr WParam kLeftButtonDown = 0x0001;   // MK_LBUTTON
constexpr WParam kRightButtonDown = 0x0002;  // MK_RBUTTON
// How long a new framed window waits for the window manager to tell the size of its frame.
constexpr int kFrameExtentsWaitMs = 500;
// Pending GLib work run by one peek at most, so that a busy source cannot starve the queue.
constexpr int kMaxIterationsPerPeek = 200;

gpointer as_data(Handle h) { return reinterpret_cast<gpointer>(h); }
Handle from_data(gpointer p) { return reinterpret_cast<Handle>(p); }

WParam keys_of(guint state) {
  WParam keys = 0;
  if (state & GDK_BUTTON1_MASK) keys |= kLeftButtonDown;
  if (state & GDK_BUTTON3_MASK) keys |= kRightButtonDown;
  return keys;
}

GRef<GdkPixbuf> load_icon() {
  const tk::resources::File* f = tk::resources::find("icon/lumdera.png");
  if (!f || f->bytes.empty()) return nullptr;
  const GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  if (!gdk_pixbuf_loader_write(loader.get(), f->bytes.data(), f->bytes.size(), nullptr)) {
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return nullptr;
  }
  if (!gdk_pixbuf_loader_close(loader.get(), nullptr)) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return pixbuf ? add_ref(pixbuf) : nullptr;
}

// User-interface texts reach the backend as UTF-8; a broken sequence is shown replaced rather
// than handed to GTK, which would refuse the whole text.
std::string utf8_text(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  const GText valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

// Fills a surface of ours on the X server from a canvas of its size with one plain PutImage.
// Through cairo the pixels would go by its shared-memory upload pool, which it sizes at eight
// times the picture and keeps resident while any part of it is in use: megabytes held for good
// for the launcher's few paints. Anything but an unscaled 24-bit X drawable of the canvas's
// pixel layout is left to cairo (false).
bool put_canvas_on_x(cairo_surface_t* target, std::uint8_t* pixels, Size size, int stride) {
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

// Runs from the main loop (GLib's own signal watch), never inside the signal handler.
gboolean on_end_signal(gpointer) {
  platform().post_message(0, msg::kEndSession, 0, 0);
  return G_SOURCE_CONTINUE;
}

// Xlib ends the process once this returns; GDK's own handler would end it with status 1 and no
// word. Only async-signal-safe calls: the connection is gone and Xlib may be in any state.
int on_display_lost(Display*) {
  static const char text[] = "zentapa-lumdera: the connection to the display was lost; the program ends\n";
  (void)!write(STDERR_FILENO, text, sizeof text - 1);
  _exit(3);
}

}  // namespace

GtkBackend& platform() {
  // Never destroyed: nothing of GTK may be torn down after the program's own end.
  static GtkBackend* p = new GtkBackend;
  return *p;
}

GtkBackend::GtkBackend() = default;
GtkBackend::~GtkBackend() = default;

// --- process -------------------------------------------------------------------------------------

bool GtkBackend::initialise() {
  if (initialised_) return true;
  // Outlines, positions and frames are X11 features; elsewhere GDK's other backends still serve.
  gdk_set_allowed_backends("x11,*");
  g_set_prgname("zentapa-lumdera");
  g_set_application_name("Lumdera");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "zentapa-lumdera: no display: the window system cannot be reached (is DISPLAY set?)\n");
    return false;
  }
  have_display_ = true;
  initialised_ = true;
  // After gtk_init, which installs GDK's own handler.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(on_display_lost);
  // A logout, Ctrl+C or a hang-up ends the program as closing its windows would.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_end_signal, nullptr);
  lum_box_set_paint_hook(on_box_paint);
  icon_ = load_icon();
  return true;
}

void GtkBackend::shutdown() {
  if (!have_display_) return;
  kept_.drop();
  // Lets the engine's processes and the X server see the windows that went.
  for (int i = 0; i < kMaxIterationsPerPeek && g_main_context_pending(nullptr); ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
  if (GdkDisplay* d = gdk_display_get_default()) gdk_display_flush(d);
}

std::string GtkBackend::executable_path() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return to_cp936(std::string(buffer.data(), static_cast<std::size_t>(n)), Unmappable::kFourByteForm);
    }
    buffer.resize(buffer.size() * 2);
  }
}

void GtkBackend::set_current_directory(const std::string& folder) {
  const std::string path = from_cp936(folder, Unmappable::kFourByteForm);
  if (chdir(path.c_str()) != 0) std::perror("zentapa-lumdera: chdir");
}

void GtkBackend::message_box(const std::string& title, const std::string& text) {
  const std::string t = utf8_text(title), m = utf8_text(text);
  std::fprintf(stderr, "%s: %s\n", t.c_str(), m.c_str());
  std::fflush(stderr);
  if (!have_display_) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", m.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), t.c_str());
  if (icon_) gtk_window_set_icon(GTK_WINDOW(dialog), icon_.get());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void GtkBackend::exit_process(int code) {
  std::fflush(nullptr);
  if (have_display_) {
    if (GdkDisplay* d = gdk_display_get_default()) gdk_display_flush(d);
  }
  _exit(code & 0xFF);
}

// --- windows -------------------------------------------------------------------------------------

GtkBackend::Window* GtkBackend::find(Handle h) {
  auto it = windows_.find(h);
  return it == windows_.end() ? nullptr : &it->second;
}

GtkBackend::Window* GtkBackend::find_live(Handle h) { return ws_.is_dying(h) ? nullptr : find(h); }

Handle GtkBackend::handle_of(GtkWidget* widget) const {
  const Handle h = from_data(g_object_get_data(G_OBJECT(widget), kHandleKey));
  return windows_.count(h) ? h : 0;
}

namespace {

GdkRectangle gdk_rect(const Rect& r) { return GdkRectangle{r.left, r.top, r.width(), r.height()}; }

}  // namespace

Handle GtkBackend::create_window(const tk::native::WindowSpec& wanted) {
  if (!initialised_) return 0;
  const bool child = wanted.style == WindowStyle::kChild;
  Window* parent = child ? find(wanted.parent) : nullptr;
  if (child && (!parent || !parent->box)) return 0;
  Window w;
  w.handle = ws_.create(child ? wanted.parent : 0, wanted.proc);
  w.style = wanted.style;
  w.key = wanted.key;
  w.rect = wanted.rect;
  const Handle h = w.handle;

  if (child) {
    const GdkRectangle r = gdk_rect(wanted.rect);
    if (GtkWidget* kept = kept_.take_control(w.key, wanted.parent, h)) {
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
    Window& stored = windows_.emplace(h, std::move(w)).first->second;
    apply_cursor(stored);
    return h;
  }

  const bool framed = wanted.style == WindowStyle::kFramed;
  GtkWidget* kept_box = nullptr;
  GtkWidget* top = kept_.take_window(w.key, h, &kept_box);
  const bool reused = top != nullptr;
  if (reused) {
    w.box = kept_box;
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
  // Realised at once: the outline and the frame's size need the native window.
  if (!reused) gtk_widget_realize(top);
  read_frame_extents(stored, framed);
  place_top_level(stored, wanted.rect);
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

bool GtkBackend::keep_view(Handle component, WebKitWebView* view, WebKitUserContentManager* content,
                           const std::vector<std::string>& sites) {
  Window* comp = find(component);
  const Handle control_handle = ws_.parent(component);
  Window* control = find(control_handle);
  const Handle top_handle = control ? ws_.parent(control_handle) : 0;
  Window* top = find(top_handle);
  // Only a framed window on its way out, whose browser control is its own child.
  if (!view || !comp || !comp->box || !control || !control->box || !top || !top->top) return false;
  if (top->style != WindowStyle::kFramed || !ws_.is_dying(top_handle)) return false;
  if (gtk_widget_get_parent(GTK_WIDGET(view)) != comp->box || gtk_widget_get_parent(comp->box) != control->box ||
      gtk_widget_get_parent(control->box) != top->box) {
    return false;
  }
  const KeptWindow::Widgets widgets{top->top, top->box, control->box, comp->box};
  if (!kept_.offer(top->key, control->key, widgets, view, content, sites)) return false;
  comp->box = nullptr;  // the handle goes without its widget
  return true;
}

KeptWindow::View GtkBackend::take_kept_view(Handle component) { return kept_.take_view(component); }

Handle GtkBackend::create_internal_window(Handle parent, const Rect& rect, bool widgetless) {
  Window* p = find(parent);
  if (!p || (!widgetless && !p->box)) return 0;
  Window w;
  w.handle = ws_.create(parent, internal_proc);
  w.style = WindowStyle::kChild;
  w.rect = rect;
  w.visible = true;
  const Handle h = w.handle;
  if (!widgetless) {
    const GdkRectangle r = gdk_rect(rect);
    if (GtkWidget* kept = kept_.take_component(parent, h)) {
      w.box = kept;
      bind_box(w.box, h);
      lum_box_move(LUM_BOX(p->box), w.box, &r);
    } else {
      w.box = lum_box_new();
      bind_box(w.box, h);
      lum_box_put(LUM_BOX(p->box), w.box, &r);
    }
    gtk_widget_show(w.box);
  }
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
  // The entry goes first: signals that GTK emits while the widgets go find no window to reach.
  Window gone = std::move(it->second);
  windows_.erase(it);
  if (painting_.window == h) painting_.window = 0;
  shown_.erase(h);
  kept_.window_gone(h);
  if (root && gone.top && kept_.park(gone.top)) return;
  // A descendant's widget is inside the root's and goes with it.
  GtkWidget* widget = gone.top ? gone.top : gone.box;
  if (root && widget) gtk_widget_destroy(widget);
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

// --- geometry ------------------------------------------------------------------------------------

void GtkBackend::read_frame_extents(Window& w, bool wait) {
  GdkWindow* gw = w.top ? gtk_widget_get_window(w.top) : nullptr;
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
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
      w.extents = Extents{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                          static_cast<int>(v[3])};
      ok = true;
    }
    if (data) XFree(data);
    return ok;
  };
  if (read() || !wait) return;
  // Before its first appearance a window learns its frame only by asking the window manager.
  GdkScreen* screen = gdk_window_get_screen(gw);
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    return;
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
  while (!read() && g_get_monotonic_time() < deadline) g_usleep(500);
}

void GtkBackend::place_top_level(Window& w, const Rect& outer) {
  const Extents& e = w.extents;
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
  const Extents& e = w.extents;
  const Rect outer{w.origin.x - e.left, w.origin.y - e.top, w.origin.x + w.client.width + e.right,
                   w.origin.y + w.client.height + e.bottom};
  const bool moved = outer.left != w.rect.left || outer.top != w.rect.top;
  const bool resized = outer.width() != w.rect.width() || outer.height() != w.rect.height();
  w.rect = outer;
  if (!send) return;
  const Handle h = w.handle;
  const Size client = w.client;
  if (moved) send_message(h, msg::kMove, 0, tk::native::pack_point(w.origin.x, w.origin.y));
  Window* still = find(h);
  if (resized && still) {
    const WParam kind = still->minimized   ? tk::native::kSizeMinimized
                        : still->maximized ? tk::native::kSizeMaximized
                                           : tk::native::kSizeRestored;
    send_message(h, msg::kSize, kind, tk::native::pack_point(client.width, client.height));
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
    send_message(h, msg::kMove, 0, tk::native::pack_point(outer.left, outer.top));
  }
  if (outer.width() != before.width() || outer.height() != before.height()) {
    send_message(h, msg::kSize, tk::native::kSizeRestored, tk::native::pack_point(outer.width(), outer.height()));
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
  }
  kept_.window_shown(h);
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
  // GDK hands a top-level's drawn outline to the X server only with the first frame after it
  // appears; the window manager would show it unshaped until then. Set now, both are in force
  // before the window is first seen.
  GdkWindow* gw = gtk_widget_get_window(w->top);
  if (gw && GDK_IS_X11_WINDOW(gw)) {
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
  }
  gtk_widget_queue_draw(w->top);
}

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
  w->cursor = cursor;
  apply_cursor(*w);
}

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

Size GtkBackend::primary_screen_size() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  return Size{r.width, r.height};
}

std::uint32_t GtkBackend::system_colour(tk::native::SystemColour) { return 0xF0F0F0; }

// --- GTK signals ---------------------------------------------------------------------------------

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
  p.send_message(h, msg::kPaint, 0, 0);
  p.painting_ = std::move(outer);
}

void GtkBackend::deliver_mouse(Handle under, GdkEvent* event, std::uint32_t id, WParam keys) {
  const Handle target = ws_.capture() && find(ws_.capture()) ? ws_.capture() : under;
  Window* t = find(target);
  if (!t || !t->box) return;
  int x = 0, y = 0;
  double ex = 0, ey = 0;
  gdk_event_get_coords(event, &ex, &ey);
  if (target == under) {
    x = static_cast<int>(std::floor(ex));
    y = static_cast<int>(std::floor(ey));
  } else {
    // Relative to the window that holds the capture, wherever the pointer is.
    double rx = 0, ry = 0;
    gdk_event_get_root_coords(event, &rx, &ry);
    GdkWindow* gw = gtk_widget_get_window(t->box);
    int ox = 0, oy = 0;
    if (gw) gdk_window_get_origin(gw, &ox, &oy);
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
    p.deliver_mouse(h, reinterpret_cast<GdkEvent*>(event), msg::kLButtonDown, keys_of(event->state) | kLeftButtonDown);
  } else if (event->button == GDK_BUTTON_SECONDARY) {
    p.deliver_mouse(h, reinterpret_cast<GdkEvent*>(event), msg::kRButtonDown, keys_of(event->state) | kRightButtonDown);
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
    p.deliver_mouse(h, reinterpret_cast<GdkEvent*>(event), msg::kLButtonUp, keys);
  } else if (event->button == GDK_BUTTON_SECONDARY) {
    keys &= ~kRightButtonDown;
    p.deliver_mouse(h, reinterpret_cast<GdkEvent*>(event), msg::kRButtonUp, keys);
  } else {
    return FALSE;
  }
  return TRUE;
}

gboolean GtkBackend::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  GtkBackend& p = platform();
  const Handle h = from_data(data);
  if (!p.find(h) || event->window != gtk_widget_get_window(widget)) return FALSE;
  p.deliver_mouse(h, reinterpret_cast<GdkEvent*>(event), msg::kMouseMove, keys_of(event->state));
  return TRUE;
}

gboolean GtkBackend::on_leave(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
  GtkBackend& p = platform();
  const Handle h = from_data(data);
  if (!p.find(h) || event->window != gtk_widget_get_window(widget)) return FALSE;
  if (event->mode != GDK_CROSSING_NORMAL) return FALSE;
  p.send_message(h, msg::kMouseLeave, 0, 0);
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

gboolean GtkBackend::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  GtkBackend& p = platform();
  const Handle h = from_data(data);
  // The toolkit decides and destroys the window itself.
  if (p.find(h)) p.send_message(h, msg::kClose, 0, 0);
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
  p.send_message(h, msg::kSize, kind, tk::native::pack_point(w->client.width, w->client.height));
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

// --- messages and timers -------------------------------------------------------------------------

void GtkBackend::queue_changed() { g_main_context_wakeup(nullptr); }

bool GtkBackend::peek_message(tk::native::Message& out) {
  for (int i = 0; i < kMaxIterationsPerPeek && g_main_context_pending(nullptr); ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
  return ws_.peek(out);
}

void GtkBackend::wait_message() {
  while (!ws_.has_message()) g_main_context_iteration(nullptr, TRUE);
}

std::uint32_t GtkBackend::tick_count() { return static_cast<std::uint32_t>(g_get_monotonic_time() / 1000); }

gboolean GtkBackend::on_timer(gpointer data) {
  platform().ws_.timer_due(reinterpret_cast<std::uintptr_t>(data));
  return G_SOURCE_CONTINUE;
}

void GtkBackend::start_timer(std::uintptr_t id, std::uint32_t period_ms) {
  timer_sources_[id] = g_timeout_add(period_ms, on_timer, reinterpret_cast<gpointer>(id));
}

void GtkBackend::stop_timer(std::uintptr_t id) {
  auto it = timer_sources_.find(id);
  if (it == timer_sources_.end()) return;
  g_source_remove(it->second);
  timer_sources_.erase(it);
}

// --- shell ---------------------------------------------------------------------------------------

std::string GtkBackend::desktop_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  if (!folder || !*folder) return {};
  return to_cp936(folder, Unmappable::kFourByteForm);
}

bool GtkBackend::path_exists(const std::string& path) {
  if (path.empty()) return false;
  const std::string name = from_cp936(path, Unmappable::kFourByteForm);
  struct stat st {};
  return stat(name.c_str(), &st) == 0 || lstat(name.c_str(), &st) == 0;
}

bool GtkBackend::create_shortcut(const std::string& file, const std::string& target, const char* description,
                                 const char* arguments, const char* working_directory) {
  const std::string path = from_cp936(file, Unmappable::kFourByteForm);
  DesktopEntry e;
  std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const std::string ending = shortcut_extension();
  if (base.size() > ending.size() && base.compare(base.size() - ending.size(), ending.size(), ending) == 0) {
    base.resize(base.size() - ending.size());
  }
  e.name = base;
  e.target = from_cp936(target, Unmappable::kFourByteForm);
  if (description) e.comment = from_cp936(description, Unmappable::kFourByteForm);
  if (arguments) e.arguments = from_cp936(arguments, Unmappable::kFourByteForm);
  if (working_directory) e.working_directory = from_cp936(working_directory, Unmappable::kFourByteForm);
  return write_desktop_entry(path, desktop_entry_text(e));
}

void GtkBackend::open_address(const std::string& address) {
  const std::string uri = from_cp936(address, Unmappable::kPercentEncode);
  GRef<GAppLaunchContext> context;
  if (GdkDisplay* d = have_display_ ? gdk_display_get_default() : nullptr) {
    context.reset(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(d)));
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &error)) {
    const GErrorHolder held(error);
    std::fprintf(stderr, "zentapa-lumdera: cannot open %s: %s\n", uri.c_str(), error ? error->message : "no handler");
  }
}

}  // namespace gtkbe

namespace tk::native {
Backend& backend() { return gtkbe::platform(); }
}  // namespace tk::native
