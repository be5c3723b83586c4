// The GTK 3 + WebKitGTK platform, in two halves.
//
// The window half, GtkBackend below, is what the toolkit talks to (platform/native.h): the shared
// Win32-style window system (platform/winsys) over GTK widgets, its message queue fed from the
// GLib main context, the process and the shell. One concern a file:
//   backend.cpp      the process: start, the end signals, the display's loss, the main loop
//   windows.cpp      top-level and child windows, geometry, show states, the frame's extents,
//                    and the windows that claim the kept game window
//   kept_windows.cpp the windows lent to the kept game window and made ahead for it
//   painting.cpp     canvases while GTK draws, and what windows show kept on the X server
//   input.cpp        pointer messages, capture, cursors, the move started by a press
//   x11.cpp          what only the X server itself does (x11.h)
//   shell.cpp        the desktop folder, files, the desktop entry, the web handler
//
// The engine half, Engine (engine.h), is everything of WebKit's: the engine's context, the
// browser component, downloads, the watch over the engine's processes, and the closed game
// window kept for the next one. The window half owns it and hands it create_browser; the engine
// half asks of the window half only what WindowsForEngine (engine.h) lists. Between them the
// kept window passes twice: a closing window is lent to it (or, before the first game window, one
// is made ahead for it), and the next top-level window built under the same key claims it, once,
// as that window is made.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/engine.h"
#include "platform/gtk/holders.h"
#include "platform/gtk/kept_window.h"
#include "platform/gtk/lum_box.h"
#include "platform/gtk/x11.h"
#include "platform/native.h"
#include "platform/winsys/emulated_backend.h"

namespace tk::gtk {

using namespace tk::native::names;

inline GdkRectangle gdk_rect(const Rect& r) { return GdkRectangle{r.left, r.top, r.width(), r.height()}; }

class GtkBackend final : public tk::winsys::EmulatedBackend, private WindowsForEngine {
 public:
  GtkBackend();
  ~GtkBackend() override;

  // --- Backend ---------------------------------------------------------------------------
  // The end signals need no answer before the process may end: posting the request
  // (on_end_signal) is enough, and the toolkit's handler is not kept.
  void set_session_end_handler(tk::native::SessionEndHandler) override {}
  tk::Result<void> initialise() override;
  void shutdown() override;
  std::string executable_path() override;
  char path_separator() const override { return '/'; }
  void set_current_directory(const std::string& folder) override;
  void message_box(const std::string& title, const std::string& text) override;
  [[noreturn]] void exit_process(int code) override;

  tk::Result<Handle> create_window(const tk::native::WindowSpec& spec) override;
  // The first framed one is the window the engine half has made ahead (build_window_ahead).
  void may_build_later(const tk::native::WindowSpec& window, const tk::native::WindowSpec& browser) override;
  // The emulation's, for the engine half too.
  void destroy_window(Handle window) override { EmulatedBackend::destroy_window(window); }
  bool is_window(Handle window) override { return EmulatedBackend::is_window(window); }
  Rect window_rect(Handle window) override;
  Size client_size(Handle window) override;
  void move_window(Handle window, const Rect& outer) override;
  void show_window(Handle window, tk::native::Show how) override;
  void activate(Handle window) override;
  bool is_visible(Handle window) override;
  bool is_minimized(Handle window) override;
  bool is_maximized(Handle window) override;
  void set_window_region(Handle window, const Rect* rects, std::size_t count) override;
  void set_cursor(Handle window, tk::native::Cursor cursor) override;
  void begin_move_drag(Handle top_level) override;
  void invalidate(Handle window) override;
  tk::native::Canvas begin_paint(Handle window) override;
  void end_paint(Handle window, tk::native::Canvas& canvas) override;
  void paint_colour(Handle window, std::uint32_t colour) override;
  Size primary_screen_size() override;
  std::uint32_t system_colour(tk::native::SystemColour which) override;

  bool peek_message(tk::native::Message& out) override;
  void wait_message() override;
  std::uint32_t tick_count() override;

  // The engine half's.
  tk::Result<std::unique_ptr<tk::native::BrowserComponent>> create_browser(Handle browser_window,
                                                                           tk::native::BrowserSink& sink) override {
    if (!initialised_) return tk::Failure{0, "gtk: the backend was not initialised"};
    return engine_.create_browser(browser_window, sink);
  }

  std::string desktop_folder() override;
  bool path_exists(const std::string& path) override;
  std::string shortcut_extension() const override { return ".desktop"; }
  bool create_shortcut(const std::string& file, const std::string& target, const char* description,
                       const char* arguments, const char* working_directory) override;
  void open_address(std::string_view address) override;

  // The container widget of a window, which other widgets can be put into.
  GtkWidget* container_of(Handle window);
  // For the backend's own tests.
  Engine& engine() { return engine_; }

