// The toolkit's windows as real windows of our own classes: their classes and procedures,
// creation, placement, outlines and capture (painting.cpp paints them).
#include "platform/win32/backend.h"

#include <climits>
#include <optional>

#include "platform/win32/accessible.h"
#include "platform/win32/browser.h"
#include "platform/win32/codepage.h"
#include "platform/win32/dpi.h"
#include "platform/win32/window_procedure.h"

namespace tk::win32 {

using namespace tk::native::names;

namespace {

enum class ClassKind { kTopLevel, kPictureButton, kShapeBox, kBrowserHost, kChild };

Win32Backend::Window* window_of(HWND hwnd) {
  return reinterpret_cast<Win32Backend::Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// One procedure per class: it finds the window's state (stored at WM_NCCREATE) and hands every
// message to the toolkit's procedure for the window, which sends what it does not handle to
// default_window_proc.
template <ClassKind kind>
LRESULT CALLBACK class_procedure(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  Win32Backend& be = platform();
  Win32Backend::Window* self =
      m == WM_NCCREATE ? be.attach(hwnd, *reinterpret_cast<const CREATESTRUCTW*>(l)) : window_of(hwnd);
  // Messages before WM_NCCREATE (WM_GETMINMAXINFO for top-level windows) find no state yet.
  if (!self) return DefWindowProcW(hwnd, m, w, l);
  if constexpr (kind == ClassKind::kPictureButton) {
    // The hot state needs to hear when the pointer leaves; Windows says so once per request.
    if (m == WM_MOUSEMOVE) {
      TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
      TrackMouseEvent(&track);
    }
  }
  const native::WindowProc proc = self->proc;
  const LRESULT result = proc ? proc(handle_of(hwnd), m, w, l) : be.default_window_proc(handle_of(hwnd), m, w, l);
  if (m == WM_NCDESTROY) be.detach(hwnd);
  return result;
}

LRESULT CALLBACK messages_procedure(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  // Our loop hands the end request to the toolkit before dispatching; only another loop's
  // dispatch brings it here.
  if (m == tk::wm::kEndSession) {
    platform().end_request_dispatched();
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

struct ClassInfo {
  const wchar_t* name;
  WNDPROC proc;
  UINT style;
  HBRUSH background;
};

}  // namespace

bool register_window_classes() {
  // Painted classes have no background brush: the toolkit's canvas covers the whole client area,
  // and erasing first would only flicker. The browser's host shows white until the component
  // window covers it.
  const ClassInfo classes[] = {
      {kTopLevelClass, class_procedure<ClassKind::kTopLevel>, CS_HREDRAW | CS_VREDRAW, nullptr},
      {kPictureButtonClass, class_procedure<ClassKind::kPictureButton>, 0, nullptr},
      {kShapeBoxClass, class_procedure<ClassKind::kShapeBox>, 0, nullptr},
      {kBrowserHostClass, class_procedure<ClassKind::kBrowserHost>, 0, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))},
      {kChildClass, class_procedure<ClassKind::kChild>, 0, nullptr},
      {kMessagesClass, messages_procedure, 0, nullptr},
  };
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const ClassInfo& c : classes) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = c.style;
    wc.lpfnWndProc = c.proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = c.background;
    wc.lpszClassName = c.name;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  }
  return true;
}

namespace {

const wchar_t* class_for(const native::WindowSpec& spec) {
  if (spec.style != native::WindowStyle::kChild) return kTopLevelClass;
  switch (spec.role) {
    case native::WindowRole::kPictureButton: return kPictureButtonClass;
    case native::WindowRole::kShapeBox: return kShapeBoxClass;
    case native::WindowRole::kWebBrowser: return kBrowserHostClass;
    case native::WindowRole::kWindow: break;
  }
  return kChildClass;
}

}  // namespace

HICON application_icon(int size_metric_x, int size_metric_y) {
  // The icon group the executable's resources carry; a program built without it (a test, say)
  // keeps the system's default icon.
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"DEFAULT_ICON", IMAGE_ICON,
                                       GetSystemMetrics(size_metric_x), GetSystemMetrics(size_metric_y), LR_SHARED));
}

namespace {

RECT rect_of(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
Rect rect_of(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

bool is_top_level(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) == 0; }

// Normal placements are kept in workspace coordinates, which start at the work area's corner
// (tool windows' are screen coordinates).
POINT workspace_origin(HWND hwnd) {
  if (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) return POINT{0, 0};
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info)) return POINT{0, 0};
  return POINT{info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
}

void set_normal_placement(HWND hwnd, const Rect& outer, UINT show) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (!GetWindowPlacement(hwnd, &placement)) return;
  const POINT origin = workspace_origin(hwnd);
  placement.flags = 0;
  placement.showCmd = show;
  placement.rcNormalPosition = RECT{outer.left - origin.x, outer.top - origin.y, outer.right - origin.x, outer.bottom - origin.y};
  SetWindowPlacement(hwnd, &placement);
}

}  // namespace

