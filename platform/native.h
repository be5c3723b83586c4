// The narrow interface between the portable toolkit and one native platform.
//
// Win32 is the model: windows are handles nested parent/child, each with a window
// procedure that can be replaced and called on; messages are sent synchronously or
// posted to the UI thread's queue; thread timers carry their own procedure; a window
// outline is a list of rectangles; a window's rectangle is its outer one, frame and
// title included, while painting and mouse coordinates are client-relative.
//
// Texts crossing this interface have one encoding each:
// - What the user is shown as written (window titles, the message box's title and text) is UTF-8,
//   as the window descriptions it comes from are.
// - Addresses to and from the browser component, and the address the shell opens, are the
//   program's own texts, code page 936.
// - Paths and file names (the executable's path, the desktop folder, the current directory, what
//   the existence test and the shell link take, the shell link's texts) are code page 936 too, on
//   every platform and whatever a Windows machine's ANSI code page is. A path may hold characters
//   that code page cannot; they reach the program as "?", and the win32 backend, which speaks to
//   the system in UTF-16 only, keeps the path behind each text it gave, so that the paths the
//   program forms from those texts name the same files (platform/win32/paths.h).
//   path_lead_byte says which bytes start a double-byte character.
// A backend converts only between these and what its platform speaks (the win32 one widens UTF-8
// and code page 936 to UTF-16 for its wide calls) and guesses at nothing.
//
// Exactly one backend (sim, gtk or win32) is linked into a build and answers
// tk::native::backend(). The program never includes this header: only the toolkit, the backends
// and their tests do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/handles.h"
#include "toolkit/messages.h"
#include "toolkit/result.h"
#include "toolkit/text.h"

namespace tk::native {

using tk::Handle;
using tk::LParam;
using tk::LResult;
using tk::TimerProc;
using tk::WindowProc;
using tk::WParam;

// Message numbers are Win32's own, under one name for the program, the toolkit and the backends:
// tk::wm (toolkit/messages.h).

// wParam of kSize, as Win32's SIZE_* values.
inline constexpr WParam kSizeRestored = 0;
inline constexpr WParam kSizeMinimized = 1;
inline constexpr WParam kSizeMaximized = 2;

// Mouse messages carry client coordinates packed as Win32 does (MAKELPARAM).
inline LParam pack_point(int x, int y) {
  return static_cast<LParam>(static_cast<std::uint16_t>(static_cast<std::int16_t>(x)) |
                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(y))) << 16));
}
inline int point_x(LParam l) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(l) & 0xFFFF); }
inline int point_y(LParam l) { return static_cast<std::int16_t>((static_cast<std::uint32_t>(l) >> 16) & 0xFFFF); }

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Message {
  Handle window = 0;
  std::uint32_t id = 0;
  WParam wparam = 0;
  LParam lparam = 0;
};

enum class WindowStyle {
  kPopup,      // top level, no frame, no title bar, no system boxes, not resizable
  kFramed,     // top level, resizable frame, title bar with system menu and the three boxes
  kChild,      // child window inside its parent's client area, clipped by it
};

enum class Cursor { kArrow, kHand };

enum class Show {
  kHide,
  kShow,       // current size and state, activated
  kNormal,     // restored to the normal placement, activated
  kRestore,    // out of minimised to the state before it (normal or maximised), activated
  kMinimize,   // iconified; the next top-level window is activated
  kMaximize,   // fills the work area, activated
};

// What the toolkit builds a window for: a backend may give each its own kind of native window.
enum class WindowRole {
  kWindow,         // a window of the program's, or a child that is no control
  kPictureButton,
  kShapeBox,
  kWebBrowser,     // a web-browser control's browser window, which holds the component
};

struct WindowSpec {
  WindowStyle style = WindowStyle::kChild;
  Handle parent = 0;              // children only
  std::string title;              // UTF-8
  Rect rect;                      // outer; screen for top level, parent's client area for children
  bool taskbar = true;            // top level: has a task-bar button of its own
  bool application_icon = true;   // top level: uses the executable's application icon
  WindowProc proc = nullptr;
  WindowRole role = WindowRole::kWindow;
  // Which window of which description this is: the window's name, and "window/control" for a
  // control, nested ones too. What the toolkit promises of keys, and a backend may rest on (the
  // gtk backend's kept game window does, platform/gtk/kept_window.h):
  // - every window built from the same description is made under the same keys in the same
  //   order: the top-level window first, then its controls in the description's order, each
  //   after its parent;
  // - no two windows of one build share a key (a description's control names differ);
  // - a web-browser control's component (create_browser) is made in it as it is built, before
  //   its window is first shown.
  // So a backend tells the next window of a kind, and each of its parts, by key rather than by
  // the order it is built in. The backend contract checks the keys and the order
  // (platform/tests/backend_contract.h).
  std::string key;
  // A picture button's name for assistive technology (UTF-8); empty for every other window. It is
  // no window text: nothing of the program's reads it back.
  std::string accessible_name;
};

