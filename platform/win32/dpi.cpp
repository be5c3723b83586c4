#include "platform/win32/dpi.h"

namespace tk::win32 {
namespace {

struct DpiCalls {
  DPI_AWARENESS_CONTEXT(WINAPI* set_thread)(DPI_AWARENESS_CONTEXT) = nullptr;
  DPI_AWARENESS_CONTEXT(WINAPI* of_window)(HWND) = nullptr;
  DPI_AWARENESS(WINAPI* awareness)(DPI_AWARENESS_CONTEXT) = nullptr;
};

template <typename F>
void look_up(HMODULE user32, const char* name, F& f) {
  f = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

const DpiCalls& calls() {
  static const DpiCalls c = [] {
    DpiCalls found;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
      look_up(user32, "SetThreadDpiAwarenessContext", found.set_thread);
      look_up(user32, "GetWindowDpiAwarenessContext", found.of_window);
      look_up(user32, "GetAwarenessFromDpiAwarenessContext", found.awareness);
    }
    return found;
  }();
  return c;
}

}  // namespace

ThreadDpiAwareness::ThreadDpiAwareness(DpiAwareness awareness) {
  if (!calls().set_thread) return;
  if (awareness == DpiAwareness::kUnaware) {
    previous_ = calls().set_thread(DPI_AWARENESS_CONTEXT_UNAWARE);
    return;
  }
  // The second version also scales the frame and the system's dialogs; Windows 10 before 1703
  // (and Wine 8) know only the first.
  previous_ = calls().set_thread(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (!previous_) previous_ = calls().set_thread(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

ThreadDpiAwareness::ThreadDpiAwareness(HWND window) {
  if (!calls().set_thread || !calls().of_window) return;
  if (DPI_AWARENESS_CONTEXT context = calls().of_window(window)) previous_ = calls().set_thread(context);
}

ThreadDpiAwareness::~ThreadDpiAwareness() {
  if (previous_) calls().set_thread(previous_);
}

bool draws_at_screen_dpi(HWND window) {
  if (!calls().of_window || !calls().awareness) return false;
  const DPI_AWARENESS_CONTEXT context = calls().of_window(window);
  return context && calls().awareness(context) == DPI_AWARENESS_PER_MONITOR_AWARE;
}

}  // namespace tk::win32
