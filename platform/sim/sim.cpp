// The in-memory platform's desktop: windows over the window-system emulation, their geometry and
// states. The message loop's idle time and the clock are in clock.cpp, the user's input in
// input.cpp, what the screen shows in screen.cpp, the shell and file system in shell.cpp, the
// browser component in browser.cpp.
#include "platform/sim/sim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tk::sim {
namespace {

using namespace tk::native::names;

}  // namespace

SimBackend& platform() {
  static SimBackend p;
  return p;
}

}  // namespace tk::sim

namespace tk::native {
Backend& backend() { return tk::sim::platform(); }
}  // namespace tk::native

namespace tk::sim {

SimBackend::SimBackend() { reset(); }
SimBackend::~SimBackend() = default;

void SimBackend::reset() {
  windows_.clear();
  z_order_.clear();
  ws_.reset();
  active_ = hover_ = moving_ = 0;
  left_down_ = false;
  screen_ = Size{1920, 1080};
  desktop_presses_ = 0;
  quit_posted_ = false;
  steps_.clear();
  on_stall_ = nullptr;
  modal_message_ = 0;
  modal_loop_ = nullptr;
  timers_.clear();
  now_ = 0;
  fail_roles_.clear();
  fail_browser_ = false;
  fail_initialise_ = false;
  auto_load_ = true;
  late_decisions_ = false;
  unreachable_ = false;
  browsers_.clear();
  files_.clear();
  shortcuts_.clear();
  desktop_ = "C:\\Users\\player\\Desktop";
  executable_ = "C:\\Games\\Lumdera\\zentapa-lumdera.exe";
  current_directory_.clear();
  opened_.clear();
  message_boxes_.clear();
  log_.clear();
  create_shortcut_calls_ = 0;
  add_folder("C:\\Users\\player\\Desktop");
  add_folder("C:\\Games\\Lumdera");
  add_file(executable_, "MZ");
}

// --- process --------------------------------------------------------------------------------------

tk::Result<void> SimBackend::initialise() {
  log_.push_back("initialise");
  if (fail_initialise_) {
    fail_initialise_ = false;
    return tk::Failure{0, "sim: initialise set to fail"};
  }
  return {};
}

void SimBackend::shutdown() {
  log_.push_back("shutdown");
  // As the native platforms do while they shut down (GLib runs its pending work, COM pumps the
  // thread's queue): what is posted to a window by now is delivered, once.
  for (std::size_t n = ws_.posted_count(); n > 0; --n) {
    tk::native::Message m;
    if (!ws_.peek(m)) break;
    if (m.id != tk::wm::kQuit && m.window) dispatch(m);
  }
}

void SimBackend::message_box(const std::string& title, const std::string& text) {
  message_boxes_.push_back(text);
  log_.push_back("message box");
  std::fprintf(stderr, "message box: %s: %s\n", title.c_str(), text.c_str());
}

void SimBackend::exit_process(int code) {
  std::fprintf(stderr, "exit %d after:", code);
  for (const std::string& entry : log_) std::fprintf(stderr, " [%s]", entry.c_str());
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  std::_Exit(code & 0xFF);
}

// --- windows ---------------------------------------------------------------------------------------

SimBackend::Window* SimBackend::find(Handle h) {
  auto it = windows_.find(h);
  return it == windows_.end() ? nullptr : &it->second;
}

tk::Result<Handle> SimBackend::create_window(const tk::native::WindowSpec& spec) {
  if (fail_roles_.erase(spec.role)) return tk::Failure{0, "sim: window \"" + spec.key + "\" set to fail"};
  if (const Handle h = make_window(spec)) return h;
  return tk::Failure{0, "sim: no parent window " + std::to_string(spec.parent)};
}

Handle SimBackend::make_window(const tk::native::WindowSpec& spec) {
  const bool child = spec.style == WindowStyle::kChild;
  if (child && !find(spec.parent)) return 0;
  Window w;
  w.handle = ws_.create(child ? spec.parent : 0, spec.proc);
  w.style = spec.style;
  w.title = spec.title;
  w.key = spec.key;
  w.accessible_name = spec.accessible_name;
  w.normal = spec.rect;
  const Handle h = w.handle;
  windows_[h] = std::move(w);
  if (!child) z_order_.push_back(h);  // hidden windows enter at the back
  return h;
}

Handle SimBackend::create_internal_window(Handle parent, const Rect& rect) {
  tk::native::WindowSpec spec;
  spec.style = WindowStyle::kChild;
  spec.parent = parent;
  spec.rect = rect;
  spec.proc = internal_proc;
  const Handle h = make_window(spec);
  if (Window* w = find(h)) w->visible = true;
  return h;
}

Handle SimBackend::create_foreign_window(const Rect& outer) {
  Window w;
  w.handle = ws_.create(0, internal_proc);
  w.style = WindowStyle::kPopup;
  w.normal = outer;
  w.visible = true;
  w.foreign = true;
  const Handle h = w.handle;
  windows_[h] = std::move(w);
  z_order_.push_back(h);
  return h;
}

int SimBackend::presses_received_by(Handle foreign) const {
  auto it = windows_.find(foreign);
  return it == windows_.end() ? 0 : it->second.presses;
}

void SimBackend::window_gone(Handle h, bool) {
  auto it = windows_.find(h);
  if (it == windows_.end()) return;
  const Window w = std::move(it->second);
  windows_.erase(it);
  std::erase(z_order_, h);
  if (hover_ == h) hover_ = 0;
  if (moving_ == h) moving_ = 0;
  if (w.style != WindowStyle::kChild) {
    log_.push_back("destroyed " + w.title);
    if (active_ == h) {
      active_ = 0;
      activate_next(h);
    }
  }
}

LResult TK_CALLBACK SimBackend::internal_proc(Handle h, std::uint32_t id, WParam wp, LParam lp) {
  SimBackend& p = platform();
  for (Browser* b : p.browsers_) {
    if (b->document_window() == h) {
      b->document_message(id);
      return 0;
    }
    if (b->component_window() == h && id == kCommitLoad) {
      b->finish_load();
      return 0;
    }
    if (b->component_window() == h && id == kDecide) {
      b->decide_next();
      return 0;
    }
  }
  if (Window* w = p.find(h); w && w->foreign && id == tk::wm::kLButtonDown) ++w->presses;
  return p.default_window_proc(h, id, wp, lp);
}

Rect SimBackend::current_rect(const Window& w) const {
  if (w.style == WindowStyle::kChild) return w.normal;
  if (w.minimized) return Rect{-32000, -32000, -32000 + kIconicSize.width, -32000 + kIconicSize.height};
  if (w.maximized) {
    const Rect a = work_area();
    if (w.style == WindowStyle::kFramed) return Rect{a.left - kBorder, a.top - kBorder, a.right + kBorder, a.bottom + kBorder};
    return a;
  }
  return w.normal;
}

Rect SimBackend::client_in_outer(const Window& w) const {
  const Rect r = current_rect(w);
  if (w.style == WindowStyle::kFramed && !w.minimized) {
    return Rect{kBorder, kBorder + kCaption, std::max(kBorder, r.width() - kBorder),
                std::max(kBorder + kCaption, r.height() - kBorder)};
  }
  if (w.minimized) return Rect{0, 0, 0, 0};
  return Rect{0, 0, r.width(), r.height()};
}

Rect SimBackend::window_rect(Handle h) {
  Window* w = find(h);
  return w ? current_rect(*w) : Rect{};
}

Size SimBackend::client_size(Handle h) {
  Window* w = find(h);
  if (!w) return {};
  const Rect c = client_in_outer(*w);
  return Size{c.width(), c.height()};
}

Point SimBackend::client_origin_on_screen(Handle h) {
  Window* w = find(h);
  if (!w) return {};
  const Rect c = client_in_outer(*w);
  const Rect r = current_rect(*w);
  if (w->style != WindowStyle::kChild) return Point{r.left + c.left, r.top + c.top};
  const Point p = client_origin_on_screen(ws_.parent(h));
  return Point{p.x + r.left + c.left, p.y + r.top + c.top};
}

Rect SimBackend::client_rect_on_screen(Handle h) {
  const Point o = client_origin_on_screen(h);
  const Size s = client_size(h);
  return Rect{o.x, o.y, o.x + s.width, o.y + s.height};
}

std::string SimBackend::title(Handle h) {
  Window* w = find(h);
  return w ? w->title : std::string();
}

std::string SimBackend::accessible_name(Handle h) {
  Window* w = find(h);
  return w ? w->accessible_name : std::string();
}

std::string SimBackend::key(Handle h) {
  Window* w = find(h);
  return w ? w->key : std::string();
}

tk::native::Cursor SimBackend::cursor(Handle h) {
  Window* w = find(h);
  return w ? w->cursor : tk::native::Cursor::kArrow;
}

const std::vector<Rect>* SimBackend::region(Handle h) {
  Window* w = find(h);
  return w && w->region ? &*w->region : nullptr;
}

std::vector<Handle> SimBackend::children(Handle parent) { return ws_.children(parent); }

void SimBackend::notify_geometry(Handle h, const Rect& before, bool was_min, bool was_max) {
  Window* w = find(h);
  if (!w) return;
  const Rect now = current_rect(*w);
  const bool state_changed = was_min != w->minimized || was_max != w->maximized;
  if (now.left != before.left || now.top != before.top) send_message(h, tk::wm::kMove, 0, 0);
  w = find(h);
  if (!w) return;
  if (now.width() != before.width() || now.height() != before.height() || state_changed) {
    const WParam kind = w->minimized ? tk::native::kSizeMinimized
                        : w->maximized ? tk::native::kSizeMaximized
                                       : tk::native::kSizeRestored;
    const Size c = client_size(h);
    send_message(h, tk::wm::kSize, kind, tk::native::pack_point(c.width, c.height));
  }
}

void SimBackend::set_state(Window& w, bool minimized, bool maximized, Rect normal) {
  const Handle h = w.handle;
  const Rect before = current_rect(w);
  const bool was_min = w.minimized, was_max = w.maximized;
  w.minimized = minimized;
  w.maximized = maximized;
  w.normal = normal;
  notify_geometry(h, before, was_min, was_max);
}

void SimBackend::move_window(Handle h, const Rect& outer) {
  Window* w = find(h);
  if (!w) return;
  set_state(*w, w->minimized, w->maximized, outer);
}

void SimBackend::raise_to_front(Handle h) {
  std::erase(z_order_, h);
  z_order_.insert(z_order_.begin(), h);
}

void SimBackend::activate(Handle h) {
  Window* w = find(h);
  if (!w || w->style == WindowStyle::kChild) return;
  active_ = h;
  raise_to_front(h);
}

void SimBackend::activate_next(Handle leaving) {
  if (active_ != leaving && active_ != 0) return;
  active_ = 0;
  for (Handle h : z_order_) {
    Window* w = find(h);
    if (h != leaving && w && w->visible && !w->minimized && !w->foreign) {
      active_ = h;
      return;
    }
  }
}

void SimBackend::show_window(Handle h, Show how) {
  Window* w = find(h);
  if (!w) return;
  if (w->style == WindowStyle::kChild) {
    w->visible = how != Show::kHide;
    return;
  }
  if (!w->visible && how != Show::kHide) log_.push_back("shown " + w->title);
  switch (how) {
    case Show::kHide:
      w->visible = false;
      activate_next(h);
      break;
    case Show::kShow:
      w->visible = true;
      activate(h);
      break;
    case Show::kNormal:
      w->visible = true;
      activate(h);
      set_state(*w, false, false, w->normal);
      break;
    case Show::kRestore:
      w->visible = true;
      activate(h);
      if (w->minimized) set_state(*w, false, w->maximized, w->normal);
      else set_state(*w, false, false, w->normal);
      break;
    case Show::kMinimize:
      w->visible = true;
      set_state(*w, true, w->maximized, w->normal);
      activate_next(h);
      break;
    case Show::kMaximize:
      w->visible = true;
      activate(h);
      set_state(*w, false, true, w->normal);
      break;
  }
}

bool SimBackend::is_visible(Handle h) {
  Window* w = find(h);
  return w && w->visible;
}

bool SimBackend::is_minimized(Handle h) {
  Window* w = find(h);
  return w && w->minimized;
}

bool SimBackend::is_maximized(Handle h) {
  Window* w = find(h);
  return w && w->maximized;
}

void SimBackend::set_window_region(Handle h, const Rect* rects, std::size_t count) {
  Window* w = find(h);
  if (!w) return;
  w->region = std::vector<Rect>(rects, rects + count);
  log_.push_back("region " + w->title);
}

void SimBackend::set_cursor(Handle h, tk::native::Cursor c) {
  if (Window* w = find(h)) w->cursor = c;
}

void SimBackend::begin_move_drag(Handle top) {
  if (!find(top) || !left_down_) return;
  moving_ = top;
}

void SimBackend::invalidate(Handle) {}

tk::native::Canvas SimBackend::begin_paint(Handle h) {
  Window* w = find(h);
  tk::native::Canvas c;
  if (!w) return c;
  const Size s = client_size(h);
  w->canvas.assign(static_cast<std::size_t>(std::max(0, s.width)) * std::max(0, s.height), 0xFF00FF);
  ++w->canvas_paints;
  c.pixels = w->canvas.data();
  c.width = s.width;
  c.height = s.height;
  c.stride = s.width;
  c.dirty = Rect{0, 0, s.width, s.height};
  return c;
}

void SimBackend::paint_colour(Handle h, std::uint32_t colour) {
  Window* w = find(h);
  if (!w) return;
  const Size s = client_size(h);
  w->canvas.assign(static_cast<std::size_t>(std::max(0, s.width)) * std::max(0, s.height), colour);
  ++w->colour_paints;
}

int SimBackend::canvas_paints(Handle h) {
  Window* w = find(h);
  return w ? w->canvas_paints : 0;
}

int SimBackend::colour_paints(Handle h) {
  Window* w = find(h);
  return w ? w->colour_paints : 0;
}

}  // namespace tk::sim
