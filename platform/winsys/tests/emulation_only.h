// A backend of nothing but the window-system emulation, with a clock the test moves on and a
// record of what the emulation told its host: the emulation's own tests and its run of the
// backend contract use it.
#pragma once

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "platform/winsys/emulated_backend.h"

namespace winsys_test {

using namespace tk::native::names;

class EmulationOnly final : public tk::winsys::EmulatedBackend {
 public:
  // What the emulation told its host.
  std::vector<std::pair<Handle, bool>> gone;             // window, whether destroy() was called for it
  std::map<std::uintptr_t, std::uint32_t> started;       // timer, period
  std::vector<std::uintptr_t> stopped;
  int wakeups = 0;

  tk::winsys::WindowSystem& system() { return ws_; }
  // A fresh emulation: no windows, timers or messages, the clock at its start, nothing told.
  void reset() {
    ws_.reset();
    gone.clear();
    started.clear();
    stopped.clear();
    wakeups = 0;
    timers_.clear();
    now_ = kStart;
  }
  static constexpr std::uint32_t kStart = 4242;

  // The clock moves on; every due timer falls due once however many periods passed.
  void let_time_pass(std::uint32_t ms) {
    now_ += ms;
    for (auto& [id, t] : timers_) {
      if (t.due > now_) continue;
      while (t.due <= now_) t.due += t.period;
      ws_.timer_due(id);
    }
  }

  tk::Result<Handle> create_window(const tk::native::WindowSpec& spec) override {
    if (const Handle h = ws_.create(spec.style == tk::native::WindowStyle::kChild ? spec.parent : 0, spec.proc)) return h;
    return tk::Failure{0, "no such parent"};
  }
  bool peek_message(tk::native::Message& out) override { return ws_.peek(out); }
  void wait_message() override {}
  std::uint32_t tick_count() override { return now_; }

  // Nothing else of a platform is here.
  void set_session_end_handler(tk::native::SessionEndHandler) override {}
  tk::Result<void> initialise() override { return {}; }
  void shutdown() override {}
  std::string executable_path() override { return {}; }
  char path_separator() const override { return '/'; }
  void set_current_directory(const std::string&) override {}
  void message_box(const std::string&, const std::string&) override {}
  [[noreturn]] void exit_process(int code) override { std::_Exit(code); }
  Rect window_rect(Handle) override { return {}; }
  Size client_size(Handle) override { return {}; }
  void move_window(Handle, const Rect&) override {}
  void show_window(Handle, tk::native::Show) override {}
  void activate(Handle) override {}
  bool is_visible(Handle) override { return false; }
  bool is_minimized(Handle) override { return false; }
  bool is_maximized(Handle) override { return false; }
  void set_window_region(Handle, const Rect*, std::size_t) override {}
  void set_cursor(Handle, tk::native::Cursor) override {}
  void begin_move_drag(Handle) override {}
  void invalidate(Handle) override {}
  tk::native::Canvas begin_paint(Handle) override { return {}; }
  void end_paint(Handle, tk::native::Canvas&) override {}
  void paint_colour(Handle, std::uint32_t) override {}
  Size primary_screen_size() override { return {}; }
  std::uint32_t system_colour(tk::native::SystemColour) override { return 0; }
  tk::Result<std::unique_ptr<tk::native::BrowserComponent>> create_browser(Handle, tk::native::BrowserSink&) override {
    return tk::Failure{0, "no browser component in the emulation"};
  }
  std::string desktop_folder() override { return {}; }
  bool path_exists(const std::string&) override { return false; }
  std::string shortcut_extension() const override { return {}; }
  bool create_shortcut(const std::string&, const std::string&, const char*, const char*, const char*) override {
    return false;
  }
  void open_address(std::string_view) override {}

 private:
  void window_gone(Handle window, bool root) override { gone.emplace_back(window, root); }
  void start_timer(std::uintptr_t id, std::uint32_t period_ms) override {
    started[id] = period_ms;
    timers_[id] = {period_ms, now_ + period_ms};
  }
  void stop_timer(std::uintptr_t id) override {
    stopped.push_back(id);
    timers_.erase(id);
  }
  void queue_changed() override { ++wakeups; }

  struct Timer {
    std::uint32_t period = 0, due = 0;
  };
  std::map<std::uintptr_t, Timer> timers_;
  std::uint32_t now_ = kStart;
};

EmulationOnly& emulation();

}  // namespace winsys_test
