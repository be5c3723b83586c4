// The context-menu guard: it sits on one browser's document window at a time and swallows the
// messages that would open the page's context menu there.
#pragma once

#include "toolkit/toolkit.h"

namespace guard {

inline constexpr std::uint32_t kRearmPeriodMs = 100;

// The guard's values, program-wide.
extern tk::Handle guarded_host;
extern tk::Bool installed;
extern tk::WindowProc previous_window_procedure;
extern std::uintptr_t rearm_timer;

void reset_values();

// Offers a browser window to the guard: it becomes the guarded host, and the guard goes on its
// document window when it sits nowhere yet. True when this call put it there.
tk::Bool install_guard(tk::Handle browser_window);

// The first child taken three times from the window, or 0.
tk::Handle document_window_of(tk::Handle window);

tk::LResult TK_CALLBACK guard_window_procedure(tk::Handle window, std::uint32_t message, tk::WParam w, tk::LParam l);
void TK_CALLBACK rearm_tick(tk::Handle window, std::uint32_t message, std::uintptr_t id, std::uint32_t time);

}  // namespace guard
