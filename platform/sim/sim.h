// The in-memory platform: a deterministic desktop for tests. Over the shared window-system
// emulation (platform/winsys: handles, nesting, procedures, capture, the queue and timers) it
// keeps outer and client rectangles, visibility, minimised and maximised state, outlines, a clock
// the test advances for the timers, mouse input hit-tested through outlines and clipping, a
// scripted browser component, and an in-memory file system for the shell operations. Tests drive
// it through tk::sim::platform(). The desktop is in sim.cpp, input.cpp and screen.cpp, the shell and
// file system in shell.cpp, the scripted browser in browser.cpp.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/winsys/browser_nesting.h"
#include "platform/winsys/emulated_backend.h"

namespace tk::sim {

using namespace tk::native::names;

// Frame of a framed top-level window: borders left, right and bottom, and the title bar above.
inline constexpr int kBorder = 8;
inline constexpr int kCaption = 23;
inline constexpr int kTaskbarHeight = 40;
inline constexpr Size kIconicSize{160, 28};
inline constexpr std::uint32_t kDesktopColour = 0x008080;
inline constexpr std::uint32_t kFrameColour = 0x404040;
inline constexpr std::uint32_t kPageColour = 0x2050A0;
inline constexpr std::uint32_t kBlankComponentColour = 0x808080;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// What one browser component shows and what reached the page.
struct Page {
  int right_presses = 0;
  int right_releases = 0;
  int menus_opened = 0;
};

struct Shortcut {
  std::string target;
  int show_command = 0;
  std::optional<std::string> description, arguments, working_directory;
};

class Browser;

class SimBackend final : public tk::winsys::EmulatedBackend {
 public:
  SimBackend();
  ~SimBackend() override;

  // Back to a fresh desktop: no windows, no timers, default screen and file system.
  void reset();

  // --- the desktop ------------------------------------------------------------------------
  void set_screen(Size size) { screen_ = size; }
  Rect work_area() const { return Rect{0, 0, screen_.width, screen_.height - kTaskbarHeight}; }
  // A window of another program, for input that falls through ours.
  Handle create_foreign_window(const Rect& outer);
  int presses_received_by(Handle foreign) const;
  int presses_on_desktop() const { return desktop_presses_; }
  Image screenshot();
  Handle active_window() const { return active_; }
  // Top-level windows in z-order, front first, of every kind.
  std::vector<Handle> top_levels() const { return z_order_; }
  Rect client_rect_on_screen(Handle window);
  Point client_origin_on_screen(Handle window);
  std::string title(Handle window);
  std::string key(Handle window);  // the build request's key
  std::string accessible_name(Handle window);  // the build request's
  tk::native::Cursor cursor(Handle window);
  const std::vector<Rect>* region(Handle window);
  std::vector<Handle> children(Handle parent);
  // The deepest window under a screen point, or 0 when none of ours is there.
  Handle window_at(Point screen);

  // --- input, as a user gives it; each is delivered at once -------------------------------
  void move_mouse(Point screen);
  void press(Point screen);
  void release(Point screen);
  void click(Point screen) {
    press(screen);
    release(screen);
  }
  // Press, release, then the context-menu message, to the window under the point.
  void right_click(Point screen);
  void drag(Point from, Point to) {
    press(from);
    move_mouse(to);
    release(to);
  }
  // Window-manager actions on a top-level window.
  void user_close(Handle window);
  void user_minimize(Handle window);
  void user_maximize(Handle window);
  void user_restore(Handle window);
  void user_resize(Handle window, const Rect& outer);
  // The session ends as on a platform that may end the process once it has told the program
  // (Win32's WM_ENDSESSION): the end request is posted and the toolkit's handler called, which
  // carries it out before this returns when told while the message loop waits (from a step).
  // Returns the handler's answer: true when the end has been carried out.
  bool end_session();
  // The next time the default procedure gets message `id`, it runs `f` before it returns, as a
  // modal loop of the platform's (the system menu, a move) runs what the user does meanwhile.
  void inside_default_procedure(std::uint32_t id, std::function<void()> f) {
    modal_message_ = id;
    modal_loop_ = std::move(f);
  }

