// The toolkit's own instance model and the pieces its files share. Only the toolkit's source
// files include this; the program sees toolkit/toolkit.h alone.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/description.h"
#include "platform/native.h"
#include "toolkit/picture.h"
#include "toolkit/running.h"
#include "toolkit/testing.h"
#include "toolkit/toolkit.h"

namespace tk::detail {

// Posted to a window marked for destruction; its delivery destroys the window outright.
inline constexpr std::uint32_t kDestroyNow = tk::wm::kUser + 0x101;
// Posted to a web-browser control whose engine ended: it shows its last document again.
inline constexpr std::uint32_t kShowAgain = tk::wm::kUser + 0x102;
inline constexpr int kMaxControlSize = 32627;

inline native::Backend& be() { return native::backend(); }

struct WindowInstance;

enum class ButtonState { kNormal, kHot, kPressed };

// What every control is: its description, its window and its own window's handle. Each kind adds
// its own state; the kind is its description's.
struct ControlInstance {
  virtual ~ControlInstance() = default;
  const ControlDescription* desc = nullptr;
  WindowInstance* window = nullptr;
  Handle handle = 0;
};

struct PictureButton final : ControlInstance {
  ButtonState state = ButtonState::kNormal;
  bool tracking = false;  // pressed on it, until released or the capture goes
  const Picture* pictures[4] = {};  // normal, hot, pressed, disabled
};

struct ShapeBox final : ControlInstance {};

// The web-browser control: its component and what the component tells it.
struct BrowserControl final : ControlInstance, native::BrowserSink {
  std::unique_ptr<native::BrowserComponent> component;
  std::optional<std::string> event_address;
  std::string shown_address;                // the top-level document it last completed
  std::deque<std::uint32_t> engine_restarts;  // tick counts of the recent ones
  std::string retry_address;                // the failed top-level load to try again
  std::uintptr_t retry_timer = 0;
  std::size_t retry_step = 0;               // failures since the last completed document
  // The bound on the wait for the answer to the top-level load under way, at this address.
  std::string awaited_address;
  std::uintptr_t answer_timer = 0;
  // The navigation the window's build started has not begun loading yet: an engine that asks
  // about it only later, from the loop, is answered as inside the build, with no handler.
  bool build_navigation_pending = false;
  // The engine ended since the last completed top-level document: the control shows no page of
  // its own, and is shown the page afresh when its window is shown again.
  bool page_lost = false;
  // The component shows its page of the last failed load (show_load_failed), until a document
  // commits.
  bool failure_shown = false;