// A 32-bit pixel area the toolkit paints into; pixels are 0x00RRGGBB.
struct Canvas {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // in pixels
  Rect dirty;      // the client-area part being repainted; painting outside it is allowed and may be lost
};

// Who asked for a new window. A page may ask whenever it likes; the player's own click in it
// (on Win32 the NewWindow3 flags of a user-initiated window, on WebKitGTK the navigation
// action's user-gesture flag on a real press in the view) opens a window once.
struct NewWindowAsk {
  enum class By { kPage, kPlayersClick };
  By by = By::kPage;
  // The platform's number of that click, unique in the process and the same for every window one
  // click asks for (the second press of a double click is the same click); 0 for the page's own.
  std::uint64_t click = 0;
};

// Why a top-level document could not be had, as far as the platform tells. The network's kinds
// are what a player can be told in plain words; kOther is any other failure, which the platform
// shows as its engine does.
enum class LoadFailure {
  kOther,
  kRefused,       // the server's machine answered that nothing takes the connection
  kUnreachable,   // no way to the server: the network or the host is down
  kNameNotFound,  // the server's name gives no address
  kTimedOut,      // no answer in time
  kTls,           // no secure connection could be made
};

// What the component's page of its own says of a failed top-level load
// (BrowserComponent::show_load_failed).
struct LoadFailedPage {
  LoadFailure why = LoadFailure::kOther;
  std::string address;           // the page that failed
  std::uint32_t next_try_ms = 0;  // the toolkit tries it again this long after the call
  // The control's start address, which the page offers to go back to (BrowserSink::back_to_start);
  // empty when the control has none, and then no such offer.
  std::string start_address;
};

// What the toolkit's web-browser control hears from the platform's browser component.
class BrowserSink {
 public:
  // Before each navigation, of the top-level document or of a frame; answering false cancels
  // that navigation only. A navigation that BrowserComponent::navigate starts is asked about as any
  // other, when the engine asks: inside the call (Win32, sim) or later, from the loop (WebKitGTK).
  virtual bool about_to_navigate(const std::string& address) = 0;
  // After a document (a frame's or the top-level one) has finished loading. An error page the
  // engine shows in place of a failed document is not reported.
  virtual void document_complete(const std::string& address) = 0;
  // The engine behind the component ended abnormally (it crashed, was killed or ran out of
  // memory), not through the component's own teardown. The component stays usable: its next
  // navigation brings a new engine up.
  virtual void engine_ended() = 0;
  // A top-level load at that address was let through and now waits for the server's answer,
  // whether the page, the program or the toolkit's own retry started it; it supersedes any load
  // reported before. The toolkit bounds that wait (BrowserComponent::stop). (Win32: a top-level
  // BeforeNavigate2 let through, or our Navigate when the object raised none inside it; WebKitGTK:
  // the main frame's load started.)
  virtual void top_level_load_started(const std::string& address) { (void)address; }
  // The load last reported started waits no longer without having failed: its document
  // committed, or it ended with no document to show (its answer went to a download, an HTTP
  // error page, a stop of the page's own). A failure is reported as top_level_load_failed instead.
  virtual void top_level_load_committed() {}
  // The top-level document at that address could not be had (refused, unreachable, ...), for that
  // reason. A navigation that was cancelled, that policy stopped or that BrowserComponent::stop
  // ended is not reported, nor an HTTP error answer, which is a page of the server's. (Win32:
  // NavigateError on the top-level document without an HTTP status.) The sink may ask the
  // component from inside to show its page of the failure (BrowserComponent::show_load_failed).
  virtual void top_level_load_failed(const std::string& address, LoadFailure why) = 0;
  // A page (the top-level document or a frame, on its own or on a click inside it) asks for a new
  // window on that address. The platform opens no window for it; the toolkit decides whether the
  // desktop's web browser gets the address. A sink that takes no such requests leaves them be.
  // Without `ask`, the page asked by itself.
  virtual void new_window_requested(const std::string& address, NewWindowAsk ask = {}) {
    (void)address;
    (void)ask;
  }
  // The player asked, on a page of the component's own (BrowserComponent::show_page_lost,
  // show_load_failed), to have the page tried again now.
  virtual void try_again() {}
  // The player asked, on the component's page of a failed load, for the control's start address.
  virtual void back_to_start() {}