// --- windows --------------------------------------------------------------------------------------

Win32Backend::Window* Win32Backend::find(Handle h) {
  auto it = windows_.find(hwnd_of(h));
  return it == windows_.end() ? nullptr : it->second.get();
}

Win32Backend::Window* Win32Backend::attach(HWND hwnd, const CREATESTRUCTW& create) {
  if (!pending_ || create.lpCreateParams != pending_.get()) return nullptr;
  Window* w = pending_.get();
  w->hwnd = hwnd;
  windows_[hwnd] = std::move(pending_);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
  return w;
}

void Win32Backend::detach(HWND hwnd) {
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  windows_.erase(hwnd);
}

Result<Handle> Win32Backend::create_window(const native::WindowSpec& spec) {
  if (!initialised_) return Failure{0, "win32: the backend was not initialised"};
  DWORD style = WS_CLIPCHILDREN;
  DWORD ex_style = 0;
  HWND parent = nullptr;
  switch (spec.style) {
    case native::WindowStyle::kPopup:
      // No border style at all: a border would be drawn around the skin and shift it.
      style |= WS_POPUP;
      break;
    case native::WindowStyle::kFramed:
      style |= WS_OVERLAPPEDWINDOW;
      break;
    case native::WindowStyle::kChild:
      parent = hwnd_of(spec.parent);
      if (!parent || !IsWindow(parent)) return Failure{ERROR_INVALID_WINDOW_HANDLE, "win32: no parent window"};
      style |= WS_CHILD | WS_CLIPSIBLINGS;
      break;
  }
  if (!parent) ex_style |= spec.taskbar ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;

  auto state = std::make_unique<Window>();
  state->proc = spec.proc;
  if (spec.role == native::WindowRole::kPictureButton) state->accessible_name = widen(spec.accessible_name, kUtf8CodePage);
  void* const create_param = state.get();
  pending_ = std::move(state);
  const std::wstring title = widen(spec.title, kUtf8CodePage);
  const Rect& r = spec.rect;
  HWND hwnd = nullptr;
  DWORD error = 0;
  {
    // The framed window shows the game's page, which is blurred when stretched on a scaled
    // screen: it draws at the screen's own DPI. The popup's skin is fixed pixels, which Windows
    // stretches as it should. A child takes its parent's awareness.
    std::optional<ThreadDpiAwareness> made;
    if (parent) made.emplace(parent);
    else made.emplace(spec.style == native::WindowStyle::kFramed ? DpiAwareness::kPerMonitor : DpiAwareness::kUnaware);
    hwnd = CreateWindowExW(ex_style, class_for(spec), title.c_str(), style, r.left, r.top, r.width(), r.height(),
                           parent, nullptr, GetModuleHandleW(nullptr), create_param);
    if (!hwnd) error = GetLastError();
  }
  pending_.reset();  // left only when the window never reached WM_NCCREATE
  if (!hwnd) return Failure{error, "CreateWindowExW failed for \"" + spec.key + "\""};
  const ThreadDpiAwareness in_96_dpi(DpiAwareness::kUnaware);
  // The rectangle is in 96-DPI units, which an aware window was just made in as pixels.
  if (draws_at_screen_dpi(hwnd)) MoveWindow(hwnd, r.left, r.top, r.width(), r.height(), FALSE);
  if (!parent) {
    if (spec.application_icon) {
      if (large_icon_) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large_icon_));
      if (small_icon_) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
    }
    // The normal placement is what restoring a maximised or minimised window comes back to.
    set_normal_placement(hwnd, r, SW_HIDE);
  }
  return handle_of(hwnd);
}

void Win32Backend::destroy_window(Handle window) { DestroyWindow(hwnd_of(window)); }

bool Win32Backend::is_window(Handle window) { return window && IsWindow(hwnd_of(window)); }

Handle Win32Backend::first_child(Handle parent) {
  return handle_of(FindWindowExW(hwnd_of(parent), nullptr, nullptr, nullptr));
}

native::WindowProc Win32Backend::set_window_proc(Handle window, native::WindowProc proc) {
  return reinterpret_cast<native::WindowProc>(replace_window_procedure(hwnd_of(window), reinterpret_cast<LONG_PTR>(proc)));
}

LResult Win32Backend::send_message(Handle window, std::uint32_t id, WParam w, LParam l) {
  return SendMessageW(hwnd_of(window), id, w, l);
}

