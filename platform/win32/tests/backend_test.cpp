// The Win32 backend against the real Windows calls (run under Wine): window classes, styles and
// placements, outlines, procedures and subclassing, destruction order, the queue and thread
// timers, the move from a press, the keyboard focus and the pages, painting through the canvas and
// in one colour, the pointer, the session's end through the toolkit (a page's alert included), the
// shell link, the desktop folder, the existence test and the message box's texts.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/tests/backend_contract.h"
#include "toolkit/toolkit.h"
#include "toolkit/testing.h"
#include "platform/win32/backend.h"
#include "platform/win32/browser.h"
#include "platform/win32/codepage.h"
#include "platform/win32/dpi.h"
#include "platform/win32/paths.h"
#include "platform/win32/tests/fake_web_browser.h"
#include "platform/win32/window_procedure.h"

namespace {

using tk::LParam;
using tk::LResult;
using tk::WParam;
using tk::native::backend;
using tk::native::Handle;
using tk::native::Rect;
using tk::native::WindowSpec;
using tk::native::WindowRole;
using tk::native::WindowStyle;
using tk::win32::hwnd_of;
using tk::win32::window_procedure;

std::vector<std::string> g_log;
std::map<Handle, std::string> g_names;

std::string name_of(Handle h) {
  auto it = g_names.find(h);
  return it == g_names.end() ? "?" : it->second;
}

LResult TK_CALLBACK logging_proc(Handle h, std::uint32_t m, WParam w, LParam l) {
  switch (m) {
    case tk::wm::kDestroy: g_log.push_back("destroy " + name_of(h)); break;
    case tk::wm::kNcDestroy: g_log.push_back("ncdestroy " + name_of(h)); break;
    case tk::wm::kMouseLeave: g_log.push_back("leave " + name_of(h)); break;
    case tk::wm::kCaptureChanged: g_log.push_back("capture lost " + name_of(h)); break;
    default:
      if (m >= tk::wm::kUser && m < 0xC000) {
        g_log.push_back("message " + name_of(h) + " " + std::to_string(m) + " " + std::to_string(w) + " " +
                        std::to_string(l));
        return 42;
      }
      break;
  }
  return backend().default_window_proc(h, m, w, l);
}

std::string text_of(HWND hwnd) {
  wchar_t buffer[256] = {};
  GetWindowTextW(hwnd, buffer, 256);
  return tk::win32::narrow(buffer, tk::win32::kUtf8CodePage);
}

std::string class_of(Handle h) {
  wchar_t buffer[64] = {};
  GetClassNameW(hwnd_of(h), buffer, 64);
  return tk::win32::narrow(buffer, tk::win32::kUtf8CodePage);
}

// The program's texts are code page 936; the tests write them in UTF-8.
std::string cp936(const char* utf8) {
  return tk::win32::narrow(tk::win32::widen(utf8, tk::win32::kUtf8CodePage), tk::win32::kChineseCodePage);
}

// The contract every backend keeps (platform/tests/backend_contract.h), on the real window system:
// its timers fall due while the thread sleeps, and a tick is made when the queue is next read.
const backend_contract::Target kWin32{"Win32", backend, [] { return static_cast<bool>(backend().initialise()); },
                                      [](std::uint32_t ms) { Sleep(ms); }};
using backend_contract::BackendContract;
INSTANTIATE_TEST_SUITE_P(OnWindows, BackendContract, ::testing::Values(&kWin32), backend_contract::target_name);

class Win32 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend().initialise());
    g_log.clear();
    g_names.clear();
    drain();
  }
  void TearDown() override {
    for (Handle h : made_) {
      if (backend().is_window(h)) backend().destroy_window(h);
    }
    drain();
    backend().shutdown();
  }

  Handle make(const std::string& name, Handle parent = 0, Rect r = Rect{40, 40, 240, 140},
              std::optional<WindowRole> role = std::nullopt, WindowStyle style = WindowStyle::kPopup) {
    WindowSpec want;
    want.style = parent ? WindowStyle::kChild : style;
    want.parent = parent;
    want.title = name;
    want.rect = r;
    want.proc = logging_proc;
    want.role = role ? *role : parent ? WindowRole::kShapeBox : WindowRole::kWindow;
    const Handle h = backend().create_window(want).value_or(0);
    g_names[h] = name;
    if (!parent) made_.push_back(h);
    return h;
  }

  std::vector<tk::native::Message> drain() { return backend_contract::drain(backend()); }

  // Runs the message loop's pieces until `done` holds; false when it still does not after `ms`.
  static bool pump_until(const std::function<bool()>& done, DWORD ms = 3000) {
    const DWORD start = GetTickCount();
    tk::native::Message m;
    while (!done()) {
      if (GetTickCount() - start > ms) return false;
      if (backend().peek_message(m)) {
        if (!backend().pre_translate(m)) backend().dispatch(m);
      } else {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      }
    }
    return true;
  }

  std::vector<Handle> made_;
};

std::ptrdiff_t at(const std::string& entry) {
  auto it = std::find(g_log.begin(), g_log.end(), entry);
  return it == g_log.end() ? -1 : it - g_log.begin();
}

// --- windows -----------------------------------------------------------------------------------