  bool about_to_navigate(const std::string& address) override;
  void document_complete(const std::string& address) override;
  void engine_ended() override;
  void top_level_load_started(const std::string& address) override;
  void top_level_load_committed() override;
  void top_level_load_failed(const std::string& address, native::LoadFailure why) override;
  void new_window_requested(const std::string& address, native::NewWindowAsk ask) override;
  void try_again() override;
  void back_to_start() override;
  // kShowAgain: the engine ended; its last top-level document is navigated to anew.
  void show_again();
  // The page is shown afresh, however often its engine ended before: a ration of its own again.
  void show_afresh();
  void stop_retrying();
  void stop_answer_bound();
};

struct WindowInstance {
  const WindowDescription* desc = nullptr;
  Handle handle = 0;
  Position position = Position::kNormal;
  bool marked = false;
  bool have_geometry = false;
  native::Size last_size;
  native::Point last_origin;
  std::optional<Picture> background;
  std::map<std::string, Picture> pictures;  // decoded button pictures, by resource name
  std::vector<std::unique_ptr<ControlInstance>> controls;
  // Ends when the window leaves the loaded windows: a handler may destroy the window whose
  // event it handles, and its memory stays until idle time.
  native::Liveness loaded;
};

struct ToolkitState {
  std::vector<std::unique_ptr<WindowDescription>> descriptions;
  std::map<std::string, Handler, std::less<>> handlers;
  void (*exit_hook)() = nullptr;
  bool loop_entered = false;
  bool failing = false;
  // From the start of the end processing on: windows still open (on the fatal error path) point
  // into the descriptions it frees, so nothing the platform delivers after that reaches them.
  bool ending = false;
  std::map<std::string, std::unique_ptr<WindowInstance>, std::less<>> windows;
  std::map<Handle, WindowInstance*> window_of_handle;
  std::map<Handle, ControlInstance*> control_of_handle;
  std::vector<std::unique_ptr<WindowInstance>> released;  // destroyed, freed at idle time
  Text run_directory;
  Text executable_name;
  std::string startup_window;
  std::map<std::uintptr_t, BrowserControl*> retry_timers;
  std::map<std::uintptr_t, BrowserControl*> answer_timers;
  // The failed loads said on stderr, by reason and address: each once a run.
  std::set<std::pair<native::LoadFailure, std::string>> failures_told;
  // Tick counts of the pages' new-window requests handed to the desktop's web browser in the
  // last minute, oldest first: shared by every browser, the hidden login page's among them.
  std::deque<std::uint32_t> page_windows_opened;
  // The last click of the player's that opened a window (NewWindowAsk::click), which opens no other.
  std::uint64_t players_click_opened = 0;
};

// Everything one run() of the toolkit holds: the descriptions, the handlers, the loaded windows
// and what the run has come to; made anew at run()'s start.
extern ToolkitState toolkit;

struct DescriptionSource {
  std::string name;
  std::string text;
};

// The window descriptions embedded in the executable, with the names they are stored under.
std::vector<DescriptionSource> embedded_descriptions();
// Seam for the toolkit's own tests: when set, run() reads these descriptions instead.
extern std::optional<std::vector<DescriptionSource>> description_override;
// Seam for the tests of the keys the toolkit builds under (testing.h): when set, every window
// made is recorded there.
extern std::vector<testing::MadeWindow>* made_windows;
inline void note_made(const native::WindowSpec& spec, Handle made) {
  if (made_windows) made_windows->push_back({spec.key, made, spec.parent});
}
// Seam for the same tests: when set, every window told of ahead (Backend::may_build_later) is
// recorded there, its key and its browser control's.
extern std::vector<std::pair<std::string, std::string>>* windows_told_ahead;

// --- what runs (running.h): the scopes that nest as the calls do, and the session-end rule.

// --- instances (build.cpp) -------------------------------------------------------------
const WindowDescription* find_description(std::string_view name);
WindowInstance* find_window(WindowRef ref);
ControlInstance* find_control(ControlRef ref);
// The control when it is a web-browser control.
BrowserControl* find_browser(ControlRef ref);
void forget_handle(Handle h);
// Builds a window from its description, or brings an open one forward. A failure names the part
// that could not be built; nothing of the window is left then.
Result<void> load(WindowRef ref);
native::Show show_for(Position position);
// The build requests of a window and of one of its controls (in `parent`), as load makes them.
native::WindowSpec window_spec(const WindowDescription& d);
native::WindowSpec control_spec(const WindowDescription& window, const ControlDescription& d, Handle parent);
// The outer rectangle of that size centred on the full primary screen.
native::Rect centred(int width, int height);

// --- events (build.cpp) ----------------------------------------------------------------
Reply raise_event(const std::map<Event, std::string>& bindings, Event e);
inline Reply raise_event(WindowInstance& w, Event e) { return raise_event(w.desc->handlers, e); }

// --- paths (shell_and_user32.cpp) ----------------------------------------------------------------
// The last separator of a path from the platform, stepping over its double-byte characters; npos
// when there is none.
std::size_t last_path_separator(std::string_view path);

// --- the web-browser control (browser.cpp) ---------------------------------------------
// Every navigation the toolkit starts in a control: its build's, the program's address writes,
// the retries and the reloads after an engine's end.
void navigate(BrowserControl& c, const std::string& address);
// Ends the control's own work with the platform (a pending retry, a bound) before its component goes.
void end_browser(BrowserControl& c);

// --- painting (painting.cpp) -----------------------------------------------------------
void paint_window(WindowInstance& w);
void paint_picture_button(PictureButton& b);
void paint_shape_box(ShapeBox& box);

// --- procedures (procedures.cpp) -------------------------------------------------------
// The one procedure of every window and control the toolkit creates.
LResult TK_CALLBACK window_proc(Handle h, std::uint32_t m, WParam w, LParam l);

}  // namespace tk::detail
