// The in-memory desktop's input, as a user gives it: hit testing through outlines and clipping,
// the mouse, and the window manager's actions on a window.
#include "platform/sim/rects.h"
#include "platform/sim/sim.h"

namespace tk::sim {
namespace {

using namespace tk::native::names;

}  // namespace

bool SimBackend::hits(const Window& w, Point p) {
  const Rect r = current_rect(w);
  if (!w.visible || w.minimized || !r.contains(p.x, p.y)) return false;
  if (!w.region) return true;
  const int x = p.x - r.left, y = p.y - r.top;
  for (const Rect& part : *w.region) {
    if (part.contains(x, y)) return true;
  }
  return false;
}

Handle SimBackend::deepest_child(Handle parent, Point screen) {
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

Handle SimBackend::window_at(Point screen) {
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

void SimBackend::deliver_mouse(std::uint32_t id, Point screen) {
  const Handle capture = ws_.capture();
  Handle target = capture ? capture : window_at(screen);
  if (!capture && (id == tk::wm::kMouseMove) && hover_ != target) {
    const Handle old = hover_;
    hover_ = target;
    if (old && find(old)) send_message(old, tk::wm::kMouseLeave, 0, 0);
  }
  if (!target) {
    if (id == tk::wm::kLButtonDown) ++desktop_presses_;
    return;
  }
  Window* w = find(target);
  if (w->foreign) {
    if (id == tk::wm::kLButtonDown) ++w->presses;
    return;
  }
  const Point o = client_origin_on_screen(target);
  if (!capture && !client_rect_on_screen(target).contains(screen.x, screen.y)) return;  // non-client
  send_message(target, id, id == tk::wm::kLButtonDown ? 1 : 0, tk::native::pack_point(screen.x - o.x, screen.y - o.y));
}

void SimBackend::move_mouse(Point screen) {
  if (moving_) {
    Window* w = find(moving_);
    if (w) {
      const Rect r = w->normal;
      move_window(moving_, offset(r, screen.x - move_anchor_.x, screen.y - move_anchor_.y));
    }
    move_anchor_ = screen;
    return;
  }
  deliver_mouse(tk::wm::kMouseMove, screen);
}

void SimBackend::press(Point screen) {
  left_down_ = true;
  move_anchor_ = screen;
  deliver_mouse(tk::wm::kLButtonDown, screen);
}

void SimBackend::release(Point screen) {
  left_down_ = false;
  if (moving_) {
    // The move ends with the release; the window under the pointer does not see it.
    moving_ = 0;
    return;
  }
  deliver_mouse(tk::wm::kLButtonUp, screen);
}

void SimBackend::right_click(Point screen) {
  const Handle target = ws_.capture() ? ws_.capture() : window_at(screen);
  if (!target || !find(target) || find(target)->foreign) return;
  const Point o = client_origin_on_screen(target);
  const LParam at = tk::native::pack_point(screen.x - o.x, screen.y - o.y);
  send_message(target, tk::wm::kRButtonDown, 2, at);
  send_message(target, tk::wm::kRButtonUp, 0, at);
  send_message(target, tk::wm::kContextMenu, target, tk::native::pack_point(screen.x, screen.y));
}

void SimBackend::user_close(Handle h) { send_message(h, tk::wm::kClose, 0, 0); }
void SimBackend::user_minimize(Handle h) { show_window(h, Show::kMinimize); }
void SimBackend::user_maximize(Handle h) { show_window(h, Show::kMaximize); }
void SimBackend::user_restore(Handle h) { show_window(h, Show::kRestore); }

void SimBackend::user_resize(Handle h, const Rect& outer) {
  Window* w = find(h);
  if (!w) return;
  set_state(*w, false, false, outer);
}

}  // namespace tk::sim