TEST_F(Win32, PopupHasNoFrameAndATaskBarButtonAndIsCreatedHidden) {
  const Handle h = make("Lumdera", 0, Rect{-39, 12, 1064, 768});
  ASSERT_TRUE(h);
  const LONG style = GetWindowLongW(hwnd_of(h), GWL_STYLE);
  const LONG ex = GetWindowLongW(hwnd_of(h), GWL_EXSTYLE);
  EXPECT_TRUE(style & WS_POPUP);
  for (LONG frame : {WS_BORDER, WS_DLGFRAME, WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) {
    EXPECT_EQ(style & frame, 0) << std::hex << frame;
  }
  EXPECT_TRUE(ex & WS_EX_APPWINDOW);
  EXPECT_FALSE(ex & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(backend().is_visible(h));
  EXPECT_EQ(class_of(h), "LumderaWindow");
  // Without a frame the client area is the whole window.
  EXPECT_EQ(backend().window_rect(h), (Rect{-39, 12, 1064, 768}));
  EXPECT_EQ(backend().client_size(h), (tk::native::Size{1103, 756}));
}

TEST_F(Win32, FramedWindowKeepsItsNormalPlacementWhileMaximised) {
  const Handle h = make("game", 0, Rect{50, 50, 1050, 850}, std::nullopt, WindowStyle::kFramed);
  ASSERT_TRUE(h);
  const LONG style = GetWindowLongW(hwnd_of(h), GWL_STYLE);
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  WINDOWPLACEMENT p{};
  p.length = sizeof(p);
  ASSERT_TRUE(GetWindowPlacement(hwnd_of(h), &p));
  EXPECT_EQ(p.rcNormalPosition.left, 50);
  EXPECT_EQ(p.rcNormalPosition.top, 50);
  EXPECT_EQ(p.rcNormalPosition.right - p.rcNormalPosition.left, 1000);
  EXPECT_EQ(p.rcNormalPosition.bottom - p.rcNormalPosition.top, 800);

  backend().show_window(h, tk::native::Show::kMaximize);
  EXPECT_TRUE(backend().is_visible(h));
  EXPECT_TRUE(backend().is_maximized(h));
  RECT r{};
  GetWindowRect(hwnd_of(h), &r);
  EXPECT_EQ(backend().window_rect(h), (Rect{r.left, r.top, r.right, r.bottom}));
  EXPECT_GT(r.right - r.left, 1000) << "maximised on a 1280 x 1024 screen";

  // Moving a maximised window changes where it restores to, not its state.
  backend().move_window(h, Rect{60, 70, 860, 670});
  EXPECT_TRUE(backend().is_maximized(h));
  backend().show_window(h, tk::native::Show::kRestore);
  EXPECT_FALSE(backend().is_maximized(h));
  EXPECT_EQ(backend().window_rect(h), (Rect{60, 70, 860, 670}));
  backend().show_window(h, tk::native::Show::kMinimize);
  EXPECT_TRUE(backend().is_minimized(h));
  backend().show_window(h, tk::native::Show::kRestore);
  EXPECT_FALSE(backend().is_minimized(h));
  EXPECT_EQ(backend().window_rect(h), (Rect{60, 70, 860, 670}));
}

// OLE that cannot be had on the thread says so with its HRESULT: a thread whose apartment is
// already multithreaded cannot be the UI thread.
struct OleAttempt {
  bool failed = false;
  std::string says;
};
DWORD WINAPI initialise_in_a_multithreaded_apartment(void* attempt) {
  auto& a = *static_cast<OleAttempt*>(attempt);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const tk::Result<void> up = backend().initialise();
  a.failed = !up;
  if (!up) a.says = up.failure().text();
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

TEST_F(Win32, InitialiseInAMultithreadedApartmentNamesOleAndItsHresult) {
  backend().shutdown();
  OleAttempt attempt;
  const HANDLE thread = CreateThread(nullptr, 0, initialise_in_a_multithreaded_apartment, &attempt, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  ASSERT_TRUE(backend().initialise());
  EXPECT_TRUE(attempt.failed);
  EXPECT_EQ(attempt.says, "OleInitialize failed (0x80010106)");  // RPC_E_CHANGED_MODE
}

TEST_F(Win32, ChildrenGetTheirRoleClassAndParentClientCoordinates) {
  const Handle top = make("top", 0, Rect{100, 100, 500, 400}, std::nullopt, WindowStyle::kFramed);
  const struct {
    const char* role;
    WindowRole kind;
    const char* window_class;
  } cases[] = {{"picture button", WindowRole::kPictureButton, "LumderaPictureButton"},
               {"shape box", WindowRole::kShapeBox, "LumderaShapeBox"},
               {"web-browser", WindowRole::kWebBrowser, "LumderaBrowserHost"},
               {"anything else", WindowRole::kWindow, "LumderaChild"}};
  for (const auto& c : cases) {
    const Handle child = make(c.role, top, Rect{10, 20, 110, 70}, c.kind);
    ASSERT_TRUE(child) << c.role;
    EXPECT_EQ(class_of(child), c.window_class);
    const LONG style = GetWindowLongW(hwnd_of(child), GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_FALSE(style & WS_VISIBLE);
    EXPECT_EQ(GetParent(hwnd_of(child)), hwnd_of(top));
    // The framed parent's client area does not start at its outer corner.
    EXPECT_EQ(backend().window_rect(child), (Rect{10, 20, 110, 70})) << c.role;
    EXPECT_EQ(backend().client_size(child), (tk::native::Size{100, 50}));
  }
  const auto orphan = backend().create_window(
      WindowSpec{WindowStyle::kChild, 0, "orphan", Rect{0, 0, 5, 5}, true, true, logging_proc, WindowRole::kShapeBox, ""});
  ASSERT_FALSE(orphan) << "a child needs a parent";
  EXPECT_EQ(orphan.failure().text(), "win32: no parent window (0x00000578)");
}

TEST_F(Win32, TitlesAreUtf8AndTopLevelWindowsCarryTheApplicationIcon) {
  const Handle h = make("启动器窗口");
  const Handle child = make("关闭按钮", h, Rect{1, 1, 5, 5}, WindowRole::kPictureButton);
  EXPECT_EQ(text_of(hwnd_of(h)), "启动器窗口");
  EXPECT_EQ(text_of(hwnd_of(child)), "关闭按钮");
  // The icon group comes from this program's own resources, as from the executable's.
  EXPECT_NE(SendMessageW(hwnd_of(h), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(hwnd_of(h), WM_GETICON, ICON_SMALL, 0), 0);

  WindowSpec plain{WindowStyle::kPopup, 0, "plain", Rect{0, 0, 50, 50}, false, false, logging_proc, WindowRole::kWindow, ""};
  const Handle bare = backend().create_window(plain).value_or(0);
  made_.push_back(bare);
  EXPECT_EQ(SendMessageW(hwnd_of(bare), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_TRUE(GetWindowLongW(hwnd_of(bare), GWL_EXSTYLE) & WS_EX_TOOLWINDOW) << "no task-bar button";
}

// --- outlines ----------------------------------------------------------------------------------

struct RegionFacts {
  int kind = ERROR;
  DWORD rectangles = 0;
};

RegionFacts region_of(Handle h) {
  tk::win32::GdiObject<HRGN> probe(CreateRectRgn(0, 0, 0, 0));
  RegionFacts facts;
  facts.kind = GetWindowRgn(hwnd_of(h), probe.get());
  if (facts.kind == ERROR) return facts;
  const DWORD size = GetRegionData(probe.get(), 0, nullptr);
  std::vector<DWORD> buffer(size / sizeof(DWORD) + 1);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  if (GetRegionData(probe.get(), size, data)) facts.rectangles = data->rdh.nCount;
  return facts;
}

bool in_window_region(Handle h, int x, int y) {
  tk::win32::GdiObject<HRGN> probe(CreateRectRgn(0, 0, 0, 0));
  return GetWindowRgn(hwnd_of(h), probe.get()) != ERROR && PtInRegion(probe.get(), x, y);
}

TEST_F(Win32, OutlineIsOneRegionOfTheRectanglesAndSurvivesHidingAndMinimising) {
  const Handle h = make("shaped", 0, Rect{30, 30, 230, 130});
  EXPECT_EQ(region_of(h).kind, ERROR) << "no outline before one is set";
  // A frame: one full row, two runs with a hole between them, another full row.
  const Rect ring[] = {{0, 0, 10, 1}, {0, 1, 3, 2}, {7, 1, 10, 2}, {0, 2, 10, 3}};
  backend().set_window_region(h, ring, 4);
  RegionFacts facts = region_of(h);
  EXPECT_EQ(facts.kind, COMPLEXREGION);
  EXPECT_EQ(facts.rectangles, 4u);
  EXPECT_TRUE(in_window_region(h, 1, 1));
  EXPECT_TRUE(in_window_region(h, 9, 2));
  EXPECT_FALSE(in_window_region(h, 5, 1)) << "the hole";
  EXPECT_FALSE(in_window_region(h, 10, 0)) << "right of the rows";

  // Rows of the same span are one band of the region.
  const Rect column[] = {{2, 0, 8, 1}, {2, 1, 8, 2}, {2, 2, 8, 3}};
  backend().set_window_region(h, column, 3);
  facts = region_of(h);
  EXPECT_EQ(facts.kind, SIMPLEREGION);
  EXPECT_EQ(facts.rectangles, 1u);

  for (tk::native::Show how : {tk::native::Show::kNormal, tk::native::Show::kHide, tk::native::Show::kShow,
                               tk::native::Show::kMinimize, tk::native::Show::kRestore}) {
    backend().show_window(h, how);
    EXPECT_EQ(region_of(h).rectangles, 1u) << static_cast<int>(how);
    EXPECT_TRUE(in_window_region(h, 2, 2));
  }

  backend().set_window_region(h, nullptr, 0);
  EXPECT_EQ(region_of(h).kind, NULLREGION) << "an outline of nothing hides the whole window";
}

// --- procedures --------------------------------------------------------------------------------

tk::WindowProc g_previous = nullptr;
LResult TK_CALLBACK replacement_proc(Handle h, std::uint32_t m, WParam w, LParam l) {
  if (m == tk::wm::kUser) {
    g_log.push_back("replacement " + std::to_string(w));
    if (w == 2) return 7;  // kept: the procedure before it never hears of it
  }
  return backend().call_window_proc(g_previous, h, m, w, l);
}

TEST_F(Win32, AReplacedProcedureGetsEveryMessageAndMayCallThrough) {
#ifdef _WIN64
  // 64-bit images are placed above 4 GB, so a procedure's address cut to 32 bits on its way to
  // the system names nothing, and this test sees it.
  ASSERT_GT(reinterpret_cast<std::uintptr_t>(&replacement_proc), std::uintptr_t{0xFFFFFFFF});
#endif
  const Handle top = make("top");
  g_previous = backend().set_window_proc(top, replacement_proc);
  ASSERT_NE(g_previous, nullptr);
  EXPECT_EQ(window_procedure(hwnd_of(top)), reinterpret_cast<LONG_PTR>(replacement_proc));

  EXPECT_EQ(backend().send_message(top, tk::wm::kUser, 1, 5), 42) << "the toolkit's procedure answered through it";
  EXPECT_EQ(backend().send_message(top, tk::wm::kUser, 2, 5), 7);
  EXPECT_EQ(g_log, (std::vector<std::string>{"replacement 1", "message top 1024 1 5", "replacement 2"}));

  EXPECT_EQ(backend().set_window_proc(top, g_previous), replacement_proc);
  g_log.clear();
  EXPECT_EQ(backend().send_message(top, tk::wm::kUser, 3, 0), 42);
  EXPECT_EQ(g_log, (std::vector<std::string>{"message top 1024 3 0"}));

  backend().destroy_window(top);
  EXPECT_EQ(backend().set_window_proc(top, replacement_proc), nullptr) << "a gone window has no procedure";
}

LResult TK_CALLBACK passing_proc(Handle h, std::uint32_t m, WParam w, LParam l) {
  return backend().call_window_proc(g_previous, h, m, w, l);
}

// A page's document window: a wide window of another class, which records the characters typed
// into it.
std::vector<WPARAM> g_page_chars;
LRESULT CALLBACK page_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_CHAR) g_page_chars.push_back(wp);
  return DefWindowProcW(w, m, wp, lp);
}

TEST_F(Win32, ASubclassedWideWindowStaysWideAndGetsEveryCharacterAsTyped) {
  // The guard subclasses the browser component's document window; through a window made ANSI the
  // characters its ANSI code page cannot hold would reach the page as "?". One for each page:
  // Korean, which neither 936 nor 1252 holds, Chinese, and a Latin letter beyond 1252.
  const wchar_t typed[] = {0xD55C, 0x4E2D, 0x0151, L'a'};
  WNDCLASSW wc{};
  wc.lpfnWndProc = page_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"LumderaTestPage";
  ASSERT_TRUE(RegisterClassW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
  HWND page = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(page);
  const Handle h = tk::win32::handle_of(page);
  g_previous = backend().set_window_proc(h, passing_proc);
  ASSERT_NE(g_previous, nullptr);
  EXPECT_TRUE(IsWindowUnicode(page));

  g_page_chars.clear();
  for (wchar_t c : typed) PostMessageW(page, WM_CHAR, c, 1);
  ASSERT_TRUE(pump_until([&] { return g_page_chars.size() == std::size(typed); }));
  for (std::size_t i = 0; i < std::size(typed); ++i) EXPECT_EQ(g_page_chars[i], typed[i]) << i;

  // A wide window of the system's classes takes its wide text through the procedure too.
  const std::wstring text = L"\uD55C\u4E2D\u0151";
  SendMessageW(page, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  wchar_t back[16] = {};
  GetWindowTextW(page, back, 16);
  EXPECT_EQ(std::wstring(back), text);
  DestroyWindow(page);
}

// --- the screen's DPI ----------------------------------------------------------------------------

RECT pixels_of(HWND hwnd) {
  // As the window itself sees it.
  const tk::win32::ThreadDpiAwareness as_it(hwnd);
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

// Run at 96 DPI and, with the registry's LogPixels, at 144: the framed window (the game's) draws
// at the screen's own DPI, the popup (the skin) is left for Windows to stretch, and the toolkit's
// numbers are 96-DPI units for both.
TEST_F(Win32, TheFramedWindowDrawsAtTheScreensDpiAndBothSpeakIn96DpiUnits) {
  int dpi = 96;
  {
    const tk::win32::ThreadDpiAwareness aware(tk::win32::DpiAwareness::kPerMonitor);
    HDC screen = GetDC(nullptr);
    dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
  }
  std::printf("[ info     ] %d DPI\n", dpi);
  const Handle skin = make("skin", 0, Rect{10, 10, 410, 310});
  // Sizes that fit the tests' screen at 150% and scale to whole pixels.
  const Handle game = make("game", 0, Rect{50, 50, 650, 450}, std::nullopt, WindowStyle::kFramed);
  const Handle page = make("page", game, Rect{0, 0, 584, 360}, WindowRole::kWebBrowser);
  EXPECT_FALSE(tk::win32::draws_at_screen_dpi(hwnd_of(skin)));
  EXPECT_TRUE(tk::win32::draws_at_screen_dpi(hwnd_of(game)));
  EXPECT_TRUE(tk::win32::draws_at_screen_dpi(hwnd_of(page)));

  const struct {
    Handle h;
    int width, height, pixels_wide, pixels_high;
  } cases[] = {
      {skin, 400, 300, 400, 300},
      {game, 600, 400, MulDiv(600, dpi, 96), MulDiv(400, dpi, 96)},
      {page, 584, 360, MulDiv(584, dpi, 96), MulDiv(360, dpi, 96)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name_of(c.h));
    const Rect r = backend().window_rect(c.h);
    EXPECT_EQ(r.width(), c.width);
    EXPECT_EQ(r.height(), c.height);
    const RECT p = pixels_of(hwnd_of(c.h));
    EXPECT_NEAR(p.right - p.left, c.pixels_wide, 1);
    EXPECT_NEAR(p.bottom - p.top, c.pixels_high, 1);
  }
  // Moved in the same units, as the size handler moves the page.
  backend().move_window(page, Rect{0, 0, 500, 300});
  EXPECT_EQ(backend().client_size(page).width, 500);
  const RECT p = pixels_of(hwnd_of(page));
  EXPECT_NEAR(p.right - p.left, MulDiv(500, dpi, 96), 1);
}

// --- the queue and timers ------------------------------------------------------------------------

TEST_F(Win32, PostedMessagesComeOutOfTheQueueUntouchedAndReachTheProcedure) {
  const Handle top = make("top");
  const std::uint32_t ids[] = {tk::wm::kUser, tk::wm::kUser + 0x101, WM_APP + 7};
  for (std::uint32_t id : ids) backend().post_message(top, id, id + 1, -3);
  std::vector<tk::native::Message> got;
  ASSERT_TRUE(pump_until([&] {
    tk::native::Message m;
    while (backend().peek_message(m)) {
      if (m.window == top) got.push_back(m);
      backend().dispatch(m);
    }
    return got.size() == 3;
  }));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].id, ids[i]);
    EXPECT_EQ(got[i].wparam, ids[i] + 1);
    EXPECT_EQ(got[i].lparam, -3);
    EXPECT_EQ(at("message top " + std::to_string(ids[i]) + " " + std::to_string(ids[i] + 1) + " -3"),
              static_cast<std::ptrdiff_t>(i));
  }
}

struct Tick {
  Handle window;
  std::uint32_t message;
  std::uintptr_t id;
};
std::vector<Tick> g_ticks;
void TK_CALLBACK record_tick(Handle window, std::uint32_t message, std::uintptr_t id, std::uint32_t) {
  g_ticks.push_back({window, message, id});
}

TEST_F(Win32, ThreadTimersAreDispatchedToTheirProcedureUntilKilled) {
  g_ticks.clear();
  const std::uintptr_t id = backend().set_timer(10, record_tick);
  ASSERT_NE(id, 0u);
  tk::native::Message m;
  int seen = 0;
  while (g_ticks.size() < 3) {
    while (!backend().peek_message(m)) backend().wait_message();
    if (m.id == tk::wm::kTimer && m.window == 0) {
      ++seen;
      EXPECT_FALSE(backend().pre_translate(m)) << "a thread timer's message is never consumed";
    }
    backend().dispatch(m);
  }
  EXPECT_EQ(seen, 3);
  for (const Tick& t : g_ticks) {
    EXPECT_EQ(t.window, 0u);
    EXPECT_EQ(t.message, tk::wm::kTimer);
    EXPECT_EQ(t.id, id);
  }
  EXPECT_TRUE(backend().kill_timer(id));
  EXPECT_FALSE(backend().kill_timer(id)) << "already gone";
  drain();
  g_ticks.clear();
  pump_until([] { return false; }, 100);
  EXPECT_TRUE(g_ticks.empty());
}

// --- input -------------------------------------------------------------------------------------

TEST_F(Win32, HandPointerIsSetOnlyOverTheClientAreaOfItsWindow) {
  const Handle top = make("top", 0, Rect{40, 40, 240, 140});
  const Handle button = make("button", top, Rect{10, 10, 60, 40}, WindowRole::kPictureButton);
  backend().set_cursor(button, tk::native::Cursor::kHand);
  const HCURSOR hand = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND));
  const HCURSOR arrow = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  const struct {
    Handle window;
    WORD hit;
    HCURSOR expected;
  } cases[] = {{button, HTCLIENT, hand}, {button, HTBORDER, arrow}, {top, HTCLIENT, arrow}};
  for (const auto& c : cases) {
    SetCursor(nullptr);
    SendMessageW(hwnd_of(c.window), WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd_of(c.window)),
                 MAKELPARAM(c.hit, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), c.expected) << name_of(c.window) << " hit " << c.hit;
  }
}

TEST_F(Win32, PictureButtonHearsThePointerLeave) {
  const Handle top = make("top", 0, Rect{300, 300, 500, 400});
  const Handle button = make("button", top, Rect{10, 10, 60, 40}, WindowRole::kPictureButton);
  const Handle box = make("box", top, Rect{70, 10, 120, 40}, WindowRole::kShapeBox);
  for (Handle h : {top, button, box}) backend().show_window(h, tk::native::Show::kShow);
  UpdateWindow(hwnd_of(top));
  for (auto [window, x] : {std::pair{button, 335}, std::pair{box, 395}}) {
    SetCursorPos(x, 325);  // over the child
    g_log.clear();
    ASSERT_TRUE(pump_until([&] { return GetCapture() == nullptr && WindowFromPoint(POINT{x, 325}) == hwnd_of(window); }));
    pump_until([] { return false; }, 100);  // the pointer's own move reaches the child
    SetCursorPos(5, 5);                     // and leaves it
    const bool left = pump_until([&] { return at("leave " + name_of(window)) >= 0; }, 1000);
    EXPECT_EQ(left, window == button) << name_of(window) << ": only picture buttons track the pointer";
  }
}

// Through the accessibility interface as a screen reader asks for a window's object: the
// button's name and role, its place, and a default action that clicks it through the queue. The
// window's text, which the program could read, stays the name it was built with.
TEST_F(Win32, APictureButtonIsANamedPushButtonToTheAccessibilityInterface) {
  const Handle top = make("top", 0, Rect{300, 300, 500, 400});
  WindowSpec want;
  want.style = WindowStyle::kChild;
  want.parent = top;
  want.title = "最小化按钮";
  want.rect = Rect{10, 20, 60, 50};
  want.proc = logging_proc;
  want.role = WindowRole::kPictureButton;
  want.accessible_name = "最小化";
  const Handle button = backend().create_window(want).value_or(0);
  ASSERT_TRUE(button);
  g_names[button] = "button";
  const Handle box = make("box", top, Rect{70, 10, 120, 40}, WindowRole::kShapeBox);
  for (Handle h : {top, button, box}) backend().show_window(h, tk::native::Show::kShow);

  tk::win32::ComPtr<IAccessible> object;
  ASSERT_EQ(AccessibleObjectFromWindow(hwnd_of(button), OBJID_CLIENT, IID_IAccessible, object.put_void()), S_OK);
  ASSERT_TRUE(object);
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  ASSERT_EQ(object->get_accName(self, &name), S_OK);
  EXPECT_EQ(tk::win32::narrow(name, tk::win32::kUtf8CodePage), "最小化");
  SysFreeString(name);
  VARIANT role;
  VariantInit(&role);
  ASSERT_EQ(object->get_accRole(self, &role), S_OK);
  EXPECT_EQ(role.vt, VT_I4);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_PUSHBUTTON);
  LONG x = 0, y = 0, width = 0, height = 0;
  ASSERT_EQ(object->accLocation(&x, &y, &width, &height, self), S_OK);
  POINT corner{0, 0};
  ClientToScreen(hwnd_of(button), &corner);
  EXPECT_EQ((std::vector<LONG>{x, y, width, height}), (std::vector<LONG>{corner.x, corner.y, 50, 30}));
  EXPECT_EQ(text_of(hwnd_of(button)), "最小化按钮");

  // A box is no button: the system's object, named by its window text.
  tk::win32::ComPtr<IAccessible> other;
  ASSERT_EQ(AccessibleObjectFromWindow(hwnd_of(box), OBJID_CLIENT, IID_IAccessible, other.put_void()), S_OK);
  VARIANT other_role;
  VariantInit(&other_role);
  ASSERT_EQ(other->get_accRole(self, &other_role), S_OK);
  EXPECT_NE(other_role.lVal, ROLE_SYSTEM_PUSHBUTTON);

  struct Seen {
    static LResult TK_CALLBACK proc(Handle h, std::uint32_t m, WParam w, LParam l) {
      if (m == tk::wm::kLButtonDown || m == tk::wm::kLButtonUp) {
        g_log.push_back(std::string(m == tk::wm::kLButtonDown ? "down " : "up ") + std::to_string(tk::native::point_x(l)) +
                        "," + std::to_string(tk::native::point_y(l)));
      }
      return backend().default_window_proc(h, m, w, l);
    }
  };
  backend().set_window_proc(button, Seen::proc);
  g_log.clear();
  ASSERT_EQ(object->accDoDefaultAction(self), S_OK);
  EXPECT_TRUE(g_log.empty()) << "the click waits for the loop";
  ASSERT_TRUE(pump_until([] { return g_log.size() >= 2; }));
  pump_until([] { return false; }, 100);
  EXPECT_EQ(g_log, (std::vector<std::string>{"down 25,15", "up 25,15"}));
}

TEST_F(Win32, MoveDragIsACaptionPressPostedToTheTopLevelWindow) {
  const Handle top = make("top");
  const Handle box = make("box", top, Rect{0, 0, 10, 10});
  backend().set_capture(box);
  const DWORD press = GetMessagePos();  // of the last message taken, as while a press is handled
  backend().begin_move_drag(top);
  EXPECT_EQ(backend().capture(), 0u);
  // Taken from the queue, not dispatched: the system's move loop would wait for the button.
  const std::vector<tk::native::Message> queued = drain();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].window, top);
  EXPECT_EQ(queued[0].id, static_cast<std::uint32_t>(WM_NCLBUTTONDOWN));
  EXPECT_EQ(queued[0].wparam, static_cast<WParam>(HTCAPTION));
  EXPECT_EQ(static_cast<DWORD>(queued[0].lparam), press) << "the press's own screen point";
}