  // --- the message loop's idle time and the clock ------------------------------------------
  // Steps run one at a time whenever the message loop has nothing to do, like a user acting.
  void then(std::function<void()> step) { steps_.push_back(std::move(step)); }
  // Called when the loop waits with nothing scripted; the default reports and quits with 99.
  void on_stall(std::function<void()> f) { on_stall_ = std::move(f); }
  // Dispatches queued messages until the queue is empty (outside the toolkit's loop).
  void pump();
  // Moves the clock on; every due timer gets one timer message, as Win32 coalesces them.
  void advance(std::uint32_t ms);
  std::uint32_t now() const { return now_; }
  std::size_t running_timers() const { return ws_.running_timers(); }
  bool timer_running(std::uintptr_t id) const { return ws_.timer_running(id); }
  std::size_t queued_messages() const { return ws_.posted_count(); }
  bool quit_posted() const { return quit_posted_; }

  // --- failures to inject --------------------------------------------------------------------
  // The next window the toolkit builds for that role fails.
  void fail_next_window(tk::native::WindowRole role) { fail_roles_.insert(role); }
  void fail_browser_component() { fail_browser_ = true; }
  // The next initialise fails.
  void fail_initialise() { fail_initialise_ = true; }

  // --- browsers --------------------------------------------------------------------------------
  // The component inside a browser window (the toolkit's get-window-handle result).
  Browser* browser(Handle browser_window);
  // When on (the default), a navigation that proceeds is committed when the loop next
  // dispatches, and then reports document-complete. Off, it waits unanswered until the test
  // answers it (Browser::finish_load, fail_load) or the toolkit's bound stops it (Browser::stops).
  void set_auto_load(bool on) { auto_load_ = on; }
  // When on, the component asks about a navigation that navigate() starts only when the loop next
  // dispatches, as an engine does that decides in a process of its own (WebKitGTK); off (the
  // default), inside the call, as the Windows component does.
  void set_late_decisions(bool on) { late_decisions_ = on; }
  // While the platform is unreachable, every load that would commit fails at top level instead,
  // for that reason.
  void set_unreachable(bool on, tk::native::LoadFailure why = tk::native::LoadFailure::kRefused) {
    unreachable_ = on;
    unreachable_why_ = why;
  }

  // --- shell and process -------------------------------------------------------------------
  struct Node {
    bool folder = false;
    bool read_only = false;
    std::string bytes;
  };
  std::map<std::string, Node>& files() { return files_; }
  void add_folder(const std::string& path, bool read_only = false);
  void add_file(const std::string& path, const std::string& bytes);
  const Node* node(const std::string& path) const;
  std::optional<Shortcut> shortcut(const std::string& path) const;
  // The path of the file or folder a path names, as files() keys it: separators one at a time,
  // none at the end but a drive's root.
  std::string normalise(const std::string& path) const;
  void set_desktop(const std::string& folder) { desktop_ = folder; }
  void set_executable(const std::string& path) { executable_ = path; }
  const std::vector<std::string>& opened_addresses() const { return opened_; }
  const std::vector<std::string>& message_boxes() const { return message_boxes_; }
  const std::string& current_directory() const { return current_directory_; }
  // Notable platform calls in order ("initialise", "shutdown", "destroyed <title>", ...); tests
  // add their own entries to compare orders.
  std::vector<std::string>& log() { return log_; }
  int create_shortcut_calls() const { return create_shortcut_calls_; }

  // --- Backend ---------------------------------------------------------------------------------
  void set_session_end_handler(tk::native::SessionEndHandler handler) override { session_end_handler_ = handler; }
  tk::Result<void> initialise() override;
  void shutdown() override;
  std::string executable_path() override { return executable_; }
  char path_separator() const override { return '\\'; }
  void set_current_directory(const std::string& folder) override { current_directory_ = folder; }
  void message_box(const std::string& title, const std::string& text) override;
  [[noreturn]] void exit_process(int code) override;
  LResult default_window_proc(Handle window, std::uint32_t id, WParam w, LParam l) override;
  tk::Result<Handle> create_window(const tk::native::WindowSpec& spec) override;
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
  void end_paint(Handle window, tk::native::Canvas& canvas) override {}
  void paint_colour(Handle window, std::uint32_t colour) override;
  // Client-area paints of a window through begin_paint and through paint_colour.
  int canvas_paints(Handle window);
  int colour_paints(Handle window);
  Size primary_screen_size() override { return screen_; }
  std::uint32_t system_colour(tk::native::SystemColour) override { return 0xF0F0F0; }
  void post_quit(int exit_code) override;
  bool peek_message(tk::native::Message& out) override;
  void wait_message() override;
  std::uint32_t tick_count() override { return now_; }
  tk::Result<std::unique_ptr<tk::native::BrowserComponent>> create_browser(Handle browser_window,
                                                                           tk::native::BrowserSink& sink) override;
  std::string desktop_folder() override { return desktop_; }
  bool path_exists(const std::string& path) override { return node(path) != nullptr; }
  std::string shortcut_extension() const override { return ".lnk"; }
  bool create_shortcut(const std::string& file, const std::string& target, const char* description,
                       const char* arguments, const char* working_directory) override;
  void open_address(std::string_view address) override { opened_.emplace_back(address); }

