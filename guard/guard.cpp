#include "guard/guard.h"

namespace guard {

tk::Handle guarded_host = 0;
tk::Bool installed = 0;
tk::WindowProc previous_window_procedure = nullptr;
std::uintptr_t rearm_timer = 0;

namespace {

// Re-arming with no timer running: the guarded host went, so no tick could find anything until an
// offer names another host.
bool rearm_waits_for_offer = false;

void put_on(tk::Handle document_window) {
  previous_window_procedure = tk::user32::set_window_proc(document_window, guard_window_procedure);
  installed = 1;
  rearm_waits_for_offer = false;
}

// At most one re-arm timer runs, and none whose work is done: every tick wakes the process.
void stop_rearm_timer() {
  if (rearm_timer != 0) tk::user32::kill_timer(rearm_timer);
  rearm_timer = 0;
}

void start_rearm_timer() {
  stop_rearm_timer();
  rearm_timer = tk::user32::set_timer(kRearmPeriodMs, rearm_tick);
  rearm_waits_for_offer = false;
}

}  // namespace

void reset_values() {
  guarded_host = 0;
  installed = 0;
  previous_window_procedure = nullptr;
  rearm_timer = 0;
  rearm_waits_for_offer = false;
}

tk::Handle document_window_of(tk::Handle window) {
  const tk::Handle component = tk::user32::first_child(window);
  if (!component) return 0;
  const tk::Handle view = tk::user32::first_child(component);
  if (!view) return 0;
  return tk::user32::first_child(view);
}

tk::Bool install_guard(tk::Handle browser_window) {
  guarded_host = browser_window;
  const tk::Handle document = document_window_of(browser_window);
  if (installed || !document) {
    // The new host may get a document window later: ticks look for it again.
    if (!installed && rearm_waits_for_offer) start_rearm_timer();
    return 0;
  }
  put_on(document);
  stop_rearm_timer();
  return 1;
}

tk::LResult TK_CALLBACK guard_window_procedure(tk::Handle window, std::uint32_t message, tk::WParam w, tk::LParam l) {
  if (message == tk::wm::kContextMenu || message == tk::wm::kRButtonUp) return 1;
  if (message == tk::wm::kDestroy) {
    installed = 0;
    start_rearm_timer();
  }
  return tk::user32::call_window_proc(previous_window_procedure, window, message, w, l);
}

void TK_CALLBACK rearm_tick(tk::Handle, std::uint32_t, std::uintptr_t, std::uint32_t) {
  if (installed) return;
  const tk::Handle document = document_window_of(guarded_host);
  if (document) {
    put_on(document);
    stop_rearm_timer();
  } else if (!tk::user32::is_window(guarded_host)) {
    // A closed window never gets a document window again: ticking on would change nothing.
    stop_rearm_timer();
    rearm_waits_for_offer = true;
  }
}

}  // namespace guard
