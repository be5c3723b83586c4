// The thread's message queue and timers, and the session's end as Windows tells it.
#include "platform/win32/backend.h"

#include <cwchar>
#include <vector>

#include "platform/win32/browser.h"
#include "platform/win32/window_procedure.h"

namespace tk::win32 {

using namespace tk::native::names;

namespace {

// Adds a shown dialog box to the list of HWNDs that `list` points at.
BOOL CALLBACK collect_dialog(HWND hwnd, LPARAM list) {
  wchar_t name[16] = {};
  if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, name, 16) && std::wcscmp(name, L"#32770") == 0) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  }
  return TRUE;
}

}  // namespace

// --- messages and timers --------------------------------------------------------------------------

void Win32Backend::post_message(Handle window, std::uint32_t id, WParam w, LParam l) {
  PostMessageW(hwnd_of(window), id, w, l);
}

void Win32Backend::post_quit(int exit_code) { PostQuitMessage(exit_code); }

void Win32Backend::end_session() {
  // Sent to every top-level window, the next perhaps while this one's end is still running.
  if (ending_session_) return;
  PostMessageW(messages_, tk::wm::kEndSession, 0, 0);
  if (!session_end_handler_) return;
  // Under a page's dialog the component's own modal loop is on the stack: ending the windows here
  // would tear the component down beneath its dialog. The dialog is closed instead, and the request
  // waits until its loop has returned (end_request_dispatched keeps it from that loop).
  if (page_dialog_open()) {
    close_page_dialogs();
    return;
  }
  // The system may end the process once the windows have answered, so the toolkit carries the
  // request out before the answer wherever it can; elsewhere (inside a handler, a window's build)
  // the request waits for its loop's next turn.
  ending_session_ = true;
  session_end_handler_();
  ending_session_ = false;
}

void Win32Backend::end_request_dispatched() {
  if (ending_session_) return;
  if (page_dialog_open()) {
    end_request_kept_ = true;
    return;
  }
  ending_session_ = true;
  const bool ended = session_end_handler_ && session_end_handler_();
  ending_session_ = false;
  if (!ended) end_request_kept_ = true;
}

std::vector<HWND> Win32Backend::page_dialogs() {
  std::vector<HWND> shown, found;
  EnumThreadWindows(GetCurrentThreadId(), collect_dialog, reinterpret_cast<LPARAM>(&shown));
  const bool told = page_dialog_running();
  for (HWND dialog : shown) {
    bool ours = told;
    for (HWND owner = GetWindow(dialog, GW_OWNER); owner && !ours; owner = GetWindow(owner, GW_OWNER)) {
      ours = find(handle_of(owner)) != nullptr;
    }
    if (ours) found.push_back(dialog);
  }
  return found;
}

bool Win32Backend::page_dialog_open() { return page_dialog_running() || !page_dialogs().empty(); }

void Win32Backend::close_page_dialogs() {
  // As the player's Cancel or close box would, which for a prompt is the answer that does nothing.
  for (HWND dialog : page_dialogs()) PostMessageW(dialog, WM_CLOSE, 0, 0);
}

bool Win32Backend::peek_message(native::Message& out) {
  if (end_request_kept_) {
    end_request_kept_ = false;
    have_last_ = false;
    out = native::Message{0, tk::wm::kEndSession, 0, 0};
    return true;
  }
  MSG m{};
  if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) return false;
  last_ = m;
  have_last_ = true;
  out = native::Message{handle_of(m.hwnd), m.message, m.wParam, m.lParam};
  // The end request goes to the toolkit as a request to no window, as on every platform.
  if (m.hwnd == messages_ && m.message == tk::wm::kEndSession) out.window = 0;
  return true;
}

void Win32Backend::wait_message() { WaitMessage(); }

MSG Win32Backend::original_of(const native::Message& m) const {
  if (have_last_ && last_.hwnd == hwnd_of(m.window) && last_.message == m.id && last_.wParam == m.wparam &&
      last_.lParam == m.lparam) {
    return last_;
  }
  MSG made{};
  made.hwnd = hwnd_of(m.window);
  made.message = m.id;
  made.wParam = m.wparam;
  made.lParam = m.lparam;
  made.time = static_cast<DWORD>(GetMessageTime());
  const DWORD pos = GetMessagePos();
  made.pt = POINT{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
  return made;
}

bool Win32Backend::pre_translate(const native::Message& m) {
  if (m.id == WM_LBUTTONDOWN || m.id == WM_MBUTTONDOWN) note_browser_press(original_of(m));
  if (m.id < WM_KEYFIRST || m.id > WM_KEYLAST) return false;
  // The browser's TranslateAccelerator wants the message as the queue gave it, time and point
  // included.
  MSG original = original_of(m);
  return translate_browser_accelerator(original);
}

void Win32Backend::dispatch(const native::Message& m) {
  const MSG original = original_of(m);
  TranslateMessage(&original);
  // A WM_TIMER without a window goes to the timer's procedure in its lParam.
  DispatchMessageW(&original);
}

std::uint32_t Win32Backend::tick_count() { return GetTickCount(); }

std::uintptr_t Win32Backend::set_timer(std::uint32_t period_ms, native::TimerProc proc) {
  return SetTimer(nullptr, 0, period_ms, function_cast<TIMERPROC>(proc));
}

bool Win32Backend::kill_timer(std::uintptr_t id) { return KillTimer(nullptr, id) != FALSE; }


}  // namespace tk::win32
