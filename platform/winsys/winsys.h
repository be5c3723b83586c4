// The Win32-style window system that the sim and gtk backends emulate over their own native
// windows: handles nested parent/child, window procedures that can be replaced and called on,
// the default procedure, destruction, mouse capture, the UI thread's message queue and thread
// timers. A backend keeps its native part of each window (widgets, rectangles, pixels) and its
// native clock; it hears of what the emulation decides through WindowSystem::Host. The calls of
// the backend interface that the emulation answers alone are answered once for all of them by
// tk::winsys::EmulatedBackend (emulated_backend.h). The win32 backend has the real window system
// and uses none of this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/native.h"

namespace tk::winsys {

using namespace tk::native::names;

// Win32's bounds on a timer's period (USER_TIMER_MINIMUM and USER_TIMER_MAXIMUM).
inline constexpr std::uint32_t kTimerMinimumMs = 10;
inline constexpr std::uint32_t kTimerMaximumMs = 0x7FFFFFFF;

class WindowSystem {
 public:
  // The native side of a backend.
  class Host {
   public:
    // The window's entry is gone, after its kNcDestroy went through its procedure chain. `root`
    // tells the window destroy() was called for; the entries of its descendants went before it.
    virtual void window_gone(Handle window, bool root) = 0;
    // The native clock starts or stops calling timer_due(id) about every period.
    virtual void start_timer(std::uintptr_t id, std::uint32_t period_ms) = 0;
    virtual void stop_timer(std::uintptr_t id) = 0;
    // The time a timer procedure is told, in milliseconds.
    virtual std::uint32_t tick_count() = 0;
    // Something was put in the queue, perhaps from a nested call: a waiting loop may wake up.
    virtual void queue_changed() {}

   protected:
    ~Host() = default;
  };

  explicit WindowSystem(Host& host) : host_(host) {}
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

  // Forgets every window, timer and message at once, without a message; handles start over.
  void reset();

  // --- windows ------------------------------------------------------------------------------
  // A new window, the last child of `parent` (0: top level). 0 when the parent is no window.
  Handle create(Handle parent, WindowProc proc);
  // As Win32's DestroyWindow: kDestroy through each window's current procedure chain, the window
  // first, then its children in order, each before its own children; then kNcDestroy children
  // before parents, each window's entry going right after its own kNcDestroy. A window that
  // holds the capture loses it just before its kDestroy.
  void destroy(Handle window);
  bool is_window(Handle window) const { return windows_.count(window) != 0; }
  // From its kDestroy on, until the entry goes.
  bool is_dying(Handle window) const;
  Handle parent(Handle window) const;
  std::vector<Handle> children(Handle window) const;
  Handle first_child(Handle window) const;

  // --- procedures ---------------------------------------------------------------------------
  // Returns the procedure replaced; nullptr (changing nothing) when the window is gone.
  WindowProc set_window_proc(Handle window, WindowProc proc);
  WindowProc window_proc(Handle window) const;
  // Through the window's current procedure chain; 0 when the window is gone.
  LResult send(Handle window, std::uint32_t id, WParam w, LParam l);
  LResult call(WindowProc previous, Handle window, std::uint32_t id, WParam w, LParam l);
  // Win32's DefWindowProc, for the messages the emulation has a rule for: kClose destroys.
  LResult default_proc(Handle window, std::uint32_t id, WParam w, LParam l);

  // --- mouse capture ------------------------------------------------------------------------
  // The window that had the capture hears kCaptureChanged (lParam: the new holder) once the
  // new one has it. Setting it on a window that is gone changes nothing.
  void set_capture(Handle window);
  void release_capture();
  Handle capture() const { return capture_; }

  // --- the queue ----------------------------------------------------------------------------
  void post(Handle window, std::uint32_t id, WParam w, LParam l);
  void post_quit(int exit_code);
  // Win32's order of retrieval: posted messages first, in the order posted; then kQuit once
  // posted; then the ticks of due timers, which are not queued but generated when asked for, one
  // per timer however many periods passed.
  bool peek(Message& out);
  bool has_message() const { return !posted_.empty() || quit_ || !due_.empty(); }
  // Posted messages, and the pending quit, not counting timer ticks.
  std::size_t posted_count() const { return posted_.size() + (quit_ ? 1 : 0); }
  bool quit_posted() const { return quit_; }
  // A window message reaches the window's procedure chain; a timer message without a window
  // calls the timer's procedure while that timer runs; anything else is dropped.
  void dispatch(const Message& m);

  // --- thread timers ------------------------------------------------------------------------
  // A timer without a window; the period is clamped as Win32 clamps it. Returns the identifier.
  std::uintptr_t set_timer(std::uint32_t period_ms, TimerProc proc);
  // False when no such timer runs. A tick of it not yet taken goes with it.
  bool kill_timer(std::uintptr_t id);
  // Called by the native clock: a period of the timer has passed.
  void timer_due(std::uintptr_t id);
  bool timer_running(std::uintptr_t id) const { return timers_.count(id) != 0; }
  std::size_t running_timers() const { return timers_.size(); }

 private:
  struct Entry {
    Handle parent = 0;
    WindowProc proc = nullptr;
    std::vector<Handle> children;
    bool dying = false;    // kDestroy sent
    bool freeing = false;  // kNcDestroy under way
  };

  Entry* find(Handle h);
  const Entry* find(Handle h) const;
  void send_destroy(Handle h);
  void free_tree(Handle h, Handle root);
  Handle next_to_free(Handle h) const;

  Host& host_;
  std::map<Handle, Entry> windows_;
  Handle next_handle_ = kFirstHandle;
  Handle capture_ = 0;
  std::deque<Message> posted_;
  bool quit_ = false;
  int quit_code_ = 0;
  std::map<std::uintptr_t, TimerProc> timers_;
  std::deque<std::uintptr_t> due_;  // timers with a tick to be taken, in the order they fell due
  std::uintptr_t next_timer_ = 1;

  static constexpr Handle kFirstHandle = 0x1000;
  static constexpr Handle kHandleStep = 4;
};

}  // namespace tk::winsys