// What reached the window of the move test: the posted caption press, and the move it started.
int g_caption_presses = 0;
int g_moves = 0;
LResult TK_CALLBACK move_proc(Handle h, std::uint32_t m, WParam w, LParam l) {
  if (m == WM_NCLBUTTONDOWN) ++g_caption_presses;
  if (m == WM_SYSCOMMAND && (w & 0xFFF0) == SC_MOVE) {
    ++g_moves;
    return 0;  // no move loop in a test
  }
  return backend().default_window_proc(h, m, w, l);
}

// A quick click lets the button go before the posted move is handled: then no move starts. The
// primary button is the right one when the buttons are swapped.
TEST_F(Win32, MoveDragStartsOnlyWhileThePrimaryButtonIsStillDown) {
  WindowSpec want{WindowStyle::kPopup, 0, "moved", Rect{100, 100, 400, 300}, true, true, move_proc, WindowRole::kWindow, ""};
  const Handle top = backend().create_window(want).value_or(0);
  made_.push_back(top);
  backend().show_window(top, tk::native::Show::kShow);
  SetForegroundWindow(hwnd_of(top));
  SetCursorPos(250, 200);
  auto button = [](DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
  };
  const struct {
    bool swapped;
    DWORD down, up;  // the physical button held while the move is handled, if any
    bool moves;
  } cases[] = {
      {false, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, true},
      {false, 0, 0, false},
      {false, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, false},
      {true, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, true},
      {true, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, false},
  };
  const BOOL was_swapped = GetSystemMetrics(SM_SWAPBUTTON);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.swapped ? "swapped, " : "") + (c.down == MOUSEEVENTF_LEFTDOWN ? "left held"
                                                             : c.down ? "right held" : "no button held"));
    SwapMouseButton(c.swapped);
    if (c.down) button(c.down);
    const int physical = c.down == MOUSEEVENTF_LEFTDOWN ? VK_LBUTTON : VK_RBUTTON;
    ASSERT_TRUE(pump_until([&] { return !c.down || GetAsyncKeyState(physical) < 0; })) << "the press did not come";
    g_caption_presses = g_moves = 0;
    backend().begin_move_drag(top);
    ASSERT_TRUE(pump_until([] { return g_caption_presses > 0; }));
    EXPECT_EQ(g_moves, c.moves ? 1 : 0);
    if (c.up) button(c.up);
    ASSERT_TRUE(pump_until([&] { return GetAsyncKeyState(physical) >= 0; }));
  }
  SwapMouseButton(was_swapped);
}