 private:
  // The native part of a window; handles, nesting and procedures are the emulation's.
  struct Window {
    Handle handle = 0;
    tk::native::WindowStyle style = tk::native::WindowStyle::kChild;
    std::string key;           // the build request's
    GtkWidget* top = nullptr;  // the GtkWindow of a top-level window
    GtkWidget* box = nullptr;  // its client area, or the child window itself; null when widgetless
    Rect rect;                 // child: in the parent's client area; top level: outer, last known
    Size client;               // top level: the client size, last known
    Extents extents;           // top level: the window manager's frame around the client area
    Point origin;              // top level: the client area's screen position, last known
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool shown_once = false;
    tk::native::Cursor cursor = tk::native::Cursor::kArrow;
    // Top level: what its children have yet to take of the kept window it claimed, until it is
    // first shown.
    KeptWindow::Claim claim;
    // Top level: its widgets are the kept window's (lend_closing_window); parked when it goes.
    bool lent = false;
  };
  // A window being drawn. Its canvas exists only for that: a canvas kept between paints is one
  // more window-sized copy of pixels that the window system already shows.
  struct Painting {
    Handle window = 0;
    cairo_t* cr = nullptr;
    MappedBytes pixels;    // the canvas's pixels, unmapped after the surface over them
    CairoSurface surface;  // declared after the pixels, so it goes first
    Size size;
  };

  // --- WindowsForEngine (engine.h) -----------------------------------------------------------
  Handle create_component_window(Handle browser_window, const Rect& rect, KeptWindow::View& kept) override;
  Handle create_internal_window(Handle parent, const Rect& rect) override;
  void place_child_widget(Handle window, GtkWidget* child, const Rect& rect) override;
  bool reaches_default(Handle window, std::uint32_t id, WParam w, LParam l) override;
  std::optional<KeptWindow::Closing> lend_closing_window(Handle component, GtkWidget* content) override;
  std::optional<KeptWindow::Closing> build_window_ahead(Size& component) override;

  // --- WindowSystem::Host -------------------------------------------------------------------
  void window_gone(Handle window, bool root) override;
  void start_timer(std::uintptr_t id, std::uint32_t period_ms) override;
  void stop_timer(std::uintptr_t id) override;
  void queue_changed() override;

  Window* find(Handle h);
  // A window whose kDestroy has not been sent yet: native news about the others is not told.
  Window* find_live(Handle h);
  Handle handle_of(GtkWidget* widget) const;
  void apply_cursor(Window& w);
  Point client_origin_on_screen(const Window& w);
  void note_top_level_geometry(Window& w, bool send);
  void read_frame_extents(Window& w, bool wait);
  void place_top_level(Window& w, const Rect& outer);
  void deliver_mouse(Handle under, GdkEvent* event, std::uint32_t id, WParam keys);

  // GTK signal handlers.
  static void on_box_paint(LumBox* box, cairo_t* cr);
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data);
  static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer data);
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data);
  static gboolean on_leave(GtkWidget* widget, GdkEventCrossing* event, gpointer data);
  static gboolean on_grab_broken(GtkWidget* widget, GdkEventGrabBroken* event, gpointer data);
  static void on_box_realize(GtkWidget* widget, gpointer data);
  static void on_accessible_press(LumBox* box, gpointer data);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data);
  static gboolean on_property(GtkWidget* widget, GdkEventProperty* event, gpointer data);
  static gboolean on_timer(gpointer data);
  static LResult internal_proc(Handle h, std::uint32_t id, WParam w, LParam l);

  // Our handlers on a box, reaching window `h`.
  void bind_box(GtkWidget* box, Handle h);
  // Takes every handler of ours off a widget that is no window's any more.
  static void unbind(GtkWidget* widget);

  bool initialised_ = false;
  bool have_display_ = false;
  std::map<Handle, Window> windows_;
  // The framed window with a browser control the toolkit told of ahead (may_build_later).
  struct Ahead {
    tk::native::WindowSpec window, browser;
  };
  std::optional<Ahead> ahead_;
  Painting painting_;
  // What each window that paints a canvas shows, kept on the X server: GTK repaints the boxes
  // under a web view with each of the view's frames, and the window system asks for what any
  // exposure uncovers, while what a box shows changes only when it is invalidated or resized.
  // Those repaints are copies on the server, with no canvas and nothing handed over again.
  struct Shown {
    CairoSurface surface;
    Size size;
  };
  std::map<Handle, Shown> shown_;
  std::map<std::uintptr_t, guint> timer_sources_;  // the GLib source of each running timer
  Handle reached_ = 0;  // the last window whose message reached internal_proc
  GRef<GdkPixbuf> icon_;
  Engine engine_{*this};
};

GtkBackend& platform();

}  // namespace tk::gtk