  // Used by the browser component.
  // A window of the component's own, shown, with the platform's procedure.
  Handle create_internal_window(Handle parent, const Rect& rect);
  void forget_browser(Browser* b);
  // Posted to a component window: its pending navigation is committed.
  static constexpr std::uint32_t kCommitLoad = 0x8001;
  // Posted to a component window: the next navigation of navigate() is asked about.
  static constexpr std::uint32_t kDecide = 0x8002;

 private:
  // The native part of a window; handles, nesting and procedures are the emulation's.
  struct Window {
    Handle handle = 0;
    tk::native::WindowStyle style = tk::native::WindowStyle::kChild;
    std::string title, key, accessible_name;
    Rect normal;  // outer; screen for top level, parent client for children
    bool visible = false, minimized = false, maximized = false, foreign = false;
    std::optional<std::vector<Rect>> region;
    tk::native::Cursor cursor = tk::native::Cursor::kArrow;
    int presses = 0;
    std::vector<std::uint32_t> canvas;
    int canvas_paints = 0, colour_paints = 0;
  };
  struct Timer {
    std::uint32_t period = 0;
    std::uint32_t due = 0;
  };

  // --- WindowSystem::Host -------------------------------------------------------------------
  void window_gone(Handle window, bool root) override;
  void start_timer(std::uintptr_t id, std::uint32_t period_ms) override;
  void stop_timer(std::uintptr_t id) override;

  Window* find(Handle h);
  Handle make_window(const tk::native::WindowSpec& spec);
  Rect current_rect(const Window& w) const;
  Rect client_in_outer(const Window& w) const;  // client area in outer-rectangle coordinates
  void set_state(Window& w, bool minimized, bool maximized, Rect normal);
  void notify_geometry(Handle h, const Rect& before, bool was_min, bool was_max);
  void activate_next(Handle leaving);
  void raise_to_front(Handle h);
  void deliver_mouse(std::uint32_t id, Point screen);
  bool hits(const Window& w, Point screen);
  Handle deepest_child(Handle parent, Point screen);
  void render(Handle h, Image& img, Rect clip_on_screen);
  std::string parent_folder(const std::string& normalised) const;
  static tk::native::LResult TK_CALLBACK internal_proc(Handle h, std::uint32_t id, tk::native::WParam w, tk::native::LParam l);

  std::map<Handle, Window> windows_;
  std::vector<Handle> z_order_;
  Handle active_ = 0;
  Handle hover_ = 0;
  Handle moving_ = 0;
  Point move_anchor_;
  bool left_down_ = false;
  Size screen_{1920, 1080};
  int desktop_presses_ = 0;
  bool quit_posted_ = false;
  std::deque<std::function<void()>> steps_;
  tk::native::SessionEndHandler session_end_handler_ = nullptr;
  std::function<void()> on_stall_;
  std::uint32_t modal_message_ = 0;
  std::function<void()> modal_loop_;
  std::map<std::uintptr_t, Timer> timers_;  // the clock's side of the running timers
  std::uint32_t now_ = 0;
  std::set<tk::native::WindowRole> fail_roles_;
  bool fail_browser_ = false;
  bool fail_initialise_ = false;
  bool auto_load_ = true;
  bool late_decisions_ = false;
  bool unreachable_ = false;
  tk::native::LoadFailure unreachable_why_ = tk::native::LoadFailure::kRefused;
  std::vector<Browser*> browsers_;
  std::map<std::string, Node> files_;
  std::map<std::string, Shortcut> shortcuts_;
  std::string desktop_, executable_, current_directory_;
  std::vector<std::string> opened_, message_boxes_, log_;
  int create_shortcut_calls_ = 0;
  friend class Browser;
};

// The scripted browser component: a component window, and while a document is shown a
// document view window and a document window below it.
class Browser final : public tk::native::BrowserComponent {
 public:
  Browser(SimBackend& p, Handle browser_window, tk::native::BrowserSink& sink);
  ~Browser() override;