// --- activation and the keyboard focus -----------------------------------------------------------

struct QuietSink final : tk::native::BrowserSink {
  bool about_to_navigate(const std::string&) override { return true; }
  void document_complete(const std::string&) override {}
  void engine_ended() override {}
  void top_level_load_failed(const std::string&, tk::native::LoadFailure) override {}
};

// Active for a while: the window manager answers each request on its own time.
bool stay_active(Handle h) {
  DWORD since = GetTickCount();
  tk::native::Message m;
  for (const DWORD start = GetTickCount(); GetTickCount() - since < 300;) {
    if (GetTickCount() - start > 5000) return false;
    if (GetActiveWindow() != hwnd_of(h)) {
      SetForegroundWindow(hwnd_of(h));
      since = GetTickCount();
    }
    if (backend().peek_message(m)) {
      if (!backend().pre_translate(m)) backend().dispatch(m);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  return true;
}

TEST_F(Win32, ActivationGivesTheFocusBackWhereItWasAndTellsTheBrowsersObject) {
  fake::Registration registration;
  ASSERT_TRUE(registration.registered());
  const Handle game = make("game", 0, Rect{40, 40, 640, 480}, std::nullopt, WindowStyle::kFramed);
  const Handle other = make("other", 0, Rect{700, 40, 1000, 300}, std::nullopt, WindowStyle::kFramed);
  const Handle host = make("browser", game, Rect{10, 10, 410, 310}, WindowRole::kWebBrowser);
  const Handle button = make("button", game, Rect{420, 10, 470, 40}, WindowRole::kPictureButton);
  for (Handle h : {game, other, host, button}) backend().show_window(h, tk::native::Show::kShow);
  QuietSink sink;
  auto browser = tk::win32::create_web_browser(hwnd_of(host), sink).value_or(nullptr);
  ASSERT_NE(browser, nullptr);
  fake::WebBrowser& page = *registration.made().at(0);
  page.show_document(L"http://h/");

  auto activate = [](Handle h) { return stay_active(h); };
  const struct {
    const char* what;
    std::function<HWND()> focus;        // given before the window goes inactive
    std::function<void()> meanwhile;    // while it is inactive
    std::function<HWND()> focus_after;  // where it must be once the window is active again
  } cases[] = {
      {"the page", [&] { return page.document; }, [] {}, [&] { return page.document; }},
      {"the page, whose document was replaced meanwhile", [&] { return page.document; },
       [&] { page.show_document(L"http://h/next"); }, [&] { return page.document; }},
      {"a control", [&] { return hwnd_of(button); }, [] {}, [&] { return hwnd_of(button); }},
      {"the window itself", [&] { return hwnd_of(game); }, [] {}, [&] { return hwnd_of(game); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(activate(game));
    SetFocus(c.focus());
    ASSERT_EQ(GetFocus(), c.focus());
    page.frame_activations.clear();
    ASSERT_TRUE(activate(other));
    EXPECT_EQ(GetFocus(), hwnd_of(other));
    c.meanwhile();
    ASSERT_TRUE(activate(game));
    EXPECT_EQ(GetFocus(), c.focus_after());
    EXPECT_EQ(page.frame_activations, (std::vector<BOOL>{FALSE, TRUE}));
  }

  // The focus the system gives the window itself from nowhere (as Windows does once it has
  // restored a minimised window, which it activated while still minimised, when no child could
  // take it) goes on to the page that had it; a child of its own handing it to the window means it.
  SetFocus(page.document);
  ASSERT_TRUE(activate(other));
  ASSERT_TRUE(activate(game));
  ASSERT_EQ(GetFocus(), page.document);
  SetFocus(nullptr);
  SetFocus(hwnd_of(game));
  EXPECT_EQ(GetFocus(), page.document) << "the focus from outside stayed on the window";
  SetFocus(hwnd_of(game));  // from the page
  EXPECT_EQ(GetFocus(), hwnd_of(game));
  browser.reset();
}

// The player's own press on the page, as the message loop takes it from the queue, is a click that
// lets one window the object calls the user's through; a press another program posts is not.
TEST_F(Win32, ThePlayersPressOnThePageThroughTheLoopIsAClickForOneWindow) {
  struct Sink final : tk::native::BrowserSink {
    bool about_to_navigate(const std::string&) override { return true; }
    void document_complete(const std::string&) override {}
    void engine_ended() override {}
    void top_level_load_failed(const std::string&, tk::native::LoadFailure) override {}
    void new_window_requested(const std::string&, tk::native::NewWindowAsk ask) override { asks.push_back(ask.by); }
    std::vector<tk::native::NewWindowAsk::By> asks;
  };
  using By = tk::native::NewWindowAsk::By;
  fake::Registration registration;
  ASSERT_TRUE(registration.registered());
  const Handle top = make("top", 0, Rect{40, 40, 640, 480}, std::nullopt, WindowStyle::kFramed);
  const Handle host = make("browser", top, Rect{10, 10, 410, 310}, WindowRole::kWebBrowser);
  for (Handle h : {top, host}) backend().show_window(h, tk::native::Show::kShow);
  Sink sink;
  auto browser = tk::win32::create_web_browser(hwnd_of(host), sink).value_or(nullptr);
  ASSERT_NE(browser, nullptr);
  fake::WebBrowser& page = *registration.made().at(0);
  page.show_document(L"http://h/");
  ASSERT_TRUE(stay_active(top));

  PostMessageW(page.document, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  ASSERT_TRUE(pump_until([&] { return !page.input.empty(); })) << "the posted press did not come";
  page.new_window3(L"http://h/posted", 0x2 /* NWMF_USERINITED */);
  EXPECT_EQ(sink.asks, std::vector<By>{By::kPage}) << "a posted press counted as the player's";

  RECT r;
  GetWindowRect(page.document, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  auto button = [](DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
  };
  page.input.clear();
  button(MOUSEEVENTF_LEFTDOWN);
  button(MOUSEEVENTF_LEFTUP);
  ASSERT_TRUE(pump_until([&] { return !page.input.empty(); })) << "the press did not reach the page";
  sink.asks.clear();
  page.new_window3(L"http://h/a", 0x2 | 0x4 /* NWMF_USERINITED | NWMF_FIRST */);
  page.new_window3(L"http://h/b", 0x2);
  EXPECT_EQ(sink.asks, (std::vector<By>{By::kPlayersClick, By::kPage}));
  browser.reset();
}

// A new window's page has the keyboard focus, as at the hand-off to the game window, so that the
// player's first key reaches it without a click: the object is UI-activated, making itself the
// frame's active object, whether its document comes before the window is active or after.
TEST_F(Win32, ANewWindowsPageTakesTheFocusWhenItsDocumentOrItsActivationComes) {
  fake::Registration registration;
  ASSERT_TRUE(registration.registered());
  for (const bool document_first : {false, true}) {
    SCOPED_TRACE(document_first ? "the document before the activation" : "the activation before the document");
    const Handle game = make("game", 0, Rect{40, 40, 640, 480}, std::nullopt, WindowStyle::kFramed);
    const Handle host = make("browser", game, Rect{10, 10, 410, 310}, WindowRole::kWebBrowser);
    backend().show_window(host, tk::native::Show::kShow);
    QuietSink sink;
    auto browser = tk::win32::create_web_browser(hwnd_of(host), sink).value_or(nullptr);
    ASSERT_NE(browser, nullptr);
    fake::WebBrowser& page = *registration.made().back();
    if (document_first) page.show_document(L"http://h/game");
    backend().show_window(game, tk::native::Show::kMaximize);
    ASSERT_TRUE(stay_active(game));
    if (!document_first) {
      page.show_document(L"http://h/game");
      pump_until([] { return false; }, 200);
    }
    EXPECT_EQ(GetFocus(), page.document) << "the first key would reach no page";
    EXPECT_GE(page.ui_activations, 1);
    browser.reset();
    backend().destroy_window(game);
  }
}

// --- painting ----------------------------------------------------------------------------------

std::vector<Rect> g_dirty;
std::uint32_t g_colour = 0;
LResult TK_CALLBACK painting_proc(Handle h, std::uint32_t m, WParam w, LParam l) {
  if (m == tk::wm::kPaint) {
    tk::native::Canvas c = backend().begin_paint(h);
    if (c.pixels) {
      g_dirty.push_back(c.dirty);
      for (int y = c.dirty.top; y < c.dirty.bottom; ++y)
        for (int x = c.dirty.left; x < c.dirty.right; ++x) c.pixels[y * c.stride + x] = x < c.width / 2 ? g_colour : 0x0000FF;
    }
    backend().end_paint(h, c);
    return 0;
  }
  return backend().default_window_proc(h, m, w, l);
}

COLORREF pixel_at(HWND hwnd, int x, int y) {
  HDC dc = GetDC(hwnd);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return c;
}

TEST_F(Win32, CanvasPixelsReachTheWindowInTheirOwnColoursOnlyWhereRepainted) {
  WindowSpec want{WindowStyle::kPopup, 0, "painted", Rect{20, 500, 220, 600}, true, true, painting_proc, WindowRole::kWindow, ""};
  const Handle h = backend().create_window(want).value_or(0);
  made_.push_back(h);
  g_dirty.clear();
  g_colour = 0x123456;
  backend().show_window(h, tk::native::Show::kShow);
  UpdateWindow(hwnd_of(h));
  ASSERT_FALSE(g_dirty.empty());
  EXPECT_EQ(g_dirty.back(), (Rect{0, 0, 200, 100}));
  EXPECT_EQ(pixel_at(hwnd_of(h), 10, 10), RGB(0x12, 0x34, 0x56)) << "0x00RRGGBB, red first";
  EXPECT_EQ(pixel_at(hwnd_of(h), 150, 10), RGB(0, 0, 0xFF));

  g_dirty.clear();
  g_colour = 0xABCDEF;
  RECT part{10, 20, 30, 40};
  InvalidateRect(hwnd_of(h), &part, FALSE);
  UpdateWindow(hwnd_of(h));
  ASSERT_EQ(g_dirty.size(), 1u);
  EXPECT_EQ(g_dirty[0], (Rect{10, 20, 30, 40}));
  EXPECT_EQ(pixel_at(hwnd_of(h), 15, 25), RGB(0xAB, 0xCD, 0xEF));
  EXPECT_EQ(pixel_at(hwnd_of(h), 50, 25), RGB(0x12, 0x34, 0x56)) << "outside the repainted part";
}

LResult TK_CALLBACK one_colour_proc(Handle h, std::uint32_t m, WParam w, LParam l) {
  if (m == tk::wm::kPaint) {
    backend().paint_colour(h, g_colour);
    return 0;
  }
  return backend().default_window_proc(h, m, w, l);
}

TEST_F(Win32, OneColourFillsTheRepaintedAreaAndEndsThePaint) {
  WindowSpec want{WindowStyle::kPopup, 0, "one colour", Rect{20, 500, 220, 600}, true, true, one_colour_proc, WindowRole::kWindow, ""};
  const Handle h = backend().create_window(want).value_or(0);
  made_.push_back(h);
  const HWND hwnd = hwnd_of(h);
  g_colour = 0x123456;
  backend().show_window(h, tk::native::Show::kShow);
  UpdateWindow(hwnd);
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE)) << "the paint left the window to be painted again";
  for (const POINT p : {POINT{0, 0}, POINT{100, 50}, POINT{199, 99}}) {
    EXPECT_EQ(pixel_at(hwnd, p.x, p.y), RGB(0x12, 0x34, 0x56)) << p.x << ", " << p.y << ": 0x00RRGGBB, red first";
  }

  g_colour = 0xABCDEF;
  RECT part{10, 20, 30, 40};
  InvalidateRect(hwnd, &part, FALSE);
  UpdateWindow(hwnd);
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
  EXPECT_EQ(pixel_at(hwnd, 10, 20), RGB(0xAB, 0xCD, 0xEF));
  EXPECT_EQ(pixel_at(hwnd, 29, 39), RGB(0xAB, 0xCD, 0xEF));
  EXPECT_EQ(pixel_at(hwnd, 30, 39), RGB(0x12, 0x34, 0x56)) << "outside the repainted part";
  EXPECT_EQ(pixel_at(hwnd, 50, 25), RGB(0x12, 0x34, 0x56)) << "outside the repainted part";
}

// --- the toolkit on real windows -----------------------------------------------------------------

tk::Reply nothing() { return tk::kNoReply; }
HWND g_toolkit_window = nullptr;
bool g_present_after_destroy_call = false;

int destroy_deferred_entry() {
  tk::load_startup_window({"窗口"});
  g_toolkit_window = hwnd_of(tk::window_handle({"窗口"}));
  tk::destroy_window({"窗口"});
  g_present_after_destroy_call = IsWindow(g_toolkit_window) && tk::is_loaded({"窗口"});
  tk::run_message_loop();  // the posted destruction ends the last window and so the loop
  return 0;
}

TEST_F(Win32, DestroyingAToolkitWindowWaitsForTheNextTurnOfTheLoop) {
  backend().shutdown();  // the run brings the platform up and down itself
  tk::testing::replace_descriptions({{"window.json", R"({"name": "窗口", "title": "Lumdera", "left": 10, "top": 10,
      "width": 200, "height": 100, "border": "none", "visible": true,
      "controls": [{"name": "按钮", "kind": "picture button", "left": 1, "top": 1, "width": 20, "height": 20}]})"}});
  const tk::HandlerEntry handlers[] = {{"nothing", nothing}};
  const int code = tk::run(handlers, destroy_deferred_entry);
  tk::testing::restore_descriptions();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(g_present_after_destroy_call);
  EXPECT_FALSE(IsWindow(g_toolkit_window));
  ASSERT_TRUE(backend().initialise());
}

// The session's end as the system tells it: from another thread, asked first, then told, while
// the program waits in its loop, runs its own code, or sits in a modal loop.
enum class ToldIn {
  kLoop,                // the toolkit's loop waits
  kProgramCode,         // the program's own code, before its loop
  kModalLoop,           // a modal loop no code of the toolkit is under (a timer's message box)
  kModalLoopInHandler,  // a modal loop inside a handler
  kPageAlert,           // the browser component's own modal loop: a page's alert in the game window
};
struct SessionEnd {
  ToldIn told_in = ToldIn::kLoop;
  HWND windows[2] = {};
  LRESULT query_answer = 0;
  bool kept_after_cancelled_end = false;  // the session went on: WM_ENDSESSION with FALSE
  int ended_when_answered = -1;           // will-be-destroyed events raised before the answer
  bool any_left_when_answered = true;
  int hook_runs_when_answered = -1;
  int hook_runs = 0;
  bool any_left_at_hook = true;
  bool box_seen = false;       // the modal loop was running when the session's end was told
  bool asked = false;          // the game window's may-close handler showed its box
  bool left_to_close = false;  // the end did not happen: the test closed the windows itself
  bool left_to_quit = false;   // the loop did not end: the test ended it itself
  bool alert_told = true;      // the component tells its frame of its alert (EnableModeless)
  bool alert_owned = true;     // the alert is owned by the game window
  bool alert_closed = false;   // the page's alert went without the player's answer
  bool torn_down_under_dialog = false;  // the component was ended while its alert ran
  DWORD ui_thread = 0;
};
SessionEnd g_session;
std::atomic<int> g_windows_ended{0};
std::atomic<bool> g_loop_ended{false};
constexpr wchar_t kModalBoxTitle[] = L"Lumdera modal loop";

bool any_session_window() { return IsWindow(g_session.windows[0]) || IsWindow(g_session.windows[1]); }

tk::Reply window_ended() {
  ++g_windows_ended;
  return tk::kNoReply;
}

void show_modal_box() { MessageBoxW(nullptr, L"the session ends meanwhile", kModalBoxTitle, MB_OK); }

// Only the first close, and only where the test asks for it, is answered from inside a box.
tk::Reply ask_before_close() {
  if (g_session.told_in != ToldIn::kModalLoopInHandler || g_session.asked) return tk::kNoReply;
  g_session.asked = true;
  show_modal_box();
  return tk::reply(0);  // the game window stays
}

void TK_CALLBACK alert_tick(Handle, std::uint32_t, std::uintptr_t id, std::uint32_t) {
  backend().kill_timer(id);
  show_modal_box();
}

fake::WebBrowser* g_page = nullptr;  // the game window's component, with kPageAlert
void TK_CALLBACK page_alert_tick(Handle, std::uint32_t, std::uintptr_t id, std::uint32_t) {
  backend().kill_timer(id);
  if (g_page) g_page->show_alert(L"the session ends meanwhile", kModalBoxTitle);
}

void session_exit_hook() {
  ++g_session.hook_runs;
  g_session.any_left_at_hook = any_session_window();
}

void tell_session_end() {
  const HWND launcher = g_session.windows[0];
  g_session.query_answer = SendMessageW(launcher, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
  SendMessageW(launcher, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  g_session.kept_after_cancelled_end = IsWindow(g_session.windows[0]) && IsWindow(g_session.windows[1]);
  SendMessageW(launcher, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  g_session.ended_when_answered = g_windows_ended;
  g_session.any_left_when_answered = any_session_window();
  g_session.hook_runs_when_answered = g_session.hook_runs;
}

HWND modal_box() { return FindWindowW(L"#32770", kModalBoxTitle); }

DWORD WINAPI session_thread(void*) {
  const bool modal = g_session.told_in != ToldIn::kLoop && g_session.told_in != ToldIn::kProgramCode;
  if (g_session.told_in == ToldIn::kModalLoopInHandler) PostMessageW(g_session.windows[1], WM_CLOSE, 0, 0);
  if (modal) {
    for (int i = 0; i < 500 && !modal_box(); ++i) Sleep(20);
    g_session.box_seen = modal_box() != nullptr;
  }
  if (g_session.told_in != ToldIn::kProgramCode) {
    tell_session_end();
    // The system tells every top-level window; the game window's answer must end nothing twice.
    SendMessageW(g_session.windows[1], WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  }
  if (g_session.told_in == ToldIn::kPageAlert) {
    for (int i = 0; i < 250 && modal_box(); ++i) Sleep(20);
    g_session.alert_closed = modal_box() == nullptr;
  }
  // The player answers the box after all, if it is still there.
  if (const HWND box = modal ? modal_box() : nullptr) PostMessageW(box, WM_COMMAND, IDOK, 0);
  // A failed end must not leave the test waiting for ever.
  for (int i = 0; i < 250 && !g_loop_ended; ++i) Sleep(20);
  if (any_session_window()) {
    g_session.left_to_close = true;
    for (HWND w : g_session.windows) PostMessageW(w, WM_CLOSE, 0, 0);
  }
  for (int i = 0; i < 250 && !g_loop_ended; ++i) Sleep(20);
  if (!g_loop_ended) {
    g_session.left_to_quit = true;
    PostThreadMessageW(g_session.ui_thread, WM_QUIT, 0, 0);
  }
  return 0;
}

int session_entry() {
  std::optional<fake::Registration> registration;
  if (g_session.told_in == ToldIn::kPageAlert) registration.emplace();
  tk::register_exit_hook(session_exit_hook);
  tk::load_startup_window({"启动器"});
  tk::load_window({"游戏"});
  g_page = registration && !registration->made().empty() ? registration->made().front() : nullptr;
  if (g_page) {
    g_page->tells_frame_of_dialogs = g_session.alert_told;
    g_page->owns_dialogs = g_session.alert_owned;
    backend().set_timer(10, page_alert_tick);
  }
  g_session.windows[0] = hwnd_of(tk::window_handle({"启动器"}));
  g_session.windows[1] = hwnd_of(tk::window_handle({"游戏"}));
  g_session.ui_thread = GetCurrentThreadId();
  if (g_session.told_in == ToldIn::kProgramCode) tell_session_end();
  if (g_session.told_in == ToldIn::kModalLoop) backend().set_timer(10, alert_tick);
  const HANDLE session = CreateThread(nullptr, 0, session_thread, nullptr, 0, nullptr);
  if (!session) return 99;
  tk::run_message_loop();
  g_loop_ended = true;
  WaitForSingleObject(session, 15000);
  CloseHandle(session);
  if (g_page) g_session.torn_down_under_dialog = g_page->torn_down_under_dialog;
  g_page = nullptr;
  return 0;
}

int run_session(ToldIn told_in, bool alert_told = true, bool alert_owned = true) {
  g_session = SessionEnd{};
  g_session.told_in = told_in;
  g_session.alert_told = alert_told;
  g_session.alert_owned = alert_owned;
  g_windows_ended = 0;
  g_loop_ended = false;
  tk::testing::replace_descriptions({
      {"launcher.json", R"({"name": "启动器", "title": "Lumdera", "left": 10, "top": 10, "width": 200, "height": 100,
          "border": "none", "visible": true, "events": {"will-be-destroyed": "window_ended"}})"},
      {"game.json", std::string(R"({"name": "游戏", "title": "Lumdera", "left": 50, "top": 50, "width": 300,
          "height": 200, "border": "resizable", "visible": true,
          "events": {"will-be-destroyed": "window_ended", "may-close": "ask_before_close"})") +
                        (told_in == ToldIn::kPageAlert
                             ? R"(, "controls": [{"name": "浏览框", "kind": "web-browser", "left": 0, "top": 0,
                                 "width": 280, "height": 150}]})"
                             : "}")}});
  const tk::HandlerEntry handlers[] = {{"window_ended", window_ended}, {"ask_before_close", ask_before_close}};
  const int code = tk::run(handlers, session_entry);
  tk::testing::restore_descriptions();
  return code;
}

TEST_F(Win32, TheSessionsEndEndsEveryWindowThroughTheToolkitBeforeItIsAnswered) {
  backend().shutdown();  // the run brings the platform up and down itself
  const int code = run_session(ToldIn::kLoop);
  ASSERT_TRUE(backend().initialise());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g_session.query_answer, TRUE);
  EXPECT_TRUE(g_session.kept_after_cancelled_end);
  EXPECT_EQ(g_session.ended_when_answered, 2);
  EXPECT_FALSE(g_session.any_left_when_answered);
  EXPECT_EQ(g_session.hook_runs_when_answered, 1) << "the end processing was left until after the answer";
  EXPECT_FALSE(g_session.left_to_close) << "the windows were still there after the session's end";
  EXPECT_FALSE(g_session.left_to_quit) << "the message loop went on after the session's end";
  EXPECT_EQ(g_windows_ended, 2);
  EXPECT_EQ(g_session.hook_runs, 1);
  EXPECT_FALSE(g_session.any_left_at_hook);
}

// Told while the program's own code runs, the end cannot run underneath it: it comes on the
// loop's next turn, the same way.
TEST_F(Win32, TheSessionsEndToldOutsideTheLoopEndsOnItsNextTurn) {
  backend().shutdown();
  const int code = run_session(ToldIn::kProgramCode);
  ASSERT_TRUE(backend().initialise());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g_session.query_answer, TRUE);
  EXPECT_EQ(g_session.ended_when_answered, 0);
  EXPECT_TRUE(g_session.any_left_when_answered);
  EXPECT_EQ(g_session.hook_runs_when_answered, 0);
  EXPECT_FALSE(g_session.left_to_close) << "the windows were still there after the session's end";
  EXPECT_FALSE(g_session.left_to_quit) << "the message loop went on after the session's end";
  EXPECT_EQ(g_windows_ended, 2);
  EXPECT_EQ(g_session.hook_runs, 1);
  EXPECT_FALSE(g_session.any_left_at_hook);
}

// A modal loop (the move loop, a message box) drops what is posted to the thread:
// the request goes to a window of ours, which every loop delivers. With no code of the toolkit's
// under the loop the end is over before the answer; inside a handler it comes on the loop's next
// turn, once the box is answered, and is not lost on the way.
// A page's alert is the component's own modal loop: the end must not tear the component down
// beneath it. The alert is closed without the player, and the end comes once its loop has
// returned (before the answer or after it, as the alert's loop gets its turn). The alert is known
// by what the component tells its frame, or by its dialog box over the window.
TEST_F(Win32, TheSessionsEndUnderAPagesAlertClosesItAndEndsOnceItsLoopHasReturned) {
  const struct {
    const char* what;
    bool told, owned;
  } cases[] = {{"told through EnableModeless, the box owned by no window", true, false},
               {"nothing told, the box over the game window", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    backend().shutdown();
    const int code = run_session(ToldIn::kPageAlert, c.told, c.owned);
    ASSERT_TRUE(backend().initialise());
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(g_session.box_seen) << "the page's alert never opened";
    EXPECT_TRUE(g_session.alert_closed) << "the alert waited for the player";
    EXPECT_FALSE(g_session.torn_down_under_dialog) << "the component was ended beneath its own dialog";
    EXPECT_FALSE(g_session.left_to_close) << "the windows were still there after the session's end";
    EXPECT_FALSE(g_session.left_to_quit) << "the message loop went on after the session's end";
    EXPECT_EQ(g_windows_ended, 2);
    EXPECT_EQ(g_session.hook_runs, 1);
    EXPECT_FALSE(g_session.any_left_at_hook);
  }
}

TEST_F(Win32, TheSessionsEndToldInAModalLoopIsCarriedOut) {
  const struct {
    ToldIn told_in;
    int ended_when_answered;
  } cases[] = {{ToldIn::kModalLoop, 2}, {ToldIn::kModalLoopInHandler, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told_in == ToldIn::kModalLoop ? "outside the toolkit's code" : "inside a handler");
    backend().shutdown();
    const int code = run_session(c.told_in);
    ASSERT_TRUE(backend().initialise());
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(g_session.box_seen) << "the modal loop never ran";
    EXPECT_EQ(g_session.ended_when_answered, c.ended_when_answered);
    EXPECT_EQ(g_session.hook_runs_when_answered, c.ended_when_answered ? 1 : 0);
    EXPECT_FALSE(g_session.left_to_close) << "the windows were still there after the session's end";
    EXPECT_FALSE(g_session.left_to_quit) << "the message loop went on after the session's end";
    EXPECT_EQ(g_windows_ended, 2);
    EXPECT_EQ(g_session.hook_runs, 1);
    EXPECT_FALSE(g_session.any_left_at_hook);
  }
}

// The fatal error path waits for the player to answer its message box. The session ending
// meanwhile ends the process there, as answering would (-1, after the end processing), before the
// system's answer; left to the answer, the process would be killed with whatever it had done.
HWND g_fatal_launcher = nullptr;

DWORD WINAPI end_session_at_the_fatal_box(void*) {
  for (int i = 0; i < 500 && !FindWindowW(L"#32770", L"Lumdera"); ++i) Sleep(20);
  SendMessageW(g_fatal_launcher, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
  SendMessageW(g_fatal_launcher, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  ExitProcess(7);  // answered with the process still there
}

int fatal_box_entry() {
  tk::load_startup_window({"启动器"});
  g_fatal_launcher = hwnd_of(tk::window_handle({"启动器"}));
  if (!CreateThread(nullptr, 0, end_session_at_the_fatal_box, nullptr, 0, nullptr)) return 99;
  tk::fatal_error("The session ends while this box waits.");
}

TEST_F(Win32, TheSessionsEndWhileTheFatalMessageBoxWaitsEndsTheProcessWithMinusOneBeforeTheAnswer) {
  backend().shutdown();
  tk::testing::replace_descriptions({{"launcher.json", R"({"name": "启动器", "title": "Lumdera", "left": 10,
      "top": 10, "width": 200, "height": 100, "border": "none", "visible": true})"}});
  EXPECT_EXIT(tk::run({}, fatal_box_entry), ::testing::ExitedWithCode(-1), "");
  tk::testing::restore_descriptions();
  ASSERT_TRUE(backend().initialise());
}

// --- shell -------------------------------------------------------------------------------------

// Names beyond ASCII: one of Chinese characters, the one whose code-page-936 form ends in the
// separator's byte (0x95 0x5C), and one of a Latin ANSI code page, all of which code page 936
// holds; and a Korean one, which neither 936 nor 1252 can.
const std::wstring kNonAsciiNames[] = {L"\u6CFD\u5854\u5E15", L"\u661E", L"Caf\u00E9"};
const std::wstring kKoreanName = L"\uAC8C\uC784 \uBAA9\uB85D";

std::string in_936(const std::wstring& wide) { return tk::win32::narrow(wide, tk::win32::kChineseCodePage); }

std::wstring running_executable() {
  wchar_t buffer[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return buffer;
}

class Shell : public Win32 {
 protected:
  void SetUp() override {
    Win32::SetUp();
    static const bool kTold = [] {
      std::printf("[ info     ] ANSI code page %u\n", GetACP());
      return true;
    }();
    (void)kTold;
    wchar_t temp[MAX_PATH] = {};
    ASSERT_TRUE(GetTempPathW(MAX_PATH, temp));
    wide_folder_ = std::wstring(temp) + L"lumdera-backend-" + std::to_wstring(GetCurrentProcessId());
    folder_ = in_936(wide_folder_);
    ASSERT_TRUE(CreateDirectoryW(wide_folder_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }
  void TearDown() override {
    for (const std::wstring& f : made_files_) DeleteFileW(f.c_str());
    for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) RemoveDirectoryW(it->c_str());
    RemoveDirectoryW(wide_folder_.c_str());
    Win32::TearDown();
  }
  std::wstring wide_folder_;
  std::string folder_;  // the program's text for it
  std::vector<std::wstring> made_files_;
  std::vector<std::wstring> made_folders_;
};

struct LinkFacts {
  bool loaded = false;
  // The target's path as the link's own text holds it, and as the shell finds the item its ID list
  // names, through which the shell opens the link. (Wine's link keeps its own text in the ANSI
  // code page only, and gives "?" for what that page cannot hold.)
  std::wstring path, item;
  std::wstring description, arguments, working_directory;
};

LinkFacts read_link(const std::wstring& file) {
  LinkFacts facts;
  tk::win32::ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void()))) {
    return facts;
  }
  tk::win32::ComPtr<IPersistFile> persist = link.query<IPersistFile>(IID_IPersistFile);
  if (!persist || FAILED(persist->Load(file.c_str(), STGM_READ))) return facts;
  facts.loaded = true;
  wchar_t buffer[MAX_PATH] = {};
  if (SUCCEEDED(link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH))) facts.path = buffer;
  buffer[0] = 0;
  PIDLIST_ABSOLUTE list = nullptr;
  if (SUCCEEDED(link->GetIDList(&list)) && list) {
    if (SHGetPathFromIDListW(list, buffer)) facts.item = buffer;
    CoTaskMemFree(list);
  }
  buffer[0] = 0;
  if (SUCCEEDED(link->GetDescription(buffer, MAX_PATH))) facts.description = buffer;
  buffer[0] = 0;
  if (SUCCEEDED(link->GetArguments(buffer, MAX_PATH))) facts.arguments = buffer;
  buffer[0] = 0;
  if (SUCCEEDED(link->GetWorkingDirectory(buffer, MAX_PATH))) facts.working_directory = buffer;
  return facts;
}

// The show command as the file holds it: the shell-link header's field at offset 0x3C. (Wine's
// shell link reads the file back with the show command 1 whatever the file says.)
int show_command_in_file(const std::wstring& file) {
  HANDLE f = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return -1;
  unsigned char header[0x4C] = {};
  DWORD got = 0;
  const bool ok = ReadFile(f, header, sizeof(header), &got, nullptr) && got == sizeof(header);
  CloseHandle(f);
  if (!ok || header[0] != 0x4C) return -1;
  return header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 | header[0x3F] << 24;
}

// Whatever the ANSI code page, the names are code page 936 and the link's texts too.
TEST_F(Shell, ShortcutIsWrittenUnderItsNameWithShowCommandFiveAndNoOptionalTexts) {
  const std::string exe = backend().executable_path();
  for (const std::wstring& base : kNonAsciiNames) {
    const std::wstring wide = wide_folder_ + L"\\" + base + L".lnk";
    const std::string name = in_936(wide);
    SCOPED_TRACE(name);
    made_files_.push_back(wide);
    EXPECT_FALSE(backend().path_exists(name));
    ASSERT_TRUE(backend().create_shortcut(name, exe, nullptr, nullptr, nullptr));
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES) << "the name means the same in UTF-16";
    EXPECT_TRUE(backend().path_exists(name));
    const LinkFacts facts = read_link(wide);
    ASSERT_TRUE(facts.loaded);
    EXPECT_EQ(facts.path, running_executable());
    EXPECT_EQ(facts.item, running_executable());
    EXPECT_EQ(show_command_in_file(wide), SW_SHOW);
    EXPECT_EQ(facts.description, L"");
    EXPECT_EQ(facts.arguments, L"");
    EXPECT_EQ(facts.working_directory, L"");

    // Given texts are written; saving again replaces the file.
    ASSERT_TRUE(backend().create_shortcut(name, exe, cp936("泽塔帕").c_str(), "-x", folder_.c_str()));
    const LinkFacts again = read_link(wide);
    EXPECT_EQ(again.description, L"\u6CFD\u5854\u5E15");
    EXPECT_EQ(again.arguments, L"-x");
    EXPECT_EQ(again.working_directory, wide_folder_);
    EXPECT_EQ(show_command_in_file(wide), SW_SHOW);
  }
}

// The user's desktop folder, named in the registry as a profile folder of that name would be: its
// text ends with a separator of its own even when its last character's trail byte is the
// separator's byte, and a shortcut the launcher names under it lands in that folder, also when
// code page 936 cannot hold the folder's name.
TEST_F(Shell, TheDesktopFolderIsATextEndingInItsOwnSeparatorThatTakesTheShortcut) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0,
                          KEY_QUERY_VALUE | KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  wchar_t before[MAX_PATH] = {};
  DWORD size = sizeof before, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, L"Desktop", nullptr, &type, reinterpret_cast<BYTE*>(before), &size), ERROR_SUCCESS);
  std::vector<std::wstring> names(std::begin(kNonAsciiNames), std::end(kNonAsciiNames));
  names.push_back(kKoreanName);
  for (const std::wstring& base : names) {
    const std::wstring desktop = wide_folder_ + L"\\" + base;
    SCOPED_TRACE(in_936(desktop));
    ASSERT_TRUE(CreateDirectoryW(desktop.c_str(), nullptr));
    const std::wstring link = desktop + L"\\ZentapaLumdera.lnk";
    made_files_.push_back(link);
    made_folders_.push_back(desktop);
    RegSetValueExW(key, L"Desktop", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(desktop.c_str()),
                   static_cast<DWORD>((desktop.size() + 1) * sizeof(wchar_t)));
    const std::string folder = backend().desktop_folder();
    EXPECT_EQ(folder, in_936(desktop) + "\\");
    // As the launcher forms the shortcut's path: the folder's text, then its own separator.
    const std::string path = folder + "\\ZentapaLumdera.lnk";
    EXPECT_FALSE(backend().path_exists(path));
    EXPECT_TRUE(backend().create_shortcut(path, backend().executable_path(), nullptr, nullptr, nullptr));
    EXPECT_NE(GetFileAttributesW(link.c_str()), INVALID_FILE_ATTRIBUTES) << "no shortcut in the desktop folder";
    EXPECT_TRUE(backend().path_exists(path));
  }
  RegSetValueExW(key, L"Desktop", 0, type, reinterpret_cast<const BYTE*>(before), size);
  RegCloseKey(key);
}

