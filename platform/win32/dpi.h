// Per-window DPI awareness. A window that is not aware is drawn at 96 DPI and stretched by Windows
// on a scaled screen, which is right for a skin of fixed pixels and blurs a page; an aware one
// draws at the screen's own DPI. The calls came with Windows 10 1607 and are looked up in user32
// at run time; without them every window is what the process is, and nothing here does anything.
#pragma once

#include <windows.h>

namespace tk::win32 {

enum class DpiAwareness { kUnaware, kPerMonitor };

// Sets the calling thread's DPI awareness for its lifetime. Windows made meanwhile keep it, and
// the geometry calls made meanwhile speak its units: an unaware caller sees and moves every
// window in 96-DPI units, which Windows scales for an aware one.
class ThreadDpiAwareness {
 public:
  explicit ThreadDpiAwareness(DpiAwareness awareness);
  // The awareness `window` has; nothing when it cannot be told.
  explicit ThreadDpiAwareness(HWND window);
  ThreadDpiAwareness(const ThreadDpiAwareness&) = delete;
  ThreadDpiAwareness& operator=(const ThreadDpiAwareness&) = delete;
  ~ThreadDpiAwareness();

 private:
  DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

// Whether the window draws at the screen's own DPI (per-monitor aware).
bool draws_at_screen_dpi(HWND window);

}  // namespace tk::win32
