#include "guard/guard.h"

namespace guard {

tk::Handle guarded_host = 0;
tk::Bool installed = 0;
tk::WindowProc previous_window_procedure = nullptr;
std::uintptr_t rearm_timer = 0;

namespace {

void put_on(tk::Handle document_window) {
  previous_window_procedure = tk::user32::set_window_proc(document_window, guard_window_procedure);
  installed = 1;
}

// At most one re-arm timer runs: one whose work is done would tick for the rest of the run.
void stop_rearm_timer() {
  if (rearm_timer != 0) tk::user32::kill_timer(rearm_timer);
  rearm_timer = 0;
}

}  // namespace

void reset_values() {
  guarded_host = 0;
  installed = 0;
  previous_window_procedure = nullptr;
  rearm_timer = 0;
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
  if (installed || !document) return 0;
  put_on(document);
  stop_rearm_timer();
  return 1;
}

tk::LResult TK_CALLBACK guard_window_procedure(tk::Handle window, std::uint32_t message, tk::WParam w, tk::LParam l) {
  if (message == tk::user32::kWmContextMenu || message == tk::user32::kWmRButtonUp) return 1;
  if (message == tk::user32::kWmDestroy) {
    installed = 0;
    stop_rearm_timer();
    rearm_timer = tk::user32::set_timer(kRearmPeriodMs, rearm_tick);
  }
  return tk::user32::call_window_proc(previous_window_procedure, window, message, w, l);
}

void TK_CALLBACK rearm_tick(tk::Handle, std::uint32_t, std::uintptr_t, std::uint32_t) {
  const tk::Handle document = document_window_of(guarded_host);
  if (!document || installed) return;
  put_on(document);
  stop_rearm_timer();
}

}  // namespace guard