// Run by the test below in a copy of this program in a folder whose name code page 936 cannot
// hold: it makes its shortcut as the launcher does, from its run directory and executable name.
TEST_F(Shell, DISABLED_TheCopyInAForeignFolderWritesItsShortcut) {
  const char* link = std::getenv("LUMDERA_TEST_LINK");
  ASSERT_TRUE(link && *link);
  const std::string exe = backend().executable_path();
  EXPECT_NE(exe.find('?'), std::string::npos) << exe << ": the name should have been one code page 936 cannot hold";
  const std::size_t cut = tk::find_last_separator(exe, '\\');
  ASSERT_NE(cut, std::string::npos);
  const std::string run_directory = exe.substr(0, cut), executable_name = exe.substr(cut + 1);
  EXPECT_TRUE(backend().path_exists(exe));
  EXPECT_TRUE(backend().path_exists(run_directory));
  backend().set_current_directory(run_directory + "\\");
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  const std::wstring running = running_executable();
  EXPECT_EQ(std::wstring(current) + L"\\", running.substr(0, running.rfind(L'\\') + 1));
  EXPECT_TRUE(backend().create_shortcut(link, run_directory + "\\" + executable_name, nullptr, nullptr,
                                        run_directory.c_str()));
}

TEST_F(Shell, FromAFolderNoCodePageHoldsTheShortcutPointsAtTheRunningExecutable) {
  const std::wstring folder = wide_folder_ + L"\\" + kKoreanName;
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  made_folders_.push_back(folder);
  const std::wstring self = running_executable();
  const std::wstring copy = folder + self.substr(self.rfind(L'\\'));
  ASSERT_TRUE(CopyFileW(self.c_str(), copy.c_str(), FALSE));
  made_files_.push_back(copy);
  const std::wstring link = wide_folder_ + L"\\from-the-copy.lnk";
  made_files_.push_back(link);
  ASSERT_TRUE(SetEnvironmentVariableW(L"LUMDERA_TEST_LINK", link.c_str()));

  std::wstring command = L"\"" + copy + L"\" --gtest_also_run_disabled_tests --gtest_color=no "
                         L"--gtest_filter=Shell.DISABLED_TheCopyInAForeignFolderWritesItsShortcut";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                             &process));
  WaitForSingleObject(process.hProcess, 120000);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  SetEnvironmentVariableW(L"LUMDERA_TEST_LINK", nullptr);
  ASSERT_EQ(code, 0u) << "the copy's own checks failed (its output is above)";

  const LinkFacts facts = read_link(link);
  ASSERT_TRUE(facts.loaded);
  EXPECT_EQ(facts.item, copy) << "the target is the running executable, character for character";
  EXPECT_EQ(facts.working_directory, folder);
}