 protected:
  ~BrowserSink() = default;
};

// The platform's browser component inside a browser window. It owns the component window (the
// browser window's only child) and, while it shows a document, the document view window below it
// and the document window below that. Destroying it destroys those windows.
class BrowserComponent {
 public:
  virtual ~BrowserComponent() = default;
  virtual Handle component_window() const = 0;
  // Navigates the whole control: no target frame, headers, post data or flags.
  virtual void navigate(const std::string& address) = 0;
  // The address of the document shown at top level; empty when there is none.
  virtual std::string location_url() const = 0;
  virtual void set_text_zoom(int level) = 0;  // 0..4, 2 is the normal size
  virtual void set_offline(bool offline) = 0;
  virtual void set_silent(bool silent) = 0;
  // Whether a page may take the whole screen and lock the pointer; off until set. A component
  // that offers pages neither keeps the default.
  virtual void set_full_screen(bool allowed) { (void)allowed; }
  // The browser window changed size; the component window follows it.
  virtual void resize(Size client) = 0;
  // Ends the top-level load under way, as the toolkit asks when its answer is overdue; the page
  // shown so far stays. The stopped load is not reported as failed afterwards (the toolkit counts
  // the stop as that failure), nor completed if its answer comes late. The sink may end the
  // component from inside, through an event the stop raises.
  virtual void stop() = 0;
  // The engine ended too often to show the page again: the component shows a page of the
  // platform's own in its place that says so, with a way to try again (BrowserSink::try_again).
  // It is no navigation: no event is raised for it, no request leaves the machine, and the
  // control's address stays the page's. A component that has no such page (Win32 so far) keeps
  // what its engine's end left.
  virtual void show_page_lost() {}
  // A top-level load failed for a reason of the network's and is tried again: the component shows
  // a page of its own that says what failed and counts the seconds down to the next try, with a
  // way to try at once (BrowserSink::try_again) and, when the page has a start address, back to
  // it (BrowserSink::back_to_start). As show_page_lost's it is no navigation, and the control's
  // address stays the failed page's. Asked again while it is shown (the next try failed too), it
  // is brought up to date where it stands, without a new page. It goes as soon as another
  // document commits. A component without such a page keeps what its engine shows (Win32: the
  // system's own page, in the system's language).
  virtual void show_load_failed(const LoadFailedPage& page) { (void)page; }
};

// Whether an object still exists after a call out of it: whatever the call reaches (a sink, a
// handler of the program's) may destroy the object that made it. The object owns a Liveness; the
// caller takes a Watch before the call and asks it afterwards, without touching the object. The
// Watch shares a control block with its Liveness, never the object's memory, so it may outlive
// both.
class Liveness {
 public:
  class Watch {
   public:
    Watch() = default;
    // True while the Liveness it was taken from has neither ended nor been destroyed.
    explicit operator bool() const { return !block_.expired(); }

   private:
    friend class Liveness;
    explicit Watch(const std::shared_ptr<const char>& block) : block_(block) {}
    std::weak_ptr<const char> block_;
  };

  Liveness() = default;
  // A copy of the owner is another object, with a life of its own.
  Liveness(const Liveness&) = delete;
  Liveness& operator=(const Liveness&) = delete;

  Watch watch() const { return Watch(block_); }
  // The owner counts as gone from here on, though its memory stays a while (a window the toolkit
  // took out of its windows, freed at idle time).
  void end() { block_.reset(); }

 private:
  std::shared_ptr<const char> block_ = std::make_shared<const char>('\0');
};

enum class SystemColour { kButtonFace };

// The one call a backend makes up into the toolkit; everything else reaches the toolkit as
// messages to its procedures, timer procedures and browser sinks. See set_session_end_handler.
// True when the end has been carried out (now or before).
using SessionEndHandler = bool (*)();

class Backend {
 public:
  virtual ~Backend() = default;

