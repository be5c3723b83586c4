// The Win32 platform: the toolkit's windows are real windows of our own classes, its message
// loop is the thread's, its timers are thread timers, and the shell operations are the shell's.
// One concern a file: backend.cpp the process, the browser component's creation and the shell;
// windows.cpp the classes, procedures and placement; painting.cpp the canvas; messages.cpp the
// queue, timers and the session's end; browser.cpp the component (browser_component.h), in its
// OLE container (browser_site.*), with the COM values both use (com_values.*); accessible.cpp
// what the accessibility interface reads of a picture button.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/win32/holders.h"
#include "platform/win32/paths.h"

namespace tk::win32 {

inline HWND hwnd_of(native::Handle h) { return reinterpret_cast<HWND>(h); }
inline native::Handle handle_of(HWND h) { return reinterpret_cast<native::Handle>(h); }

// Window classes, one per kind of window the toolkit creates.
inline constexpr wchar_t kTopLevelClass[] = L"LumderaWindow";
inline constexpr wchar_t kPictureButtonClass[] = L"LumderaPictureButton";
inline constexpr wchar_t kShapeBoxClass[] = L"LumderaShapeBox";
inline constexpr wchar_t kBrowserHostClass[] = L"LumderaBrowserHost";
inline constexpr wchar_t kChildClass[] = L"LumderaChild";
// The message-only window that the session's end request is posted to.
inline constexpr wchar_t kMessagesClass[] = L"LumderaMessages";
// Registers those classes for the process (windows.cpp); false with GetLastError's cause.
bool register_window_classes();
// The executable's application icon at a system metric's size; null without the resource.
HICON application_icon(int size_metric_x, int size_metric_y);

// A 32-bit top-down DIB section that a window paints through, kept between paints.
class DibCanvas {
 public:
  // Makes the section `width` x `height`; false when it cannot be had (or is empty).
  bool fit(int width, int height);
  std::uint32_t* pixels() const { return pixels_; }
  HBITMAP bitmap() const { return bitmap_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  GdiObject<HBITMAP> bitmap_;
  std::uint32_t* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

class Win32Backend final : public native::Backend {
 public:
  // --- Backend ---------------------------------------------------------------------------
  void set_session_end_handler(native::SessionEndHandler handler) override { session_end_handler_ = handler; }
  Result<void> initialise() override;
  void shutdown() override;
  std::string executable_path() override;
  char path_separator() const override { return '\\'; }
  void set_current_directory(const std::string& folder) override;
  void message_box(const std::string& title, const std::string& text) override;
  [[noreturn]] void exit_process(int code) override;

  Result<native::Handle> create_window(const native::WindowSpec& spec) override;
  void destroy_window(native::Handle window) override;
  bool is_window(native::Handle window) override;
  native::Handle first_child(native::Handle parent) override;
  native::WindowProc set_window_proc(native::Handle window, native::WindowProc proc) override;
  native::LResult send_message(native::Handle window, std::uint32_t id, native::WParam w, native::LParam l) override;
  native::LResult call_window_proc(native::WindowProc previous, native::Handle window, std::uint32_t id,
                                   native::WParam w, native::LParam l) override;
  native::LResult default_window_proc(native::Handle window, std::uint32_t id, native::WParam w,
                                      native::LParam l) override;
  native::Rect window_rect(native::Handle window) override;
  native::Size client_size(native::Handle window) override;
  void move_window(native::Handle window, const native::Rect& outer) override;
  void show_window(native::Handle window, native::Show how) override;
  void activate(native::Handle window) override;
  bool is_visible(native::Handle window) override;
  bool is_minimized(native::Handle window) override;
  bool is_maximized(native::Handle window) override;
  void set_window_region(native::Handle window, const native::Rect* rects, std::size_t count) override;
  void set_cursor(native::Handle window, native::Cursor cursor) override;
  void set_capture(native::Handle window) override;
  void release_capture() override;
  native::Handle capture() override;
  void begin_move_drag(native::Handle top_level) override;
  void invalidate(native::Handle window) override;
  native::Canvas begin_paint(native::Handle window) override;
  void end_paint(native::Handle window, native::Canvas& canvas) override;
  void paint_colour(native::Handle window, std::uint32_t colour) override;
  native::Size primary_screen_size() override;
  std::uint32_t system_colour(native::SystemColour which) override;

  void post_message(native::Handle window, std::uint32_t id, native::WParam w, native::LParam l) override;
  void post_quit(int exit_code) override;
  bool peek_message(native::Message& out) override;
  void wait_message() override;
  bool pre_translate(const native::Message& m) override;
  void dispatch(const native::Message& m) override;
  std::uint32_t tick_count() override;
  std::uintptr_t set_timer(std::uint32_t period_ms, native::TimerProc proc) override;
  bool kill_timer(std::uintptr_t id) override;

  Result<std::unique_ptr<native::BrowserComponent>> create_browser(native::Handle browser_window,
                                                                   native::BrowserSink& sink) override;

  std::string desktop_folder() override;
  bool path_exists(const std::string& path) override;
  std::string shortcut_extension() const override { return ".lnk"; }
  bool create_shortcut(const std::string& file, const std::string& target, const char* description,
                       const char* arguments, const char* working_directory) override;
  void open_address(std::string_view address) override;

  // --- for the class procedures ------------------------------------------------------------
  struct Window {
    HWND hwnd = nullptr;
    native::WindowProc proc = nullptr;  // the toolkit's procedure, reached through the class's
    native::Cursor cursor = native::Cursor::kArrow;
    DibCanvas canvas;
    PAINTSTRUCT paint{};
    bool painting = false;
    // Top level: the child that held the keyboard focus when the window was last deactivated,
    // and the browser window it was in, if any, whose page takes the focus back when that
    // child is gone (a new document replaced it).
    HWND focus = nullptr;
    HWND focus_browser = nullptr;
    // Picture button: what Windows' accessibility interface calls it (accessible.h).
    std::wstring accessible_name;
  };
  // Takes over the window's state when its creation begins (WM_NCCREATE) and lets it go at its
  // very end (WM_NCDESTROY).
  Window* attach(HWND hwnd, const CREATESTRUCTW& create);
  void detach(HWND hwnd);
  // The end request reached the message-only window through a loop that is not ours.
  void end_request_dispatched();

 private:
  Window* find(native::Handle h);
  // A good host's part in a top-level window's activation: the focus a child held is kept while the
  // window is inactive and given back when it is active again.
  void remember_focus(Window& top_level);
  bool give_focus_back(Window& top_level);
  // The session ends: where the toolkit can, every window ends through it before this returns.
  void end_session();
  // The browser component's dialog boxes shown on this thread, a page's alert, confirm or prompt
  // or its download prompt: those over our windows (owned by one, through any dialog between),
  // where the program opens none of its own, and while the component says its dialog runs, every
  // one the thread shows.
  std::vector<HWND> page_dialogs();
  // A page's dialog runs its modal loop: the component said so (page_dialog_running), or one of
  // its dialog boxes is shown over our windows.
  bool page_dialog_open();
  // Asks each of the page's dialogs to close.
  void close_page_dialogs();
  // The message as the queue gave it, when `m` is the one last taken; otherwise one made from it.
  MSG original_of(const native::Message& m) const;

  // The paths given to the program, by the code-page-936 texts it has for them.
  PathNames paths_;
  bool initialised_ = false;
  bool ole_ = false;
  HICON large_icon_ = nullptr;  // shared resource icons: the system frees them with the module
  HICON small_icon_ = nullptr;
  std::map<HWND, std::unique_ptr<Window>> windows_;
  std::unique_ptr<Window> pending_;  // the state of the window being created, until WM_NCCREATE
  MSG last_{};
  bool have_last_ = false;
  native::SessionEndHandler session_end_handler_ = nullptr;
  bool ending_session_ = false;
  // Posted to a window of ours, the end request reaches us through every loop, modal ones
  // included, which drop a message posted to the thread.
  HWND messages_ = nullptr;
  // A modal loop delivered the request while the toolkit could not end; the toolkit's loop is
  // given it on its next turn.
  bool end_request_kept_ = false;
};

Win32Backend& platform();

}  // namespace tk::win32