// The texts the program was given stand for their paths up to a separator or their end only; the
// rest of a text, and a text of a path never given, is code page 936.
TEST(PathNames, GivenTextsStandForTheirPathsFolderByFolder) {
  tk::win32::PathNames names;
  const std::wstring exe = L"C:\\\uAC8C\uC784\\\u6CFD.exe";
  ASSERT_EQ(names.text_of(exe), "C:\\??\\" + cp936("泽") + ".exe");
  const struct {
    std::string text;
    std::wstring path;
  } cases[] = {
      {"C:\\??\\" + cp936("泽") + ".exe", exe},
      {"C:\\??", L"C:\\\uAC8C\uC784"},
      {"C:\\??\\", L"C:\\\uAC8C\uC784\\"},
      {"C:\\??\\" + cp936("启动") + ".lnk", L"C:\\\uAC8C\uC784\\\u542F\u52A8.lnk"},
      {"C:\\???", L"C:\\???"},
      {"C:\\?", L"C:\\?"},
      {"D:\\??", L"D:\\??"},
  };
  for (const auto& c : cases) EXPECT_EQ(names.path_of(c.text), c.path) << c.text;
  // A later path of the same text takes the earlier one's place.
  names.text_of(L"C:\\\uD55C\uAE00");
  EXPECT_EQ(names.path_of("C:\\??\\x"), L"C:\\\uD55C\uAE00\\x");
}