  // --- the session's end -------------------------------------------------------------------
  // Every backend asks the toolkit to end as closing its windows does with kEndSession, which
  // peek_message gives as a message to no window; the toolkit's loop takes it on its next turn.
  // The request must survive any loop of the platform's own (a modal one, say) that runs before
  // that turn. A platform that may end the process as soon as it has been told the session ends
  // (Win32: once WM_ENDSESSION is answered) cannot wait for that turn: having made the request, it
  // calls this handler before it answers, wherever it is told, with one exception: inside a
  // browser component's own modal loop (a page's alert) the end would tear the component down
  // beneath its dialog, so there the backend calls no handler; it closes the dialog and the
  // request waits for the loop's next turn, once the dialog's loop has returned. The handler
  // answers true when the end has been carried out, now or before: every window ended through the
  // message loop, which it runs inside the call, and the end processing run; the platform may end
  // the process then. It answers false when the end waits for the loop's next turn, which the
  // toolkit decides from what runs up the stack (toolkit/running.h). On the fatal error path it
  // does not return: it ends the process with -1. The toolkit hands it over at start, before
  // initialise; a backend whose platform waits for the program keeps no handler.
  virtual void set_session_end_handler(SessionEndHandler handler) = 0;

  // --- process -----------------------------------------------------------------------------
  // Brings up the native toolkit and the component system (OLE) on the calling thread, which
  // becomes the UI thread. A failure, saying which step failed, when the platform cannot be used
  // at all.
  virtual Result<void> initialise() = 0;
  // Tells the native libraries that the program ends and shuts the component system down.
  virtual void shutdown() = 0;
  // Full path of the running executable, as a path's text.
  virtual std::string executable_path() = 0;
  virtual char path_separator() const = 0;
  // True when the byte starts a double-byte character in a path's text, whose trail byte may be
  // the separator's.
  virtual bool path_lead_byte(unsigned char b) const { return tk::is_lead_byte(b); }
  // Makes `folder` the process's current directory.
  virtual void set_current_directory(const std::string& folder) = 0;
  // A modal message box of the toolkit's own, for the fatal error path. Title and text are
  // UTF-8 and shown as given.
  virtual void message_box(const std::string& title, const std::string& text) = 0;
  [[noreturn]] virtual void exit_process(int code) = 0;

  // --- windows -------------------------------------------------------------------------------
  // Creates the window hidden. No message reaches `spec.proc` before this returns but those the
  // platform sends during creation; the toolkit ignores those. Never 0: a failure says why.
  virtual Result<Handle> create_window(const WindowSpec& spec) = 0;
  // A top-level window the program may build later and the web-browser control among its own
  // controls, as create_window will be asked for them (no parent, no handles yet): told once for
  // each description with such a control, before the start-up window is built. A backend may make
  // that window's parts ready ahead of its build; it is still built through create_window under
  // those keys, with the same messages in the same order.
  virtual void may_build_later(const WindowSpec& window, const WindowSpec& browser) {
    (void)window;
    (void)browser;
  }
  // Destroys the window and its descendants at once, in Win32's order: first kDestroy to every
  // one of them through its current procedure chain, each parent before its children, and only
  // then kNcDestroy to every one, each child before its parent. So a window's kDestroy comes while
  // all its descendants still exist.
  virtual void destroy_window(Handle window) = 0;
  virtual bool is_window(Handle window) = 0;
  virtual Handle first_child(Handle parent) = 0;
  // Replaces the window procedure and returns the one replaced (0 when the window is gone).
  virtual WindowProc set_window_proc(Handle window, WindowProc proc) = 0;
  virtual LResult send_message(Handle window, std::uint32_t id, WParam w, LParam l) = 0;
  // Calls a procedure that set_window_proc returned (Win32's CallWindowProc: it may be a thunk).
  virtual LResult call_window_proc(WindowProc previous, Handle window, std::uint32_t id, WParam w, LParam l) = 0;

  // Messages the toolkit does not handle itself go here (Win32's DefWindowProc).
  virtual LResult default_window_proc(Handle window, std::uint32_t id, WParam w, LParam l) = 0;