LResult Win32Backend::call_window_proc(native::WindowProc previous, Handle window, std::uint32_t id, WParam w,
                                       LParam l) {
  return CallWindowProcW(function_cast<WNDPROC>(previous), hwnd_of(window), id, w, l);
}

LResult Win32Backend::default_window_proc(Handle window, std::uint32_t id, WParam w, LParam l) {
  const HWND hwnd = hwnd_of(window);
  // The program lets the session end whenever it is asked, and ends with it. A page's dialog is
  // closed at once, so that its loop has returned by the time the end is told.
  if (id == WM_QUERYENDSESSION) {
    close_page_dialogs();
    return TRUE;
  }
  if (id == WM_ENDSESSION) {
    if (w) end_session();
    return 0;
  }
  if (id == WM_GETOBJECT) {
    if (const Window* self = find(window); self && !self->accessible_name.empty()) {
      return answer_button_object(hwnd, w, l, self->accessible_name);
    }
  }
  // Left to the system, every activation gives the focus to the top-level window itself, and keys
  // go nowhere until the player clicks into the page again.
  if (id == WM_ACTIVATE && is_top_level(hwnd)) {
    if (Window* self = find(window)) {
      const bool active = LOWORD(w) != WA_INACTIVE;
      if (!active) remember_focus(*self);
      frame_window_activated(hwnd, active);
      if (active && !HIWORD(w) && give_focus_back(*self)) return 0;
      // A window that holds no focus of its own yet (a new one, the game window at the hand-off)
      // gives it to its page, so that the player's first key reaches the page without a click.
      if (active && !HIWORD(w) && !self->focus && !self->focus_browser && give_page_focus(hwnd)) return 0;
    }
  }
  // The focus coming from outside the window (its restore from minimised, say) goes on to the
  // child too; one of our own children handing it to the window itself means it.
  if (id == WM_SETFOCUS && is_top_level(hwnd)) {
    const HWND from = reinterpret_cast<HWND>(w);
    Window* self = find(window);
    if (self && !(from && IsChild(hwnd, from)) && give_focus_back(*self)) return 0;
  }
  // An aware window moved to a screen of another DPI takes the size Windows suggests for it there
  // (in that window's own pixels, as it is told); the size handler lays its contents out anew.
  if (id == WM_DPICHANGED && l) {
    const RECT* suggested = reinterpret_cast<const RECT*>(l);
    SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  // The move begin_move_drag posts for a press may come after a quick click has let the button go
  // again; started then, the system's move loop, or under X the window manager's, would hold the
  // pointer with no press to end it. The physical button that is the primary one counts.
  if (id == WM_NCLBUTTONDOWN && w == HTCAPTION && is_top_level(hwnd) &&
      GetAsyncKeyState(GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON) >= 0) {
    return 0;
  }
  if (id == WM_SETCURSOR && LOWORD(l) == HTCLIENT) {
    if (Window* self = find(window); self && self->cursor == native::Cursor::kHand) {
      SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
      return TRUE;
    }
  }
  return DefWindowProcW(hwnd, id, w, l);
}

void Win32Backend::remember_focus(Window& top_level) {
  // Still ours while the deactivation is told; the focus moves on after it.
  const HWND focus = GetFocus();
  const bool inside = focus && IsChild(top_level.hwnd, focus);
  // The window itself is remembered too: the player's choice as much as a child is.
  top_level.focus = inside || focus == top_level.hwnd ? focus : nullptr;
  top_level.focus_browser = nullptr;
  for (HWND w = inside ? focus : nullptr; w && w != top_level.hwnd; w = GetParent(w)) {
    if (browser_focus_window(w)) top_level.focus_browser = w;
  }
}

bool Win32Backend::give_focus_back(Window& top_level) {
  const HWND top = top_level.hwnd;
  HWND target = top_level.focus && IsChild(top, top_level.focus) ? top_level.focus : nullptr;
  if (!target && top_level.focus_browser && IsChild(top, top_level.focus_browser)) {
    target = browser_focus_window(top_level.focus_browser);
  }
  if (!target || !IsWindowVisible(target)) return false;
  if (GetFocus() != target) SetFocus(target);
  return true;
}

// The toolkit's geometry is in 96-DPI units whatever the window's awareness: the calls below are
// made as an unaware caller, to whom Windows reports and from whom it takes an aware window's
// geometry scaled, as it does for the program's own unaware windows on a scaled screen.

Rect Win32Backend::window_rect(Handle window) {
  const ThreadDpiAwareness in_96_dpi(DpiAwareness::kUnaware);
  const HWND hwnd = hwnd_of(window);
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) return {};
  if (!is_top_level(hwnd)) MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return rect_of(r);
}

