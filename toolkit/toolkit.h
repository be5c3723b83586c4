// The window toolkit as the program sees it: windows and controls built from window
// descriptions, events bound to the program's handlers by name, the message loop, the end
// processing, and the few shell and user32-style operations the program calls itself.
//
// Windows and controls are named by their description's names; an operation on a window that
// is not loaded (or a control of one) does nothing and reads as empty, the way the program's
// handlers expect a toolkit object that is gone to behave.
//
// Names of windows and controls are the descriptions' own and UTF-8, like the JSON they come
// from. Addresses and the program's other texts are code page 936, and so are paths (the desktop
// folder, the run directory and executable name, what the shell operations take) on every
// platform: a character of a path that code page cannot hold reads as "?", and the platform still
// knows which file a path the program joins from those texts names (platform/native.h); the
// program only joins them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "toolkit/handles.h"
#include "toolkit/messages.h"
#include "toolkit/text.h"

namespace tk {

using Bool = std::int32_t;  // 0 false, anything else true

// What a handler ends with: no result, or a logical value.
struct Reply {
  bool has_value = false;
  Bool value = 0;
};
inline constexpr Reply kNoReply{};
inline Reply reply(Bool value) { return Reply{true, value}; }
// What an about-to-navigate handler ends with to stop the navigation: the logical result false.
inline constexpr Reply kCancelNavigation{true, 0};

// A window's position setting, with the numbers the window descriptions write it in.
enum class Position : int { kNormal = 0, kCentred = 1, kMinimised = 2, kMaximised = 3 };

using Handler = Reply (*)();

struct HandlerEntry {
  std::string_view name;
  Handler fn;
};

struct WindowRef {
  const char* name;  // the window description's name
};

struct ControlRef {
  WindowRef window;
  const char* name;  // the control's name in that description
};

using Bytes = std::vector<std::uint8_t>;

// --- start and end -------------------------------------------------------------------------
// Everything the program does runs inside run(): it initialises the toolkit with the program's
// handlers (a description naming any other handler is fatal), calls `entry`, then performs the
// end processing and returns the exit code for the process.
int run(std::span<const HandlerEntry> handlers, int (*entry)());
void register_exit_hook(void (*hook)());
// Loads the start-up window; a failure is fatal and does not return.
void load_startup_window(WindowRef window);
void run_message_loop();
// Ends the process through the fatal error path: message box, no exit hook, exit code -1. The
// box says in Chinese that the program cannot go on, then gives `message` as the technical
// detail; it is UTF-8 (it names windows by their UTF-8 names).
[[noreturn]] void fatal_error(std::string_view message);

// --- windows -------------------------------------------------------------------------------
// Modeless, without parent. When the window is loaded already it is restored if minimised and
// otherwise activated, and no event is raised.
void load_window(WindowRef window);
Bool is_loaded(WindowRef window);
// Marks the window and posts its destruction; it goes on the next turn of the message loop.
void destroy_window(WindowRef window);
void set_visible(WindowRef window, bool visible);
Bool visible(WindowRef window);
// Applied at once only when visible; a value outside the four is clamped to them. Centring
// brings a minimised or maximised window back to its normal placement and centres that.
void set_position(WindowRef window, Position position);
Position position(WindowRef window);
int width(WindowRef window);   // outer size, frame and title bar included
int height(WindowRef window);
// A new copy of the background picture's bytes as stored; empty when the window has none.
Bytes read_background_picture(WindowRef window);
// Cuts the window's outline from a picture file: every pixel not exactly `transparent`
// (0x00BBGGRR) is kept. False, changing nothing, when the picture is empty or undecodable.
Bool set_shape_from_picture(WindowRef window, std::span<const std::uint8_t> picture, std::uint32_t transparent);
Handle window_handle(WindowRef window);

// --- controls ------------------------------------------------------------------------------
void set_width(ControlRef control, int width);   // clamped to 0..32627
void set_height(ControlRef control, int height);
int control_width(ControlRef control);
int control_height(ControlRef control);

// Web-browser control. Inside one of this control's browser-event handlers the address is the
// one the event concerns; at any other time the top-level document's. Absent when none.
Text read_address(ControlRef browser);
void write_address(ControlRef browser, const char* address);
Handle browser_window(ControlRef browser);

// --- shell ---------------------------------------------------------------------------------
namespace shell {
Text desktop_folder();          // ends with the path separator; absent when it cannot be had
Bool path_exists(const char* path);
const char* run_directory();    // taken once at start-up
const char* executable_name();
char separator();
const char* shortcut_extension();
Bool create_shortcut(const char* file, const char* target, const char* description = nullptr,
                     const char* arguments = nullptr, const char* working_directory = nullptr);
void open_address(const char* address);
}  // namespace shell

// --- user32-style operations ---------------------------------------------------------------
namespace user32 {
Handle first_child(Handle parent);
Bool is_window(Handle window);  // IsWindow: whether the handle still names a window
WindowProc set_window_proc(Handle window, WindowProc proc);
LResult call_window_proc(WindowProc previous, Handle window, std::uint32_t message, WParam w, LParam l);
std::uintptr_t set_timer(std::uint32_t period_ms, TimerProc proc);
Bool kill_timer(std::uintptr_t id);
}  // namespace user32

}  // namespace tk