TEST_F(Shell, ShortcutIntoAMissingFolderFails) {
  EXPECT_FALSE(backend().create_shortcut(folder_ + "\\missing\\a.lnk", backend().executable_path(), nullptr, nullptr,
                                         nullptr));
  EXPECT_FALSE(backend().path_exists(folder_ + "\\missing\\a.lnk"));
}

TEST_F(Shell, DesktopFolderEndsWithTheSeparatorAndNamesTheUsersDesktop) {
  const std::string desktop = backend().desktop_folder();
  ASSERT_FALSE(desktop.empty());
  EXPECT_EQ(desktop.back(), '\\');
  wchar_t wide[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, wide)));
  std::string expected = in_936(wide);
  if (expected.back() != '\\') expected += '\\';
  EXPECT_EQ(desktop, expected);
}

TEST_F(Shell, ExistenceTestFindsFilesAndFoldersAndTakesNoPatterns) {
  const std::wstring wide = wide_folder_ + L"\\" + kNonAsciiNames[0] + L".txt";
  HANDLE f = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  made_files_.push_back(wide);
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {backend().executable_path(), true},
      {folder_, true},
      {in_936(wide), true},
      {in_936(wide_folder_ + L"\\" + kNonAsciiNames[0] + L"2.txt"), false},
      {folder_ + "\\*", false},  // would find the file above as a pattern
      {folder_ + "\\???.txt", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(backend().path_exists(c.path), c.exists) << c.path;
}

// --- the message box -----------------------------------------------------------------------------

struct BoxSeen {
  bool found = false;
  std::string title;
  std::vector<std::string> texts;
};
BoxSeen g_box;

BOOL CALLBACK collect_static(HWND child, LPARAM) {
  wchar_t name[32] = {};
  GetClassNameW(child, name, 32);
  if (lstrcmpiW(name, L"Static") == 0) g_box.texts.push_back(text_of(child));
  return TRUE;
}

BOOL CALLBACK close_message_box(HWND window, LPARAM) {
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  if (lstrcmpW(name, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  g_box.found = true;
  g_box.title = text_of(window);
  EnumChildWindows(window, collect_static, 0);
  PostMessageW(window, WM_COMMAND, IDOK, 0);
  return FALSE;
}

void TK_CALLBACK look_for_message_box(Handle, std::uint32_t, std::uintptr_t id, std::uint32_t) {
  if (!g_box.found) EnumThreadWindows(GetCurrentThreadId(), close_message_box, 0);
}

TEST_F(Win32, MessageBoxShowsUtf8TitleAndTextAsTheSameCharacters) {
  g_box = BoxSeen{};
  // The modal loop of the box dispatches this thread timer, which reads the box and closes it.
  const std::uintptr_t timer = backend().set_timer(50, look_for_message_box);
  backend().message_box("Lumdera", "The start-up window \"启动器窗口\" cannot be loaded.");
  backend().kill_timer(timer);
  ASSERT_TRUE(g_box.found);
  EXPECT_EQ(g_box.title, "Lumdera");
  EXPECT_NE(std::find(g_box.texts.begin(), g_box.texts.end(), "The start-up window \"启动器窗口\" cannot be loaded."),
            g_box.texts.end());
}

}  // namespace
