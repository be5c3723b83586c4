// The in-memory platform's message loop and clock: what the loop does when it would wait (the
// test's next scripted step), the session's end as a test tells it, and thread timers on a clock
// that moves only when the test advances it.
#include "platform/sim/sim.h"

#include <cstdio>
#include <utility>

namespace tk::sim {

void SimBackend::post_quit(int code) {
  quit_posted_ = true;
  EmulatedBackend::post_quit(code);
}

bool SimBackend::peek_message(tk::native::Message& out) { return ws_.peek(out); }

void SimBackend::wait_message() {
  if (ws_.has_message()) return;
  if (!steps_.empty()) {
    std::function<void()> step = std::move(steps_.front());
    steps_.pop_front();
    step();
    return;
  }
  if (on_stall_) {
    on_stall_();
  } else {
    std::fprintf(stderr, "sim: the message loop waits with nothing scripted\n");
  }
  if (!ws_.has_message()) post_quit(99);
}

bool SimBackend::end_session() {
  post_message(0, tk::wm::kEndSession, 0, 0);
  // Wherever it is told, as Win32 tells it; the toolkit decides whether it can end there.
  return session_end_handler_ && session_end_handler_();
}

LResult SimBackend::default_window_proc(Handle h, std::uint32_t id, WParam w, LParam l) {
  if (modal_loop_ && id == modal_message_) std::exchange(modal_loop_, nullptr)();
  return EmulatedBackend::default_window_proc(h, id, w, l);
}

void SimBackend::pump() {
  tk::native::Message m;
  while (peek_message(m)) {
    if (m.id == tk::wm::kQuit) {
      // Left for the loop that is to end on it.
      ws_.post_quit(static_cast<int>(m.wparam));
      return;
    }
    dispatch(m);
  }
}

void SimBackend::start_timer(std::uintptr_t id, std::uint32_t period) {
  timers_[id] = Timer{period, now_ + period};
  log_.push_back("timer started " + std::to_string(period) + " ms");
}

void SimBackend::stop_timer(std::uintptr_t id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  log_.push_back("timer stopped " + std::to_string(it->second.period) + " ms");
  timers_.erase(it);
}

void SimBackend::advance(std::uint32_t ms) {
  now_ += ms;
  for (auto& [id, t] : timers_) {
    if (t.due > now_) continue;
    while (t.due <= now_) t.due += t.period;
    ws_.timer_due(id);
  }
}

}  // namespace tk::sim
