// The window procedures of what the toolkit creates: top-level windows, and the picture button,
// shape box and web-browser controls.
#include "toolkit/internal.h"

namespace tk::detail {
namespace {

using native::Rect;

// What the platform does by default with a message may be a modal loop of its own that lasts as
// long as the user drags or chooses (the move and size loops, the system menu). Whoever passes a
// message on returns what it gives and touches nothing else afterwards.
LResult pass_on(Handle h, std::uint32_t m, WParam w, LParam l) {
  const Scope passed(Running::kPassedOn);
  return be().default_window_proc(h, m, w, l);
}

void check_for_quit() {
  if (toolkit.windows.empty() && toolkit.loop_entered) be().post_quit(0);
}

void set_button_state(PictureButton& b, ButtonState s) {
  if (b.state == s) return;
  b.state = s;
  be().invalidate(b.handle);
}

bool inside_client(Handle h, native::LParam l) {
  const native::Size s = be().client_size(h);
  const int x = native::point_x(l), y = native::point_y(l);
  return x >= 0 && y >= 0 && x < s.width && y < s.height;
}

LResult picture_button_proc(PictureButton& b, std::uint32_t m, WParam w, LParam l) {
  switch (m) {
    case tk::wm::kPaint:
      paint_picture_button(b);
      return 0;
    case tk::wm::kLButtonDown:
      if (!b.desc->enabled) return 0;
      b.tracking = true;
      be().set_capture(b.handle);
      set_button_state(b, ButtonState::kPressed);
      return 0;
    case tk::wm::kMouseMove:
      if (b.tracking) set_button_state(b, inside_client(b.handle, l) ? ButtonState::kPressed : ButtonState::kNormal);
      else if (b.desc->enabled) set_button_state(b, ButtonState::kHot);
      return 0;
    case tk::wm::kMouseLeave:
      if (!b.tracking) set_button_state(b, ButtonState::kNormal);
      return 0;
    case tk::wm::kLButtonUp: {
      if (!b.tracking) return 0;
      b.tracking = false;
      const bool inside = inside_client(b.handle, l);
      // Tracking means the button holds the capture: each loss of it comes as kCaptureChanged,
      // which ends the tracking. So it is released without asking who holds it.
      be().release_capture();
      set_button_state(b, inside ? ButtonState::kHot : ButtonState::kNormal);
      if (inside) raise_event(b.desc->handlers, Event::kClicked);
      return 0;
    }
    case tk::wm::kCaptureChanged:
      if (b.tracking) {
        b.tracking = false;
        set_button_state(b, ButtonState::kNormal);
      }
      return 0;
    default:
      return pass_on(b.handle, m, w, l);
  }
}

LResult control_proc(ControlInstance& c, std::uint32_t m, WParam w, LParam l) {
  switch (c.desc->kind) {
    case ControlKind::kPictureButton:
      return picture_button_proc(static_cast<PictureButton&>(c), m, w, l);
    case ControlKind::kShapeBox:
      if (m == tk::wm::kPaint) {
        paint_shape_box(static_cast<ShapeBox&>(c));
        return 0;
      }
      if (m == tk::wm::kLButtonDown && c.window->desc->drag_to_move) {
        // A press on the box starts the move and goes no further: the window would start another.
        be().begin_move_drag(c.window->handle);
        return 0;
      }
      break;
    case ControlKind::kWebBrowser: {
      auto& browser = static_cast<BrowserControl&>(c);
      if (m == tk::wm::kSize && browser.component) browser.component->resize(be().client_size(c.handle));
      // The component goes before the windows it lives in, as an embedded object must.
      if (m == tk::wm::kDestroy) end_browser(browser);
      if (m == kShowAgain) {
        browser.show_again();
        return 0;
      }
      break;
    }
  }
  if (m == tk::wm::kNcDestroy) forget_handle(c.handle);
  return pass_on(c.handle, m, w, l);
}

LResult top_level_proc(WindowInstance& w, std::uint32_t m, WParam wp, LParam lp) {
  const Handle h = w.handle;
  switch (m) {
    case tk::wm::kPaint:
      paint_window(w);
      return 0;
    case tk::wm::kSize:
    case tk::wm::kMove: {
      if (inside(Running::kBuild) || !toolkit.windows.count(w.desc->name)) break;
      const Rect r = be().window_rect(h);
      const native::Size size{r.width(), r.height()};
      const native::Point origin{r.left, r.top};
      const bool resized = !w.have_geometry || size != w.last_size;
      const bool moved = !w.have_geometry || origin != w.last_origin;
      w.last_size = size;
      w.last_origin = origin;
      w.have_geometry = true;
      const native::Liveness::Watch loaded = w.loaded.watch();
      if (moved) raise_event(w, Event::kPositionChanged);
      if (resized && loaded) raise_event(w, Event::kSizeChanged);
      return 0;
    }
    case tk::wm::kLButtonDown:
      if (w.desc->drag_to_move) be().begin_move_drag(h);
      break;
    case tk::wm::kClose: {
      const Reply r = raise_event(w, Event::kMayClose);
      if (!(r.has_value && r.value == 0) && be().is_window(h)) be().destroy_window(h);
      return 0;
    }
    case kDestroyNow:
      be().destroy_window(h);
      return 0;
    case tk::wm::kDestroy:
      raise_event(w, Event::kWillBeDestroyed);
      break;
    case tk::wm::kNcDestroy: {
      forget_handle(h);
      auto it = toolkit.windows.find(w.desc->name);
      if (it != toolkit.windows.end() && it->second.get() == &w) {
        w.loaded.end();
        toolkit.released.push_back(std::move(it->second));
        toolkit.windows.erase(it);
        const LResult r = be().default_window_proc(h, m, wp, lp);
        check_for_quit();
        return r;
      }
      break;
    }
    default:
      break;
  }
  return pass_on(h, m, wp, lp);
}

}  // namespace

LResult TK_CALLBACK window_proc(Handle h, std::uint32_t m, WParam w, LParam l) {
  if (toolkit.ending) return be().default_window_proc(h, m, w, l);
  const Scope running(Running::kProcedure);
  if (auto it = toolkit.control_of_handle.find(h); it != toolkit.control_of_handle.end()) return control_proc(*it->second, m, w, l);
  if (auto it = toolkit.window_of_handle.find(h); it != toolkit.window_of_handle.end()) return top_level_proc(*it->second, m, w, l);
  return pass_on(h, m, w, l);
}

}  // namespace tk::detail