  // --- what the page does (a test drives these) ---------------------------------------
  // The page starts a navigation of the top-level document or of a frame. Returns whether the
  // navigation went ahead; a top-level one is committed (document windows replaced) and
  // reported complete at once.
  bool page_navigates(const std::string& address, bool in_frame = false);
  // The page asks for a new window on that address (window.open, a link into a new window).
  void page_asks_for_window(const std::string& address);
  // The same on the player's click number `click` in the page (a link into a new window, or a
  // click handler that opens one).
  void player_clicks_for_window(const std::string& address, std::uint64_t click);
  // A pending navigation (from navigate()) is committed and reported complete; while the
  // platform is unreachable it fails instead.
  void finish_load();
  // The pending navigation fails at top level for that reason: the engine's error page commits
  // (new document windows, the failed address as the location) and the failure is reported, no
  // completion.
  void fail_load(tk::native::LoadFailure why = tk::native::LoadFailure::kRefused);
  // The engine process behind the component dies: its document and a pending load go with it,
  // and it says so.
  void engine_dies();
  // Shown by show_page_lost() until the next navigation or document; the player's press on its
  // button asks to try again.
  bool page_lost_shown() const { return page_lost_shown_; }
  void player_tries_again() { sink_.try_again(); }
  // The component's page of a failed load (show_load_failed) as it was last asked for, while it is
  // shown: until a document commits or the engine ends. Every ask is kept, in order.
  bool failure_page_shown() const { return failure_page_shown_; }
  const std::vector<tk::native::LoadFailedPage>& failure_pages() const { return failure_pages_; }
  void player_goes_back_to_start() { sink_.back_to_start(); }
  bool load_pending() const { return pending_.has_value(); }
  // The loads the toolkit stopped (BrowserComponent::stop) for want of an answer. A stopped load
  // is given up: answering it afterwards (finish_load, fail_load) does nothing.
  int stops() const { return stops_; }
  // The document's windows go (the component shows nothing) or are made anew.
  void destroy_document_windows() { windows_.destroy_documents(); }
  void replace_document_windows() { windows_.replace_documents(); }
  Handle document_view_window() const { return windows_.view(); }
  Handle document_window() const { return windows_.document(); }
  Handle browser_window() const { return browser_window_; }
  const Page& page() const { return page_; }
  int text_zoom() const { return zoom_; }
  bool offline() const { return offline_; }
  bool silent() const { return silent_; }
  bool full_screen() const { return full_screen_; }
  const std::vector<std::string>& navigations_started() const { return started_; }

  // --- BrowserComponent -------------------------------------------------------------------
  Handle component_window() const override { return windows_.component(); }
  void navigate(const std::string& address) override;
  std::string location_url() const override { return location_; }
  void set_text_zoom(int level) override { zoom_ = level; }
  void set_offline(bool offline) override { offline_ = offline; }
  void set_silent(bool silent) override { silent_ = silent; }
  void set_full_screen(bool allowed) override { full_screen_ = allowed; }
  void resize(Size client) override;
  void stop() override;
  void show_page_lost() override { page_lost_shown_ = true; }
  void show_load_failed(const tk::native::LoadFailedPage& page) override {
    failure_page_shown_ = true;
    failure_pages_.push_back(page);
  }

  // The component's own procedure for the document window.
  void document_message(std::uint32_t id);
  void commit(const std::string& address);
  // The engine asks about the oldest navigation of navigate() not asked about yet.
  void decide_next();

 private:
  void decide(const std::string& address);

  SimBackend& p_;
  Handle browser_window_;
  tk::native::BrowserSink& sink_;
  tk::winsys::BrowserNesting<SimBackend> windows_;
  std::string location_;
  std::optional<std::string> pending_;
  std::deque<std::string> undecided_;  // navigations of navigate() to ask about, oldest first
  int zoom_ = -1;
  bool offline_ = false, silent_ = false, full_screen_ = false;
  bool page_lost_shown_ = false;
  bool failure_page_shown_ = false;
  std::vector<tk::native::LoadFailedPage> failure_pages_;
  int stops_ = 0;
  Page page_;
  std::vector<std::string> started_;
  // A sink's handler may close the window the component is in, which destroys it.
  Liveness alive_;
};

SimBackend& platform();

}  // namespace tk::sim
