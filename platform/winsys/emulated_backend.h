// The part of a backend that the window-system emulation answers alone: destruction, nesting,
// procedures, the default procedure, capture, the queue and thread timers, the same for every
// backend that emulates the window system over windows of its own (sim and gtk). A backend
// derived from it keeps only what is its own: its native windows, input, painting, clock, browser
// component and shell, and the native side of the emulation (WindowSystem::Host).
#pragma once

#include "platform/native.h"
#include "platform/winsys/winsys.h"

namespace tk::winsys {

class EmulatedBackend : public tk::native::Backend, protected WindowSystem::Host {
 public:
  void destroy_window(Handle window) override { ws_.destroy(window); }
  bool is_window(Handle window) override { return ws_.is_window(window); }
  Handle first_child(Handle parent) override { return ws_.first_child(parent); }
  WindowProc set_window_proc(Handle window, WindowProc proc) override { return ws_.set_window_proc(window, proc); }
  LResult send_message(Handle window, std::uint32_t id, WParam w, LParam l) override {
    return ws_.send(window, id, w, l);
  }
  LResult call_window_proc(WindowProc previous, Handle window, std::uint32_t id, WParam w, LParam l) override {
    return ws_.call(previous, window, id, w, l);
  }
  LResult default_window_proc(Handle window, std::uint32_t id, WParam w, LParam l) override {
    return ws_.default_proc(window, id, w, l);
  }
  void set_capture(Handle window) override { ws_.set_capture(window); }
  void release_capture() override { ws_.release_capture(); }
  Handle capture() override { return ws_.capture(); }

  void post_message(Handle window, std::uint32_t id, WParam w, LParam l) override { ws_.post(window, id, w, l); }
  void post_quit(int exit_code) override { ws_.post_quit(exit_code); }
  // Nothing of the emulation's is translated before it is dispatched.
  bool pre_translate(const Message&) override { return false; }
  void dispatch(const Message& m) override { ws_.dispatch(m); }
  std::uintptr_t set_timer(std::uint32_t period_ms, TimerProc proc) override { return ws_.set_timer(period_ms, proc); }
  bool kill_timer(std::uintptr_t id) override { return ws_.kill_timer(id); }

 protected:
  EmulatedBackend() = default;
  WindowSystem ws_{*this};
};

}  // namespace tk::winsys
