#include "platform/sim/sim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

namespace msg = tk::native::msg;
using tk::native::LParam;
using tk::native::LResult;
using tk::native::Show;
using tk::native::WindowStyle;
using tk::native::WParam;

Rect intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

Rect offset(const Rect& r, int dx, int dy) { return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

}  // namespace

Platform& platform() {
  static Platform p;
  return p;
}

}  // namespace sim

namespace tk::native {
Backend& backend() { return sim::platform(); }
}  // namespace tk::native

namespace sim {

Platform::Platform() { reset(); }
Platform::~Platform() = default;

void Platform::reset() {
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
  timers_.clear();
  now_ = 0;
  fail_roles_.clear();
  fail_browser_ = false;
  auto_load_ = true;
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

bool Platform::initialise() {
  log_.push_back("initialise");
  return true;
}

void Platform::shutdown() {
  log_.push_back("shutdown");
  // As the native platforms do while they shut down (GLib runs its pending work, COM pumps the
  // thread's queue): what is posted to a window by now is delivered, once.
  for (std::size_t n = ws_.posted_count(); n > 0; --n) {
    tk::native::Message m;
    if (!ws_.peek(m)) break;
    if (m.id != msg::kQuit && m.window) dispatch(m);
  }
}

void Platform::message_box(const std::string& title, const std::string& text) {
  message_boxes_.push_back(text);
  log_.push_back("message box");
  std::fprintf(stderr, "message box: %s: %s\n", title.c_str(), text.c_str());
}

void Platform::exit_process(int code) {
  std::fprintf(stderr, "exit %d after:", code);
  for (const std::string& entry : log_) std::fprintf(stderr, " [%s]", entry.c_str());
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  std::_Exit(code & 0xFF);
}

// --- windows ---------------------------------------------------------------------------------------

Platform::Window* Platform::find(Handle h) {
  auto it = windows_.find(h);
  return it == windows_.end() ? nullptr : &it->second;
}

Handle Platform::create_window(const tk::native::WindowSpec& spec) {
  if (fail_roles_.erase(spec.role)) return 0;
  const bool child = spec.style == WindowStyle::kChild;
  if (child && !find(spec.parent)) return 0;
  Window w;
  w.handle = ws_.create(child ? spec.parent : 0, spec.proc);
  w.style = spec.style;
  w.title = spec.title;
  w.role = spec.role;
  w.key = spec.key;
  w.normal = spec.rect;
  const Handle h = w.handle;
  windows_[h] = std::move(w);
  if (!child) z_order_.push_back(h);  // hidden windows enter at the back
  return h;
}

Handle Platform::create_internal_window(Handle parent, const Rect& rect, const std::string& role) {
  tk::native::WindowSpec spec;
  spec.style = WindowStyle::kChild;
  spec.parent = parent;
  spec.rect = rect;
  spec.role = role.c_str();
  spec.proc = internal_proc;
  const Handle h = create_window(spec);
  if (Window* w = find(h)) w->visible = true;
  return h;
}

Handle Platform::create_foreign_window(const Rect& outer) {
  Window w;
  w.handle = ws_.create(0, internal_proc);
  w.style = WindowStyle::kPopup;
  w.role = "foreign";
  w.normal = outer;
  w.visible = true;
  w.foreign = true;
  const Handle h = w.handle;
  windows_[h] = std::move(w);
  z_order_.push_back(h);
  return h;
}

int Platform::presses_received_by(Handle foreign) const {
  auto it = windows_.find(foreign);
  return it == windows_.end() ? 0 : it->second.presses;
}

void Platform::window_gone(Handle h, bool) {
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

LResult TK_CALLBACK Platform::internal_proc(Handle h, std::uint32_t id, WParam wp, LParam lp) {
  Platform& p = platform();
  for (Browser* b : p.browsers_) {
    if (b->document_window() == h) {
      b->document_message(id);
      return 0;
    }
    if (b->component_window() == h && id == kCommitLoad) {
      b->finish_load();
      return 0;
    }
  }
  if (Window* w = p.find(h); w && w->foreign && id == msg::kLButtonDown) ++w->presses;
  return p.default_window_proc(h, id, wp, lp);
}

Rect Platform::current_rect(const Window& w) const {
  if (w.style == WindowStyle::kChild) return w.normal;
  if (w.minimized) return Rect{-32000, -32000, -32000 + kIconicSize.width, -32000 + kIconicSize.height};
  if (w.maximized) {
    const Rect a = work_area();
    if (w.style == WindowStyle::kFramed) return Rect{a.left - kBorder, a.top - kBorder, a.right + kBorder, a.bottom + kBorder};
    return a;
  }
  return w.normal;
}

Rect Platform::client_in_outer(const Window& w) const {
  const Rect r = current_rect(w);
  if (w.style == WindowStyle::kFramed && !w.minimized) {
    return Rect{kBorder, kBorder + kCaption, std::max(kBorder, r.width() - kBorder),
                std::max(kBorder + kCaption, r.height() - kBorder)};
  }
  if (w.minimized) return Rect{0, 0, 0, 0};
  return Rect{0, 0, r.width(), r.height()};
}

Rect Platform::window_rect(Handle h) {
  Window* w = find(h);
  return w ? current_rect(*w) : Rect{};
}

Size Platform::client_size(Handle h) {
  Window* w = find(h);
  if (!w) return {};
  const Rect c = client_in_outer(*w);
  return Size{c.width(), c.height()};
}

Point Platform::client_origin_on_screen(Handle h) {
  Window* w = find(h);
  if (!w) return {};
  const Rect c = client_in_outer(*w);
  const Rect r = current_rect(*w);
  if (w->style != WindowStyle::kChild) return Point{r.left + c.left, r.top + c.top};
  const Point p = client_origin_on_screen(ws_.parent(h));
  return Point{p.x + r.left + c.left, p.y + r.top + c.top};
}

Rect Platform::client_rect_on_screen(Handle h) {
  const Point o = client_origin_on_screen(h);
  const Size s = client_size(h);
  return Rect{o.x, o.y, o.x + s.width, o.y + s.height};
}

std::string Platform::title(Handle h) {
  Window* w = find(h);
  return w ? w->title : std::string();
}

std::string Platform::role(Handle h) {
  Window* w = find(h);
  return w ? w->role : std::string();
}

std::string Platform::key(Handle h) {
  Window* w = find(h);
  return w ? w->key : std::string();
}

tk::native::Cursor Platform::cursor(Handle h) {
  Window* w = find(h);
  return w ? w->cursor : tk::native::Cursor::kArrow;
}

const std::vector<Rect>* Platform::region(Handle h) {
  Window* w = find(h);
  return w && w->region ? &*w->region : nullptr;
}

std::vector<Handle> Platform::children(Handle parent) { return ws_.children(parent); }

void Platform::notify_geometry(Handle h, const Rect& before, bool was_min, bool was_max) {
  Window* w = find(h);
  if (!w) return;
  const Rect now = current_rect(*w);
  const bool state_changed = was_min != w->minimized || was_max != w->maximized;
  if (now.left != before.left || now.top != before.top) send_message(h, msg::kMove, 0, 0);
  w = find(h);
  if (!w) return;
  if (now.width() != before.width() || now.height() != before.height() || state_changed) {
    const WParam kind = w->minimized ? tk::native::kSizeMinimized
                        : w->maximized ? tk::native::kSizeMaximized
                                       : tk::native::kSizeRestored;
    const Size c = client_size(h);
    send_message(h, msg::kSize, kind, tk::native::pack_point(c.width, c.height));
  }
}

void Platform::set_state(Window& w, bool minimized, bool maximized, Rect normal) {
  const Handle h = w.handle;
  const Rect before = current_rect(w);
  const bool was_min = w.minimized, was_max = w.maximized;
  w.minimized = minimized;
  w.maximized = maximized;
  w.normal = normal;
  notify_geometry(h, before, was_min, was_max);
}

void Platform::move_window(Handle h, const Rect& outer) {
  Window* w = find(h);
  if (!w) return;
  set_state(*w, w->minimized, w->maximized, outer);
}

void Platform::raise_to_front(Handle h) {
  std::erase(z_order_, h);
  z_order_.insert(z_order_.begin(), h);
}

void Platform::activate(Handle h) {
  Window* w = find(h);
  if (!w || w->style == WindowStyle::kChild) return;
  active_ = h;
  raise_to_front(h);
}

void Platform::activate_next(Handle leaving) {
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

void Platform::show_window(Handle h, Show how) {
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

bool Platform::is_visible(Handle h) {
  Window* w = find(h);
  return w && w->visible;
}

bool Platform::is_minimized(Handle h) {
  Window* w = find(h);
  return w && w->minimized;
}

bool Platform::is_maximized(Handle h) {
  Window* w = find(h);
  return w && w->maximized;
}

void Platform::set_window_region(Handle h, const Rect* rects, std::size_t count) {
  Window* w = find(h);
  if (!w) return;
  w->region = std::vector<Rect>(rects, rects + count);
  log_.push_back("region " + w->title);
}

void Platform::set_cursor(Handle h, tk::native::Cursor c) {
  if (Window* w = find(h)) w->cursor = c;
}

void Platform::begin_move_drag(Handle top) {
  if (!find(top) || !left_down_) return;
  moving_ = top;
}

void Platform::invalidate(Handle) {}

tk::native::Canvas Platform::begin_paint(Handle h) {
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

void Platform::paint_colour(Handle h, std::uint32_t colour) {
  Window* w = find(h);
  if (!w) return;
  const Size s = client_size(h);
  w->canvas.assign(static_cast<std::size_t>(std::max(0, s.width)) * std::max(0, s.height), colour);
  ++w->colour_paints;
}

int Platform::canvas_paints(Handle h) {
  Window* w = find(h);
  return w ? w->canvas_paints : 0;
}

int Platform::colour_paints(Handle h) {
  Window* w = find(h);
  return w ? w->colour_paints : 0;
}

// --- hit testing and input ------------------------------------------------------------------------

bool Platform::hits(const Window& w, Point p) {
  const Rect r = current_rect(w);
  if (!w.visible || w.minimized || !r.contains(p.x, p.y)) return false;
  if (!w.region) return true;
  const int x = p.x - r.left, y = p.y - r.top;
  for (const Rect& part : *w.region) {
    if (part.contains(x, y)) return true;
  }
  return false;
}

Handle Platform::deepest_child(Handle parent, Point screen) {
  if (!find(parent)) return 0;
  // Later children lie above earlier ones.
  const std::vector<Handle> kids = ws_.children(parent);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    Window* c = find(*it);
    if (!c || !c->visible) continue;
    const Point o = client_origin_on_screen(parent);
    const Rect on_screen = offset(c->normal, o.x, o.y);
    if (on_screen.contains(screen.x, screen.y)) {
      const Handle deeper = deepest_child(*it, screen);
      return deeper ? deeper : *it;
    }
  }
  return 0;
}

Handle Platform::window_at(Point screen) {
  for (Handle h : z_order_) {
    Window* w = find(h);
    if (!w || !hits(*w, screen)) continue;
    const Rect client = client_rect_on_screen(h);
    if (!client.contains(screen.x, screen.y)) return h;  // the frame
    const Handle child = deepest_child(h, screen);
    return child ? child : h;
  }
  return 0;
}

void Platform::deliver_mouse(std::uint32_t id, Point screen) {
  const Handle capture = ws_.capture();
  Handle target = capture ? capture : window_at(screen);
  if (!capture && (id == msg::kMouseMove) && hover_ != target) {
    const Handle old = hover_;
    hover_ = target;
    if (old && find(old)) send_message(old, msg::kMouseLeave, 0, 0);
  }
  if (!target) {
    if (id == msg::kLButtonDown) ++desktop_presses_;
    return;
  }
  Window* w = find(target);
  if (w->foreign) {
    if (id == msg::kLButtonDown) ++w->presses;
    return;
  }
  const Point o = client_origin_on_screen(target);
  if (!capture && !client_rect_on_screen(target).contains(screen.x, screen.y)) return;  // non-client
  send_message(target, id, id == msg::kLButtonDown ? 1 : 0, tk::native::pack_point(screen.x - o.x, screen.y - o.y));
}

void Platform::move_mouse(Point screen) {
  if (moving_) {
    Window* w = find(moving_);
    if (w) {
      const Rect r = w->normal;
      move_window(moving_, offset(r, screen.x - move_anchor_.x, screen.y - move_anchor_.y));
    }
    move_anchor_ = screen;
    return;
  }
  deliver_mouse(msg::kMouseMove, screen);
}

void Platform::press(Point screen) {
  left_down_ = true;
  move_anchor_ = screen;
  deliver_mouse(msg::kLButtonDown, screen);
}

void Platform::release(Point screen) {
  left_down_ = false;
  if (moving_) {
    // The move ends with the release; the window under the pointer does not see it.
    moving_ = 0;
    return;
  }
  deliver_mouse(msg::kLButtonUp, screen);
}

void Platform::right_click(Point screen) {
  const Handle target = ws_.capture() ? ws_.capture() : window_at(screen);
  if (!target || !find(target) || find(target)->foreign) return;
  const Point o = client_origin_on_screen(target);
  const LParam at = tk::native::pack_point(screen.x - o.x, screen.y - o.y);
  send_message(target, msg::kRButtonDown, 2, at);
  send_message(target, msg::kRButtonUp, 0, at);
  send_message(target, msg::kContextMenu, target, tk::native::pack_point(screen.x, screen.y));
}

void Platform::user_close(Handle h) { send_message(h, msg::kClose, 0, 0); }
void Platform::user_minimize(Handle h) { show_window(h, Show::kMinimize); }
void Platform::user_maximize(Handle h) { show_window(h, Show::kMaximize); }
void Platform::user_restore(Handle h) { show_window(h, Show::kRestore); }

void Platform::user_resize(Handle h, const Rect& outer) {
  Window* w = find(h);
  if (!w) return;
  set_state(*w, false, false, outer);
}

// --- painting -------------------------------------------------------------------------------------

void Platform::render(Handle h, Image& img, Rect clip) {
  Window* w = find(h);
  if (!w || !w->visible) return;
  const Point origin = client_origin_on_screen(h);
  const Size size = client_size(h);
  const Rect client{origin.x, origin.y, origin.x + size.width, origin.y + size.height};
  if (w->style == WindowStyle::kFramed) {
    const Rect frame = intersect(current_rect(*w), clip);
    for (int y = frame.top; y < frame.bottom; ++y)
      for (int x = frame.left; x < frame.right; ++x) img.pixels[static_cast<std::size_t>(y) * img.width + x] = kFrameColour;
  }
  const Rect area = intersect(client, clip);
  bool painted = false;
  std::uint32_t fill = kPageColour;
  if (ws_.window_proc(h) == internal_proc) {
    if (w->role == "component") {
      fill = kBlankComponentColour;
      for (Browser* b : browsers_) {
        if (b->component_window() == h && b->document_window()) fill = kPageColour;
      }
    }
  } else {
    send_message(h, msg::kPaint, 0, 0);
    w = find(h);
    if (!w) return;
    painted = w->canvas.size() == static_cast<std::size_t>(std::max(0, size.width)) * std::max(0, size.height);
  }
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      img.pixels[static_cast<std::size_t>(y) * img.width + x] =
          painted ? w->canvas[static_cast<std::size_t>(y - origin.y) * size.width + (x - origin.x)] : fill;
    }
  }
  for (Handle c : ws_.children(h)) render(c, img, area);
}

Image Platform::screenshot() {
  Image img;
  img.width = screen_.width;
  img.height = screen_.height;
  img.pixels.assign(static_cast<std::size_t>(img.width) * img.height, kDesktopColour);
  const Rect screen{0, 0, img.width, img.height};
  for (auto it = z_order_.rbegin(); it != z_order_.rend(); ++it) {
    Window* w = find(*it);
    if (!w || !w->visible || w->minimized) continue;
    if (w->foreign) {
      const Rect r = intersect(w->normal, screen);
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) img.pixels[static_cast<std::size_t>(y) * img.width + x] = 0xC0C0C0;
      continue;
    }
    Image layer = img;
    render(*it, layer, screen);
    // Whatever lies outside the outline is neither drawn nor seen: the screen keeps what is below.
    const Rect full = current_rect(*w);
    std::vector<std::uint8_t> inside(static_cast<std::size_t>(full.width()) * full.height(), w->region ? 0 : 1);
    if (w->region) {
      for (const Rect& part : *w->region) {
        const Rect r = intersect(part, Rect{0, 0, full.width(), full.height()});
        for (int y = r.top; y < r.bottom; ++y)
          std::fill_n(inside.begin() + static_cast<std::ptrdiff_t>(y) * full.width() + r.left, r.width(), 1);
      }
    }
    const Rect outer = intersect(full, screen);
    for (int y = outer.top; y < outer.bottom; ++y) {
      for (int x = outer.left; x < outer.right; ++x) {
        if (inside[static_cast<std::size_t>(y - full.top) * full.width() + (x - full.left)]) {
          img.pixels[static_cast<std::size_t>(y) * img.width + x] = layer.at(x, y);
        }
      }
    }
  }
  return img;
}

// --- messages and timers --------------------------------------------------------------------------

void Platform::post_quit(int code) {
  quit_posted_ = true;
  EmulatedBackend::post_quit(code);
}

bool Platform::peek_message(tk::native::Message& out) { return ws_.peek(out); }

void Platform::wait_message() {
  if (ws_.has_message()) return;
  if (!steps_.empty()) {
    std::function<void()> step = std::move(steps_.front());
    steps_.pop_front();
    ++waiting_;
    step();
    --waiting_;
    return;
  }
  if (on_stall_) {
    on_stall_();
  } else {
    std::fprintf(stderr, "sim: the message loop waits with nothing scripted\n");
  }
  if (!ws_.has_message()) post_quit(99);
}

void Platform::end_session() {
  post_message(0, msg::kEndSession, 0, 0);
  if (waiting_ > 0 && session_end_handler_) session_end_handler_();
}

void Platform::pump() {
  tk::native::Message m;
  while (peek_message(m)) {
    if (m.id == msg::kQuit) {
      // Left for the loop that is to end on it.
      ws_.post_quit(static_cast<int>(m.wparam));
      return;
    }
    dispatch(m);
  }
}

void Platform::start_timer(std::uintptr_t id, std::uint32_t period) {
  timers_[id] = Timer{period, now_ + period};
  log_.push_back("timer started");
}

void Platform::stop_timer(std::uintptr_t id) {
  timers_.erase(id);
  log_.push_back("timer stopped");
}

void Platform::advance(std::uint32_t ms) {
  now_ += ms;
  for (auto& [id, t] : timers_) {
    if (t.due > now_) continue;
    while (t.due <= now_) t.due += t.period;
    ws_.timer_due(id);
  }
}

// --- shell ----------------------------------------------------------------------------------------

std::string Platform::normalise(const std::string& path) const {
  std::string out;
  for (char c : path) {
    const char ch = c == '/' ? '\\' : c;
    if (ch == '\\' && !out.empty() && out.back() == '\\') continue;  // "a\\b" names "a\b"
    out += ch;
  }
  while (out.size() > 3 && out.back() == '\\') out.pop_back();
  return out;
}

std::string Platform::parent_folder(const std::string& n) const {
  const std::size_t cut = n.find_last_of('\\');
  if (cut == std::string::npos) return {};
  std::string parent = n.substr(0, cut);
  if (parent.size() == 2 && parent[1] == ':') parent += '\\';  // a drive's root
  return parent;
}

void Platform::add_folder(const std::string& path, bool read_only) {
  const std::string n = normalise(path);
  files_[n] = Node{true, read_only, {}};
  // Every folder above it exists too.
  for (std::string up = parent_folder(n); !up.empty() && !files_.count(up); up = parent_folder(up)) {
    files_[up] = Node{true, false, {}};
    if (up.size() <= 3) break;
  }
}

void Platform::add_file(const std::string& path, const std::string& bytes) { files_[normalise(path)] = Node{false, false, bytes}; }

const Platform::Node* Platform::node(const std::string& path) const {
  if (path.empty()) return nullptr;
  auto it = files_.find(normalise(path));
  return it == files_.end() ? nullptr : &it->second;
}

std::optional<Shortcut> Platform::shortcut(const std::string& path) const {
  auto it = shortcuts_.find(normalise(path));
  if (it == shortcuts_.end()) return std::nullopt;
  return it->second;
}

bool Platform::create_shortcut(const std::string& file, const std::string& target, const char* description,
                               const char* arguments, const char* working_directory) {
  ++create_shortcut_calls_;
  const std::string n = normalise(file);
  const std::string folder = parent_folder(n);
  auto dir = files_.find(folder);
  if (folder.empty() || dir == files_.end() || !dir->second.folder || dir->second.read_only) return false;
  auto existing = files_.find(n);
  if (existing != files_.end() && existing->second.folder) return false;
  Shortcut s;
  s.target = target;
  s.show_command = 5;
  if (description) s.description = description;
  if (arguments) s.arguments = arguments;
  if (working_directory) s.working_directory = working_directory;
  shortcuts_[n] = s;
  files_[n] = Node{false, false, "shell link to " + target};
  log_.push_back("shortcut " + n);
  return true;
}

// --- browser component ----------------------------------------------------------------------------

std::unique_ptr<tk::native::BrowserComponent> Platform::create_browser(Handle browser_window, tk::native::BrowserSink& sink) {
  if (fail_browser_ || !find(browser_window)) {
    fail_browser_ = false;
    return nullptr;
  }
  auto b = std::make_unique<Browser>(*this, browser_window, sink);
  browsers_.push_back(b.get());
  return b;
}

void Platform::forget_browser(Browser* b) { std::erase(browsers_, b); }

Browser* Platform::browser(Handle browser_window) {
  for (Browser* b : browsers_) {
    if (b->browser_window() == browser_window) return b;
  }
  return nullptr;
}

Browser::Browser(Platform& p, Handle browser_window, tk::native::BrowserSink& sink)
    : p_(p), browser_window_(browser_window), sink_(sink) {
  const Size s = p_.client_size(browser_window);
  component_ = p_.create_internal_window(browser_window, Rect{0, 0, s.width, s.height}, "component");
}

Browser::~Browser() {
  p_.forget_browser(this);
  if (component_ && p_.is_window(component_)) p_.destroy_window(component_);
}

void Browser::resize(Size client) {
  if (Platform::Window* w = p_.find(component_)) w->normal = Rect{0, 0, client.width, client.height};
  if (Platform::Window* w = p_.find(view_)) w->normal = Rect{0, 0, client.width, client.height};
  if (Platform::Window* w = p_.find(document_)) w->normal = Rect{0, 0, client.width, client.height};
}

void Browser::navigate(const std::string& address) {
  started_.push_back(address);
  if (!sink_.about_to_navigate(address)) return;
  pending_ = address;
  if (p_.auto_load_) p_.post_message(component_, Platform::kCommitLoad, 0, 0);
}

void Browser::finish_load() {
  if (!pending_) return;
  if (p_.unreachable_) {
    fail_load();
    return;
  }
  const std::string address = *pending_;
  pending_.reset();
  commit(address);
}

void Browser::fail_load() {
  if (!pending_) return;
  const std::string address = *pending_;
  pending_.reset();
  // What commits is the engine's own error page, reported as no document.
  replace_document_windows();
  location_ = address;
  sink_.top_level_load_failed(address);
}

void Browser::engine_dies() {
  pending_.reset();
  destroy_document_windows();
  sink_.engine_ended();
}

void Browser::commit(const std::string& address) {
  replace_document_windows();
  location_ = address;
  sink_.document_complete(address);
}

bool Browser::page_navigates(const std::string& address, bool in_frame) {
  if (!sink_.about_to_navigate(address)) return false;
  if (in_frame) sink_.document_complete(address);
  else commit(address);
  return true;
}

void Browser::page_asks_for_window(const std::string& address) { sink_.new_window_requested(address); }

void Browser::destroy_document_windows() {
  if (view_ && p_.is_window(view_)) p_.destroy_window(view_);
  view_ = document_ = 0;
}

void Browser::replace_document_windows() {
  destroy_document_windows();
  const Size s = p_.client_size(component_);
  view_ = p_.create_internal_window(component_, Rect{0, 0, s.width, s.height}, "document view");
  document_ = p_.create_internal_window(view_, Rect{0, 0, s.width, s.height}, "document");
}

void Browser::document_message(std::uint32_t id) {
  switch (id) {
    case msg::kRButtonDown: ++page_.right_presses; break;
    case msg::kRButtonUp: ++page_.right_releases; break;
    case msg::kContextMenu: ++page_.menus_opened; break;
    default: break;
  }
}

}  // namespace sim