  // Outer rectangle in the window's current state (minimised: what the platform gives an iconic
  // window): screen coordinates for top-level windows, parent-client ones for children.
  virtual Rect window_rect(Handle window) = 0;
  virtual Size client_size(Handle window) = 0;
  virtual void move_window(Handle window, const Rect& outer) = 0;
  virtual void show_window(Handle window, Show how) = 0;
  virtual void activate(Handle window) = 0;
  virtual bool is_visible(Handle window) = 0;
  virtual bool is_minimized(Handle window) = 0;
  virtual bool is_maximized(Handle window) = 0;
  // Replaces the window's outline with the union of the rectangles (outer-rectangle coordinates)
  // in one call and repaints; outside it the window is neither drawn nor reached by the mouse.
  virtual void set_window_region(Handle window, const Rect* rects, std::size_t count) = 0;
  virtual void set_cursor(Handle window, Cursor cursor) = 0;
  virtual void set_capture(Handle window) = 0;
  virtual void release_capture() = 0;
  virtual Handle capture() = 0;
  // Starts a move of the top-level window as if its title bar had been grabbed by the press now
  // being handled.
  virtual void begin_move_drag(Handle top_level) = 0;
  virtual void invalidate(Handle window) = 0;
  // During the handling of kPaint: the area to paint into, and its hand-back.
  virtual Canvas begin_paint(Handle window) = 0;
  virtual void end_paint(Handle window, Canvas& canvas) = 0;
  // During the handling of kPaint, in place of begin_paint and end_paint: the area being
  // repainted gets one colour, with no pixel canvas (Win32: FillRect between BeginPaint and
  // EndPaint).
  virtual void paint_colour(Handle window, std::uint32_t colour) = 0;
  virtual Size primary_screen_size() = 0;
  virtual std::uint32_t system_colour(SystemColour which) = 0;  // 0x00RRGGBB

  // --- messages and timers -------------------------------------------------------------------
  virtual void post_message(Handle window, std::uint32_t id, WParam w, LParam l) = 0;
  virtual void post_quit(int exit_code) = 0;
  // Removes the next message of the UI thread's queue without waiting; false when there is none.
  virtual bool peek_message(Message& out) = 0;
  // Waits until a message is in the queue.
  virtual void wait_message() = 0;
  // The platform's own pre-translation (keyboard accelerators of an embedded browser, say).
  // True when it consumed the message. It never consumes a timer message without a window.
  virtual bool pre_translate(const Message& m) = 0;
  // Translates and dispatches: window messages reach the window's procedure chain, a timer
  // message without a window calls the timer's procedure.
  virtual void dispatch(const Message& m) = 0;
  // Milliseconds on a clock that only goes forward, wrapping as Win32's GetTickCount does.
  virtual std::uint32_t tick_count() = 0;
  // A thread timer without a window, id 0: returns the new timer's identifier (0 on failure).
  virtual std::uintptr_t set_timer(std::uint32_t period_ms, TimerProc proc) = 0;
  virtual bool kill_timer(std::uintptr_t id) = 0;

  // --- browser component ---------------------------------------------------------------------
  // Creates the component inside `browser_window`; never null: a failure says why it cannot be had.
  virtual Result<std::unique_ptr<BrowserComponent>> create_browser(Handle browser_window, BrowserSink& sink) = 0;

  // --- shell ---------------------------------------------------------------------------------
  // The user's desktop folder in the file system, without creating it; empty when it cannot be had.
  virtual std::string desktop_folder() = 0;
  // True when a file or folder of that name exists.
  virtual bool path_exists(const std::string& path) = 0;
  // The ending this platform gives a shell-link file.
  virtual std::string shortcut_extension() const = 0;
  // Writes the platform's shell-link file; optional texts are null when omitted. Show command 5.
  virtual bool create_shortcut(const std::string& file, const std::string& target, const char* description,
                               const char* arguments, const char* working_directory) = 0;
  // Hands the address to the desktop shell's "open" action, shown normal.
  virtual void open_address(std::string_view address) = 0;
};

Backend& backend();

// The interface's names as a backend speaks them in its own namespace, taken there all at once
// with `using namespace tk::native::names;`.
namespace names {
using tk::native::Cursor;
using tk::native::Handle;
using tk::native::Liveness;
using tk::native::LParam;
using tk::native::LResult;
using tk::native::Message;
using tk::native::Point;
using tk::native::Rect;
using tk::native::Show;
using tk::native::Size;
using tk::native::TimerProc;
using tk::native::WindowProc;
using tk::native::WindowStyle;
using tk::native::WParam;
}  // namespace names

}  // namespace tk::native