Size Win32Backend::client_size(Handle window) {
  const ThreadDpiAwareness in_96_dpi(DpiAwareness::kUnaware);
  RECT r{};
  if (!GetClientRect(hwnd_of(window), &r)) return {};
  return Size{r.right - r.left, r.bottom - r.top};
}

void Win32Backend::move_window(Handle window, const Rect& outer) {
  const ThreadDpiAwareness in_96_dpi(DpiAwareness::kUnaware);
  const HWND hwnd = hwnd_of(window);
  if (is_top_level(hwnd) && (IsIconic(hwnd) || IsZoomed(hwnd))) {
    // A minimised or maximised window keeps its state; the rectangle is the one it restores to.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(hwnd, &placement)) return;
    set_normal_placement(hwnd, outer, placement.showCmd);
    return;
  }
  MoveWindow(hwnd, outer.left, outer.top, outer.width(), outer.height(), TRUE);
}

void Win32Backend::show_window(Handle window, native::Show how) {
  const HWND hwnd = hwnd_of(window);
  if (!is_top_level(hwnd)) {
    ShowWindow(hwnd, how == native::Show::kHide ? SW_HIDE : SW_SHOWNA);
    return;
  }
  int command = SW_SHOW;
  switch (how) {
    case native::Show::kHide: command = SW_HIDE; break;
    case native::Show::kShow: command = SW_SHOW; break;
    case native::Show::kNormal: command = SW_SHOWNORMAL; break;
    case native::Show::kRestore: command = SW_RESTORE; break;
    case native::Show::kMinimize: command = SW_MINIMIZE; break;
    case native::Show::kMaximize: command = SW_SHOWMAXIMIZED; break;
  }
  ShowWindow(hwnd, command);
}

void Win32Backend::activate(Handle window) { SetForegroundWindow(hwnd_of(window)); }

bool Win32Backend::is_visible(Handle window) { return IsWindowVisible(hwnd_of(window)) != FALSE; }
bool Win32Backend::is_minimized(Handle window) { return IsIconic(hwnd_of(window)) != FALSE; }
bool Win32Backend::is_maximized(Handle window) { return IsZoomed(hwnd_of(window)) != FALSE; }

void Win32Backend::set_window_region(Handle window, const Rect* rects, std::size_t count) {
  if (count > (INT_MAX - sizeof(RGNDATAHEADER)) / sizeof(RECT)) return;
  // DWORD elements keep the header and the rectangles after it aligned.
  std::vector<DWORD> buffer((sizeof(RGNDATAHEADER) + count * sizeof(RECT) + sizeof(DWORD) - 1) / sizeof(DWORD));
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(count);
  data->rdh.nRgnSize = static_cast<DWORD>(count * sizeof(RECT));
  RECT bounds{0, 0, 0, 0};
  RECT* out = reinterpret_cast<RECT*>(data->Buffer);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = rect_of(rects[i]);
    if (i == 0) bounds = out[i];
    else UnionRect(&bounds, &bounds, &out[i]);
  }
  data->rdh.rcBound = bounds;
  GdiObject<HRGN> region(
      ExtCreateRegion(nullptr, static_cast<DWORD>(sizeof(RGNDATAHEADER) + count * sizeof(RECT)), data));
  if (!region) return;
  // On success the window owns the region.
  if (SetWindowRgn(hwnd_of(window), region.get(), TRUE)) region.release();
}

void Win32Backend::set_cursor(Handle window, native::Cursor cursor) {
  if (Window* w = find(window)) w->cursor = cursor;
}

void Win32Backend::set_capture(Handle window) { SetCapture(hwnd_of(window)); }
void Win32Backend::release_capture() { ReleaseCapture(); }
Handle Win32Backend::capture() { return handle_of(GetCapture()); }

void Win32Backend::begin_move_drag(Handle top_level) {
  // Posted, so that the system's move loop starts after the press's handler has returned; the
  // point is the press's own, in screen coordinates.
  ReleaseCapture();
  PostMessageW(hwnd_of(top_level), WM_NCLBUTTONDOWN, HTCAPTION, static_cast<LPARAM>(GetMessagePos()));
}

void Win32Backend::invalidate(Handle window) { InvalidateRect(hwnd_of(window), nullptr, FALSE); }

Size Win32Backend::primary_screen_size() {
  // The whole primary screen, task bar included.
  const ThreadDpiAwareness in_96_dpi(DpiAwareness::kUnaware);
  return Size{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

std::uint32_t Win32Backend::system_colour(native::SystemColour which) {
  const COLORREF c = GetSysColor(COLOR_BTNFACE);
  return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

}  // namespace tk::win32
