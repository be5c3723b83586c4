// How long the system's browser component holds the UI thread while it navigates: a window with
// the component in it navigates to a loopback server's pages one after another, and a thread timer
// of 10 ms measures how late its ticks come while each load runs, until the page's
// DocumentComplete. Prints one line per navigation and the median and worst of the worst
// lateness. Run it beside platform/win32/tests/loopback_server.py (bench/wine/navigation_stall.sh does).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/win32/browser.h"

namespace {

constexpr UINT kPeriodMs = 10;
DWORD g_last_tick = 0;
DWORD g_worst_gap = 0;

void CALLBACK on_tick(HWND, UINT, UINT_PTR, DWORD) {
  const DWORD now = GetTickCount();
  g_worst_gap = std::max(g_worst_gap, now - g_last_tick);
  g_last_tick = now;
}

struct Sink final : tk::native::BrowserSink {
  bool about_to_navigate(const std::string&) override { return true; }
  void document_complete(const std::string& address) override { completed = address; }
  void top_level_load_failed(const std::string& address, tk::native::LoadFailure) override { failed = address; }
  void engine_ended() override {}
  std::string completed, failed;
};

}  // namespace

int main(int argc, char** argv) {
  const char* port = std::getenv("LUMDERA_LOOPBACK_PORT");
  if (!port) {
    std::fprintf(stderr, "navigation_stall: run beside loopback_server.py\n");
    return 2;
  }
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  if (FAILED(OleInitialize(nullptr))) return 3;
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"NavigationStallHost";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, wc.lpszClassName, L"navigation stall", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800,
                             600, nullptr, nullptr, wc.hInstance, nullptr);
  HWND host = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 780, 560, top, nullptr,
                              wc.hInstance, nullptr);
  Sink sink;
  auto made = tk::win32::create_web_browser(host, sink);
  if (!made) {
    std::fprintf(stderr, "navigation_stall: no browser component: %s\n", made.failure().text().c_str());
    return 4;
  }
  std::unique_ptr<tk::native::BrowserComponent> browser = std::move(*made);
  SetTimer(nullptr, 0, kPeriodMs, on_tick);
  std::vector<DWORD> worst;
  for (int i = 0; i <= count; ++i) {
    const std::string address = "http://127.0.0.1:" + std::string(port) + "/page" + std::to_string(i) + ".html";
    sink.completed.clear();
    sink.failed.clear();
    const DWORD start = GetTickCount();
    g_last_tick = start;
    g_worst_gap = 0;
    browser->navigate(address);
    // The call itself may hold the thread; it counts as lateness of the tick that follows it.
    MSG m;
    while (sink.completed != address && sink.failed != address && GetTickCount() - start < 30000) {
      if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      } else {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kPeriodMs, QS_ALLINPUT);
      }
    }
    const DWORD took = GetTickCount() - start;
    const DWORD late = g_worst_gap > kPeriodMs ? g_worst_gap - kPeriodMs : 0;
    // The first load also starts the component's machinery; it is reported, not counted.
    std::printf("navigation %2d: %s in %5lu ms, timer at most %5lu ms late%s\n", i,
                sink.completed == address ? "complete" : sink.failed == address ? "failed  " : "unfinished",
                static_cast<unsigned long>(took), static_cast<unsigned long>(late), i == 0 ? " (first, not counted)" : "");
    if (i > 0) worst.push_back(late);
  }
  std::sort(worst.begin(), worst.end());
  std::printf("worst lateness over %zu navigations: median %lu ms, max %lu ms\n", worst.size(),
              static_cast<unsigned long>(worst[worst.size() / 2]), static_cast<unsigned long>(worst.back()));
  browser.reset();
  DestroyWindow(top);
  OleUninitialize();
  return 0;
}
