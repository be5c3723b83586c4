/*
 * Builds windows from parsed descriptions, routes their messages and calls named handlers for
 * their events, all through one native backend. run resets the state, initialise checks the
 * descriptions against handlers and resources, and load turns a description into a WindowInstance
 * with its controls. Messages come back through window_proc, which finds the instance by handle. A
 * handler may destroy the window that raised its event, so destroyed instances wait in g.released
 * and several paths look the window up by serial before going on. Once the loop is entered, the
 * last window's end posts the quit that stops it.
 */
#include "platform/toolkit.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/description.h"
#include "platform/native.h"
#include "platform/picture.h"
#include "platform/resources.h"
#include "platform/toolkit_testing.h"

namespace tk {
namespace {

using native::Backend;
using native::Canvas;
using native::Rect;
namespace msg = native::msg;

// Posted to a window marked for destruction; its delivery destroys the window outright.
constexpr std::uint32_t kDestroyNow = msg::kUser + 0x101;
// Upper limit for a control's width and height: 40000 becomes 32627. build_control applies only
// this limit; set_width and set_height also raise a negative value to 0.
constexpr int kMaxControlSize = 32627;

Backend& be() { return native::backend(); }

struct WindowInstance;

enum class ButtonState { kNormal, kHot, kPressed };

// The backend's browser component reports back through the BrowserSink base. g.control_of_handle
// and the component refer to this object by address, so it is held by unique_ptr and must not
// move.
struct ControlInstance final : native::BrowserSink {
  const ControlDescription* desc = nullptr;
  WindowInstance* window = nullptr;
  Handle handle = 0;
  // Picture button.
  ButtonState state = ButtonState::kNormal;
  // True from a press on an enabled button until the release or the loss of the capture. Meanwhile
  // mouse moves switch between pressed and normal, not hot.
  bool tracking = false;
  // The pictures belong to the window's `pictures` map, so buttons naming the same resource share
  // one. An entry is null when no picture was named or it could not be decoded.
  const Picture* pictures[4] = {};  // normal, hot, pressed, disabled
  // Web-browser control.
  std::unique_ptr<native::BrowserComponent> component;
  // Set only while a handler for a navigation event runs; read_address prefers it to the
  // component's own location.
  std::optional<std::string> event_address;

  bool about_to_navigate(const std::string& address) override;
  void document_complete(const std::string& address) override;
};

struct WindowInstance {
  const WindowDescription* desc = nullptr;
  Handle handle = 0;
  // Taken from a counter that only goes up during a run, so it tells this window from a later one
  // loaded under the same name.
  std::uint64_t serial = 0;
  int position = 0;
  // Set once a destruction has been posted, so that further requests post no second one.
  bool marked = false;
  // While false, a size or move message counts as both a move and a resize, as there is nothing to
  // compare with.
  bool have_geometry = false;
  native::Size last_size;
  native::Point last_origin;
  std::optional<Picture> background;
  std::map<std::string, Picture> pictures;  // decoded button pictures, by resource name
  std::vector<std::unique_ptr<ControlInstance>> controls;
};

struct DescriptionSource {
  std::string name;
  std::string text;
};

// What lasts for one run. run assigns a fresh State first, so nothing stored here earlier survives
// into it.
struct State {
  std::vector<std::unique_ptr<WindowDescription>> descriptions;
  std::map<std::string, Handler, std::less<>> handlers;
  void (*exit_hook)() = nullptr;
  bool loop_entered = false;
  bool failing = false;
  // Above 0 while load creates a window and its controls. raise then calls no handler, and size
  // and move messages go straight to the default procedure.
  int building = 0;
  // Only completely built windows are in here; load adds one after its last control, and
  // kNcDestroy takes it out.
  std::map<std::string, std::unique_ptr<WindowInstance>, std::less<>> windows;
  std::map<Handle, WindowInstance*> window_of_handle;
  std::map<Handle, ControlInstance*> control_of_handle;
  std::vector<std::unique_ptr<WindowInstance>> released;  // destroyed, freed at idle time
  Text run_directory;
  Text executable_name;
  std::uint64_t next_serial = 1;
};

State g;
// Kept outside State so that descriptions set before run survive its reset.
std::optional<std::vector<DescriptionSource>> g_description_override;

// --- lookups -----------------------------------------------------------------------------------

const WindowDescription* find_description(std::string_view name) {
  for (const auto& d : g.descriptions) {
    if (d->name == name) return d.get();
  }
  return nullptr;
}

WindowInstance* find_window(WindowRef ref) {
  if (!ref.name) return nullptr;
  auto it = g.windows.find(std::string_view(ref.name));
  return it == g.windows.end() ? nullptr : it->second.get();
}

// Null once the window has left g.windows, even if another one now has its name. Callers copy the
// serial before raising an event and ask here afterwards.
WindowInstance* live_window(std::uint64_t serial) {
  for (auto& [name, w] : g.windows) {
    if (w->serial == serial) return w.get();
  }
  return nullptr;
}

// Nested controls are in the same flat list, so a button inside a shape box is found by its own
// name. With duplicate names the first one built is found.
ControlInstance* find_control(ControlRef ref) {
  WindowInstance* w = find_window(ref.window);
  if (!w || !ref.name) return nullptr;
  for (auto& c : w->controls) {
    if (c->desc->name == ref.name) return c.get();
  }
  return nullptr;
}

// --- events ------------------------------------------------------------------------------------

Reply raise(const std::map<Event, std::string>& bindings, Event e) {
  // While a window is being built no event reaches a handler.
  if (g.building > 0) return kNoReply;
  // Two lookups: the event gives a handler's name, the name gives the function. A missing link is
  // no error here and counts as no reply, since a description need not bind every event.
  auto it = bindings.find(e);
  if (it == bindings.end()) return kNoReply;
  auto h = g.handlers.find(it->second);
  return h == g.handlers.end() ? kNoReply : h->second();
}

Reply raise(WindowInstance& w, Event e) { return raise(w.desc->handlers, e); }

bool ControlInstance::about_to_navigate(const std::string& address) {
  // With no handler to ask, or while the window is being built, the navigation is allowed.
  if (g.building > 0 || !desc->handlers.count(Event::kAboutToNavigate)) return true;
  const std::uint64_t serial = window->serial;
  // A handler can cause another navigation and so re-enter this method. The outer address is put
  // aside and restored: during an event for A, a nested event for B reads B, and A is read again
  // afterwards.
  std::optional<std::string> outer = std::move(event_address);
  event_address = address;
  const Reply r = raise(desc->handlers, Event::kAboutToNavigate);
  // If the handler destroyed the window, there is no event address left to restore on it.
  if (live_window(serial)) event_address = std::move(outer);
  // Only an explicit reply of 0 refuses the navigation; no reply lets it go on.
  return !(r.has_value && r.value == 0);
}

void ControlInstance::document_complete(const std::string& address) {
  if (g.building > 0 || !desc->handlers.count(Event::kDocumentComplete)) return;
  const std::uint64_t serial = window->serial;
  // Saved and restored as in about_to_navigate, but the handler's reply is not used because the
  // document is already there.
  std::optional<std::string> outer = std::move(event_address);
  event_address = address;
  raise(desc->handlers, Event::kDocumentComplete);
  if (live_window(serial)) event_address = std::move(outer);
}

// --- painting ----------------------------------------------------------------------------------

void fill(Canvas& c, Rect r, std::uint32_t colour) {
  // Clips to the rectangle, the dirty area and the canvas together. With a canvas 100 wide and
  // dirty from 20 to 60, a rectangle from 0 to 30 is painted from 20 to 30.
  r.left = std::max({r.left, c.dirty.left, 0});
  r.top = std::max({r.top, c.dirty.top, 0});
  r.right = std::min({r.right, c.dirty.right, c.width});
  r.bottom = std::min({r.bottom, c.dirty.bottom, c.height});
  for (int y = r.top; y < r.bottom; ++y) {
    // The row offset is widened before the multiplication so that it is not computed in int. A
    // rectangle clipped away to a negative width writes nothing.
    std::fill_n(c.pixels + static_cast<std::ptrdiff_t>(y) * c.stride + r.left, std::max(0, r.right - r.left), colour);
  }
}

void blit(Canvas& c, const Picture& p, int at_x, int at_y) {
  const int left = std::max({at_x, c.dirty.left, 0});
  const int top = std::max({at_y, c.dirty.top, 0});
  const int right = std::min({at_x + p.width, c.dirty.right, c.width});
  const int bottom = std::min({at_y + p.height, c.dirty.bottom, c.height});
  if (left >= right) return;
  for (int y = top; y < bottom; ++y) {
    // The source starts as far into the picture as clipping moved the target: a picture placed at
    // x 200 and clipped to 230 is read from its column 30.
    const std::uint32_t* src = p.pixels.data() + static_cast<std::size_t>(y - at_y) * p.width + (left - at_x);
    std::copy_n(src, right - left, c.pixels + static_cast<std::ptrdiff_t>(y) * c.stride + left);
  }
}

// Edges are half-open, so rectangles that merely touch, such as 0 to 10 and 10 to 20, do not meet.
bool meets(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void paint_window(WindowInstance& w) {
  // begin_paint and end_paint are paired even when the canvas has no pixels to draw on.
  Canvas c = be().begin_paint(w.handle);
  if (c.pixels) {
    const Picture* p = w.background ? &*w.background : nullptr;
    // The loops below advance by the picture's size, so a zero width or height would keep them
    // from ending. Tiles cover the whole canvas, so this branch needs no fill first.
    if (p && p->width > 0 && p->height > 0 && w.desc->background_layout == PictureLayout::kTiled) {
      for (int y = 0; y < c.height; y += p->height) {
        for (int x = 0; x < c.width; x += p->width) {
          if (meets(Rect{x, y, x + p->width, y + p->height}, c.dirty)) blit(c, *p, x, y);
        }
      }
    } else {
      // An untiled picture may be smaller than the window; the button face colour shows wherever
      // it does not reach.
      fill(c, c.dirty, be().system_colour(native::SystemColour::kButtonFace));
      if (p) blit(c, *p, 0, 0);
    }
  }
  be().end_paint(w.handle, c);
}

void paint_picture_button(ControlInstance& b) {
  Canvas c = be().begin_paint(b.handle);
  if (c.pixels) {
    fill(c, c.dirty, 0x000000);
    // The normal picture is the fallback for a state without its own. Disabled is tested first, so
    // it wins over pressed and hot.
    const Picture* p = b.pictures[0];
    if (!b.desc->enabled && b.pictures[3]) p = b.pictures[3];
    else if (b.state == ButtonState::kPressed && b.pictures[2]) p = b.pictures[2];
    else if (b.state == ButtonState::kHot && b.pictures[1]) p = b.pictures[1];
    if (p) blit(c, *p, 0, 0);
  }
  be().end_paint(b.handle, c);
}

void paint_shape_box(ControlInstance& box) {
  Canvas c = be().begin_paint(box.handle);
  if (c.pixels) {
    fill(c, c.dirty, box.desc->background_colour);
    const int t = box.desc->outline_width;
    const int wd = c.width, ht = c.height;
    if (t > 0) {
      const std::uint32_t o = box.desc->outline_colour;
      // Four bars lie inside the box and overlap at the corners. With an outline of 2 in a 100 by
      // 50 box they cover rows 0-1 and 48-49 and columns 0-1 and 98-99; fill clips an outline
      // thicker than the box.
      fill(c, Rect{0, 0, wd, t}, o);
      fill(c, Rect{0, ht - t, wd, ht}, o);
      fill(c, Rect{0, 0, t, ht}, o);
      fill(c, Rect{wd - t, 0, wd, ht}, o);
    }
  }
  be().end_paint(box.handle, c);
}

// --- window procedures -------------------------------------------------------------------------

void forget_handle(Handle h) {
  g.window_of_handle.erase(h);
  g.control_of_handle.erase(h);
}

// Before the loop is entered no quit is posted, so start-up code may close its last window and
// load another. run_message_loop checks for having no windows itself.
void check_for_quit() {
  if (g.windows.empty() && g.loop_entered) be().post_quit(0);
}

void set_button_state(ControlInstance& b, ButtonState s) {
  // Mouse moves repeat the same state many times; only a real change asks for a repaint.
  if (b.state == s) return;
  b.state = s;
  be().invalidate(b.handle);
}

bool inside_client(Handle h, native::LParam l) {
  const native::Size s = be().client_size(h);
  const int x = native::point_x(l), y = native::point_y(l);
  // With the mouse captured, positions can be negative or beyond the far edge. The far edges are
  // exclusive: a width of 100 accepts x from 0 to 99.
  return x >= 0 && y >= 0 && x < s.width && y < s.height;
}

LResult picture_button_proc(ControlInstance& b, std::uint32_t m, WParam w, LParam l) {
  switch (m) {
    case msg::kPaint:
      paint_picture_button(b);
      return 0;
    case msg::kLButtonDown:
      if (!b.desc->enabled) return 0;
      b.tracking = true;
      // The capture brings the release to this button even when the mouse has left it by then;
      // without it, tracking could stay set.
      be().set_capture(b.handle);
      set_button_state(b, ButtonState::kPressed);
      return 0;
    case msg::kMouseMove:
      if (b.tracking) set_button_state(b, inside_client(b.handle, l) ? ButtonState::kPressed : ButtonState::kNormal);
      else if (b.desc->enabled) set_button_state(b, ButtonState::kHot);
      return 0;
    case msg::kMouseLeave:
      if (!b.tracking) set_button_state(b, ButtonState::kNormal);
      return 0;
    case msg::kLButtonUp: {
      if (!b.tracking) return 0;
      // Cleared before the capture is released, because the release sends kCaptureChanged here and
      // that branch treats a tracked button as an abandoned press.
      b.tracking = false;
      const bool inside = inside_client(b.handle, l);
      if (be().capture() == b.handle) be().release_capture();
      set_button_state(b, inside ? ButtonState::kHot : ButtonState::kNormal);
      // Last on purpose: the handler may destroy the window, and the button is not touched after
      // it. A release outside the button is no click.
      if (inside) raise(b.desc->handlers, Event::kClicked);
      return 0;
    }
    case msg::kCaptureChanged:
      // Something else took the capture during a press, so the press is given up without a click.
      if (b.tracking) {
        b.tracking = false;
        set_button_state(b, ButtonState::kNormal);
      }
      return 0;
    default:
      return be().default_window_proc(b.handle, m, w, l);
  }
}

LResult control_proc(ControlInstance& c, std::uint32_t m, WParam w, LParam l) {
  switch (c.desc->kind) {
    case ControlKind::kPictureButton:
      return picture_button_proc(c, m, w, l);
    case ControlKind::kShapeBox:
      if (m == msg::kPaint) {
        paint_shape_box(c);
        return 0;
      }
      // A press on a shape box comes to the box and not to the window under it, so the drag of the
      // whole window has to be started here as well.
      if (m == msg::kLButtonDown && c.window->desc->drag_to_move) {
        // The move uses the press up.
        be().begin_move_drag(c.window->handle);
        return 0;
      }
      break;
    case ControlKind::kWebBrowser:
      // Size messages can arrive before the component exists; build_control gives it its first
      // size once it has been made.
      if (m == msg::kSize && c.component) c.component->resize(be().client_size(c.handle));
      // The component goes before the windows it lives in, as an embedded object must.
      if (m == msg::kDestroy) c.component.reset();
      break;
  }
  if (m == msg::kNcDestroy) forget_handle(c.handle);
  return be().default_window_proc(c.handle, m, w, l);
}

// load calls this before the first position event, so later size and move messages are compared
// with the geometry those first events reported.
void note_geometry(WindowInstance& w) {
  const Rect r = be().window_rect(w.handle);
  w.last_size = {r.width(), r.height()};
  w.last_origin = {r.left, r.top};
  w.have_geometry = true;
}

LResult top_level_proc(WindowInstance& w, std::uint32_t m, WParam wp, LParam lp) {
  const Handle h = w.handle;
  switch (m) {
    case msg::kPaint:
      paint_window(w);
      return 0;
    case msg::kSize:
    case msg::kMove: {
      // A window still being built, or no longer listed, reports no geometry events; load raises
      // the first ones itself.
      if (g.building > 0 || !g.windows.count(w.desc->name)) break;
      const Rect r = be().window_rect(h);
      const native::Size size{r.width(), r.height()};
      const native::Point origin{r.left, r.top};
      const bool resized = !w.have_geometry || size != w.last_size;
      const bool moved = !w.have_geometry || origin != w.last_origin;
      // Stored before the events are raised: a handler that moves the window comes back in here,
      // and against the old values the same change would be reported again.
      w.last_size = size;
      w.last_origin = origin;
      w.have_geometry = true;
      const std::uint64_t serial = w.serial;
      if (moved) raise(w, Event::kPositionChanged);
      // The position handler may have destroyed the window, so the second event needs the serial
      // check.
      if (resized && live_window(serial)) raise(w, Event::kSizeChanged);
      return 0;
    }
    case msg::kLButtonDown:
      if (w.desc->drag_to_move) be().begin_move_drag(h);
      break;
    case msg::kClose: {
      const Reply r = raise(w, Event::kMayClose);
      // Only a reply of 0 keeps the window open. The handler may already have destroyed it, so the
      // copied handle is checked before it is used again.
      if (!(r.has_value && r.value == 0) && be().is_window(h)) be().destroy_window(h);
      return 0;
    }
    case kDestroyNow:
      be().destroy_window(h);
      return 0;
    case msg::kDestroy:
      // The parent hears kDestroy before its children do, so the handler can still read the
      // window's controls.
      raise(w, Event::kWillBeDestroyed);
      break;
    case msg::kNcDestroy: {
      forget_handle(h);
      auto it = g.windows.find(w.desc->name);
      // A window that failed during load was never listed, and then load still owns it. Comparing
      // the pointer also leaves alone a listed window that merely has the same name.
      if (it != g.windows.end() && it->second.get() == &w) {
        // Moved aside and not freed, because procedures and handlers further up the call stack may
        // still be using this instance. Its name is free for a new load at once.
        g.released.push_back(std::move(it->second));
        g.windows.erase(it);
        const LResult r = be().default_window_proc(h, m, wp, lp);
        check_for_quit();
        return r;
      }
      break;
    }
    default:
      break;
  }
  return be().default_window_proc(h, m, wp, lp);
}

LResult TK_CALLBACK window_proc(Handle h, std::uint32_t m, WParam w, LParam l) {
  // A handle enters these maps only after create_window has returned, so messages sent during
  // creation take the default procedure at the end.
  if (auto it = g.control_of_handle.find(h); it != g.control_of_handle.end()) return control_proc(*it->second, m, w, l);
  if (auto it = g.window_of_handle.find(h); it != g.window_of_handle.end()) return top_level_proc(*it->second, m, w, l);
  return be().default_window_proc(h, m, w, l);
}

// --- building windows ----------------------------------------------------------------------

const Picture* decoded(WindowInstance& w, const std::string& name) {
  if (name.empty()) return nullptr;
  auto it = w.pictures.find(name);
  // Decoded once per window and name. Map elements keep their address as others are added, so the
  // pointers held by earlier buttons stay good.
  if (it != w.pictures.end()) return &it->second;
  const resources::File* f = resources::find(name);
  if (!f) return nullptr;
  std::optional<Picture> p = decode_picture(f->bytes);
  if (!p) return nullptr;  // drawn plain black; clicks work as before
  return &w.pictures.emplace(name, std::move(*p)).first->second;
}

const char* role_of(ControlKind k) {
  switch (k) {
    case ControlKind::kPictureButton: return "picture button";
    case ControlKind::kShapeBox: return "shape box";
    case ControlKind::kWebBrowser: return "web-browser";
  }
  return "";
}

bool build_control(WindowInstance& w, const ControlDescription& d, Handle parent) {
  native::WindowSpec spec;
  spec.style = native::WindowStyle::kChild;
  spec.parent = parent;
  spec.title = d.name;
  spec.rect = Rect{d.left, d.top, d.left + std::min(d.width, kMaxControlSize), d.top + std::min(d.height, kMaxControlSize)};
  spec.proc = window_proc;
  spec.role = role_of(d.kind);
  const Handle h = be().create_window(spec);
  if (!h) return false;
  auto c = std::make_unique<ControlInstance>();
  c->desc = &d;
  c->window = &w;
  c->handle = h;
  ControlInstance& ctl = *c;
  // From here the window owns the control. If a later step fails, load still finds its handle in
  // this list and can forget it.
  w.controls.push_back(std::move(c));
  // Registered before the browser is created and the control is shown, so the messages those steps
  // cause reach control_proc.
  g.control_of_handle[h] = &ctl;
  switch (d.kind) {
    case ControlKind::kPictureButton:
      ctl.pictures[0] = decoded(w, d.picture);
      ctl.pictures[1] = decoded(w, d.hot_picture);
      ctl.pictures[2] = decoded(w, d.pressed_picture);
      ctl.pictures[3] = decoded(w, d.disabled_picture);
      be().set_cursor(h, native::Cursor::kHand);
      break;
    case ControlKind::kShapeBox:
      break;
    case ControlKind::kWebBrowser:
      ctl.component = be().create_browser(h, ctl);
      if (!ctl.component) return false;
      // The zoom is limited to 0 through 4, so a description asking for 7 gets 4.
      ctl.component->set_text_zoom(std::clamp(d.text_zoom, 0, 4));
      ctl.component->set_offline(d.offline);
      ctl.component->set_silent(d.silent);
      ctl.component->resize(be().client_size(h));
      break;
  }
  if (d.visible) be().show_window(h, native::Show::kShow);
  // Children take this control's handle as parent and so move and vanish with it, but their
  // instances join the same list of the window.
  for (const ControlDescription& child : d.children) {
    if (!build_control(w, child, h)) return false;
  }
  // Navigation starts right after creation, still inside the load.
  if (d.kind == ControlKind::kWebBrowser && !d.address.empty()) {
    ctl.component->navigate(d.address);
  }
  return true;
}

native::Show show_for(int position) {
  switch (position) {
    case 2: return native::Show::kMinimize;
    case 3: return native::Show::kMaximize;
    // Position 1 comes here too: centring is a matter of the rectangle, and the window is shown as
    // a normal one.
    default: return native::Show::kNormal;
  }
}

Rect centred(int width, int height) {
  const native::Size screen = be().primary_screen_size();
  // Integer division truncates toward zero: a 1024-wide screen puts a 1103-wide window at -39.
  const int left = (screen.width - width) / 2;
  const int top = (screen.height - height) / 2;
  return Rect{left, top, left + width, top + height};
}

// Returns false when the window could not be built; nothing of it is left then.
bool load(WindowRef ref) {
  const WindowDescription* d = find_description(ref.name ? ref.name : "");
  if (!d) return false;
  // A window that is already open is restored or brought forward. No second one is made, and no
  // creation event is raised.
  if (WindowInstance* open = find_window(ref)) {
    if (be().is_minimized(open->handle)) be().show_window(open->handle, native::Show::kRestore);
    else be().activate(open->handle);
    return true;
  }
  auto inst = std::make_unique<WindowInstance>();
  WindowInstance& w = *inst;
  w.desc = d;
  w.serial = g.next_serial++;
  w.position = d->position;
  native::WindowSpec spec;
  spec.style = d->border == Border::kNone ? native::WindowStyle::kPopup : native::WindowStyle::kFramed;
  spec.title = d->title;
  spec.rect = d->position == 1 ? centred(d->width, d->height) : Rect{d->left, d->top, d->left + d->width, d->top + d->height};
  spec.taskbar = d->taskbar;
  spec.proc = window_proc;
  spec.role = "window";

  ++g.building;
  bool ok = false;
  w.handle = be().create_window(spec);
  if (w.handle) {
    g.window_of_handle[w.handle] = &w;
    if (!d->background_picture.empty()) {
      if (const resources::File* f = resources::find(d->background_picture)) w.background = decode_picture(f->bytes);
    }
    ok = true;
    for (const ControlDescription& c : d->controls) {
      if (!build_control(w, c, w.handle)) {
        ok = false;
        break;
      }
    }
    // Destroyed while `building` is still raised, so kWillBeDestroyed reaches no handler for a
    // window that never announced its creation.
    if (!ok) be().destroy_window(w.handle);
  }
  --g.building;
  if (!ok) {
    // The instance is freed on return, so no handle may lead to it any longer.
    for (auto& c : w.controls) forget_handle(c->handle);
    forget_handle(w.handle);
    return false;
  }

  // Listed before kCreated is raised, so that the handler can refer to the window by name. Only
  // the owning pointer moves; `w` still names the same object.
  g.windows[d->name] = std::move(inst);
  const std::uint64_t serial = w.serial;
  raise(w, Event::kCreated);
  // Each event's handler may destroy the window, so every later step asks again whether this very
  // window is alive.
  if (live_window(serial)) {
    note_geometry(w);
    raise(w, Event::kPositionChanged);
  }
  if (live_window(serial)) raise(w, Event::kSizeChanged);
  // Uses the instance's position and not the description's: set_position, called by a handler on
  // the still hidden window, only stores its value, which takes effect here.
  if (live_window(serial) && d->visible) be().show_window(w.handle, show_for(w.position));
  return true;
}

// --- start and end -------------------------------------------------------------------------

void release_descriptions() {
  g.descriptions.clear();
  g.released.clear();
}

void end_processing() {
  release_descriptions();
  void (*hook)() = g.exit_hook;
  // Taken out before the call, so the hook cannot be run a second time.
  g.exit_hook = nullptr;
  if (hook) hook();
  // Taken at start-up; kept until the hook has run, as it may still ask for them.
  g.run_directory = Text();
  g.executable_name = Text();
  be().shutdown();
}

std::vector<DescriptionSource> embedded_descriptions() {
  std::vector<DescriptionSource> out;
  for (std::string_view name : resources::descriptions()) {
    const resources::File* f = resources::find(name);
    out.push_back({std::string(name), f ? std::string(reinterpret_cast<const char*>(f->bytes.data()), f->bytes.size())
                                        : std::string()});
    // The missing file stays in the list with an empty text, and its marked name appears in an
    // error about that description.
    if (!f) out.back().name += " (missing)";
  }
  return out;
}

// Goes through a control and then its children, and returns the first problem found or an empty
// string. Checking at start-up means a misspelt name stops the program before a window is built.
std::string check_names(const ControlDescription& c) {
  for (const auto& [event, handler] : c.handlers) {
    if (!g.handlers.count(handler)) return c.name + ": no handler named \"" + handler + "\"";
  }
  for (const std::string* p : {&c.picture, &c.hot_picture, &c.pressed_picture, &c.disabled_picture}) {
    if (!p->empty() && !resources::find(*p)) return c.name + ": no picture named \"" + *p + "\"";
  }
  for (const ControlDescription& child : c.children) {
    std::string e = check_names(child);
    if (!e.empty()) return e;
  }
  return {};
}

void initialise(std::span<const HandlerEntry> handlers) {
  if (!be().initialise()) fatal_error("The window system cannot be used.");
  const std::string exe = be().executable_path();
  const std::size_t cut = exe.find_last_of(be().path_separator());
  g.run_directory = Text::copy(cut == std::string::npos ? std::string_view() : std::string_view(exe).substr(0, cut));
  g.executable_name = Text::copy(cut == std::string::npos ? std::string_view(exe) : std::string_view(exe).substr(cut + 1));
  be().set_current_directory(std::string(g.run_directory.view()) + be().path_separator());

  // Filled before the descriptions are read, because their handler names are checked against this
  // map. Of two entries with one name, the first is kept.
  for (const HandlerEntry& h : handlers) g.handlers.emplace(std::string(h.name), h.fn);
  const std::vector<DescriptionSource> sources = g_description_override ? *g_description_override : embedded_descriptions();
  for (const DescriptionSource& s : sources) {
    std::string error;
    std::unique_ptr<WindowDescription> d = parse_description(s.text, error);
    if (d) {
      for (const auto& [event, handler] : d->handlers) {
        // The first error found is the one reported; later checks run only while there is none.
        if (error.empty() && !g.handlers.count(handler)) error = "no handler named \"" + handler + "\"";
      }
      if (error.empty() && !d->background_picture.empty() && !resources::find(d->background_picture)) {
        error = "no picture named \"" + d->background_picture + "\"";
      }
      for (const ControlDescription& c : d->controls) {
        if (error.empty()) error = check_names(c);
      }
      // This description is not in the list yet, so a match is an earlier one. Names must be
      // unique because windows are looked up by them.
      if (error.empty() && find_description(d->name)) error = "a second window named \"" + d->name + "\"";
    }
    if (!error.empty()) fatal_error("The window description \"" + s.name + "\" cannot be used: " + error);
    g.descriptions.push_back(std::move(d));
  }
}

}  // namespace

// --- public operations ---------------------------------------------------------------------

int run(std::span<const HandlerEntry> handlers, int (*entry)()) {
  g = State{};
  initialise(handlers);
  const int code = entry();
  end_processing();
  return code;
}

// run resets the state, so a hook has to be registered from within its entry function. A later
// call replaces the earlier hook.
void register_exit_hook(void (*hook)()) { g.exit_hook = hook; }

void load_startup_window(WindowRef window) {
  if (!load(window)) fatal_error(std::string("The start-up window \"") + (window.name ? window.name : "") + "\" cannot be loaded.");
}

void run_message_loop() {
  g.loop_entered = true;
  // Windows that ended before the loop was entered posted no quit, so waiting for one here could
  // last for ever.
  if (g.windows.empty()) return;
  native::Message m;
  for (;;) {
    while (!be().peek_message(m)) {
      // Reached with the queue empty and none of this loop's dispatches in progress, so no handler
      // called from it still uses these instances.
      g.released.clear();  // idle work: windows destroyed since the last idle time
      be().wait_message();
    }
    if (m.id == msg::kQuit) break;
    // A message that pre_translate takes is finished and must not be dispatched as well.
    if (be().pre_translate(m)) continue;
    be().dispatch(m);
  }
}

void fatal_error(std::string_view message) {
  // A failure while this one is being handled, for instance in the clean-up, comes back here and
  // goes straight to the exit. The exit hook is dropped, so it does not run after a fatal error.
  if (!g.failing) {
    g.failing = true;
    be().message_box("Lumdera", std::string(message));
    g.exit_hook = nullptr;
    end_processing();
  }
  be().exit_process(-1);
  std::abort();  // exit_process does not return
}

void load_window(WindowRef window) { load(window); }

Bool is_loaded(WindowRef window) { return find_window(window) != nullptr; }

// Only posts the request, so a handler may destroy its own window and still finish. Until the
// message is delivered, is_loaded stays true and the window can be used.
void destroy_window(WindowRef window) {
  WindowInstance* w = find_window(window);
  if (!w || w->marked) return;
  w->marked = true;
  be().post_message(w->handle, kDestroyNow, 0, 0);
}

void set_visible(WindowRef window, Bool visible) {
  if (WindowInstance* w = find_window(window)) be().show_window(w->handle, visible ? native::Show::kShow : native::Show::kHide);
}

Bool visible(WindowRef window) {
  WindowInstance* w = find_window(window);
  return w && be().is_visible(w->handle);
}

void set_position(WindowRef window, int position) {
  WindowInstance* w = find_window(window);
  if (!w) return;
  w->position = std::clamp(position, 0, 3);
  // For a hidden window the position is only remembered.
  if (!be().is_visible(w->handle)) return;
  if (w->position == 1) {
    const Rect r = be().window_rect(w->handle);
    be().show_window(w->handle, native::Show::kNormal);
    be().move_window(w->handle, centred(r.width(), r.height()));
    return;
  }
  be().show_window(w->handle, show_for(w->position));
}

int position(WindowRef window) {
  WindowInstance* w = find_window(window);
  return w ? w->position : 0;
}

int width(WindowRef window) {
  WindowInstance* w = find_window(window);
  return w ? be().window_rect(w->handle).width() : 0;
}

int height(WindowRef window) {
  WindowInstance* w = find_window(window);
  return w ? be().window_rect(w->handle).height() : 0;
}

Bytes read_background_picture(WindowRef window) {
  WindowInstance* w = find_window(window);
  if (!w || w->desc->background_picture.empty()) return {};
  const resources::File* f = resources::find(w->desc->background_picture);
  return f ? Bytes(f->bytes.begin(), f->bytes.end()) : Bytes();
}

Bool set_shape_from_picture(WindowRef window, std::span<const std::uint8_t> picture, std::uint32_t transparent) {
  WindowInstance* w = find_window(window);
  if (!w || picture.empty()) return 0;
  // Decoding the skin costs far more than cutting the outline from it, and the window decoded its
  // own background when it was built: the same bytes need no second decoding.
  const Picture* p = nullptr;
  std::optional<Picture> decoded_now;
  const resources::File* own = resources::find(w->desc->background_picture);
  if (w->background && own && own->bytes.size() == picture.size() &&
      std::equal(picture.begin(), picture.end(), own->bytes.begin())) {
    p = &*w->background;
  } else {
    decoded_now = decode_picture(picture);
    // A picture that cannot be decoded leaves the window's present outline as it was.
    if (!decoded_now) return 0;
    p = &*decoded_now;
  }
  const std::vector<Rect> rects = outline_of(*p, rgb_of_colorref(transparent));
  be().set_window_region(w->handle, rects.data(), rects.size());
  return 1;
}

Handle window_handle(WindowRef window) {
  WindowInstance* w = find_window(window);
  return w ? w->handle : 0;
}

void set_width(ControlRef control, int value) {
  ControlInstance* c = find_control(control);
  if (!c) return;
  Rect r = be().window_rect(c->handle);
  r.right = r.left + std::clamp(value, 0, kMaxControlSize);
  be().move_window(c->handle, r);
}

void set_height(ControlRef control, int value) {
  ControlInstance* c = find_control(control);
  if (!c) return;
  Rect r = be().window_rect(c->handle);
  r.bottom = r.top + std::clamp(value, 0, kMaxControlSize);
  be().move_window(c->handle, r);
}

int control_width(ControlRef control) {
  ControlInstance* c = find_control(control);
  return c ? be().window_rect(c->handle).width() : 0;
}

int control_height(ControlRef control) {
  ControlInstance* c = find_control(control);
  return c ? be().window_rect(c->handle).height() : 0;
}

Text read_address(ControlRef browser) {
  ControlInstance* c = find_control(browser);
  // Absent for a control that is not a browser or has no location to show. During a navigation
  // event the event's own address is the answer, as the component's location may still be that of
  // another page.
  if (!c || c->desc->kind != ControlKind::kWebBrowser) return {};
  if (c->event_address) return Text::copy(*c->event_address);
  if (!c->component) return {};
  const std::string shown = c->component->location_url();
  return shown.empty() ? Text() : Text::copy(shown);
}

void write_address(ControlRef browser, const char* address) {
  ControlInstance* c = find_control(browser);
  if (!c || !c->component) return;
  c->component->navigate(address ? address : "");
}

Handle browser_window(ControlRef browser) {
  ControlInstance* c = find_control(browser);
  return c && c->desc->kind == ControlKind::kWebBrowser ? c->handle : 0;
}

namespace shell {
Text desktop_folder() {
  std::string folder = be().desktop_folder();
  if (folder.empty()) return {};
  if (folder.back() != be().path_separator()) folder += be().path_separator();
  return Text::copy(folder);
}
Bool path_exists(const char* path) { return path && *path && be().path_exists(path); }
const char* run_directory() { return g.run_directory.c_str(); }
const char* executable_name() { return g.executable_name.c_str(); }
char separator() { return be().path_separator(); }
const char* shortcut_extension() {
  // Static so that the returned pointer outlives the call; the next call overwrites the text.
  static std::string ext;
  ext = be().shortcut_extension();
  return ext.c_str();
}
Bool create_shortcut(const char* file, const char* target, const char* description, const char* arguments,
                     const char* working_directory) {
  if (!file || !*file || !target) return 0;
  std::string name = file;
  // A name without an ending gets the platform's shell-link ending.
  const std::size_t base = name.find_last_of(be().path_separator());
  if (name.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos) name += be().shortcut_extension();
  return be().create_shortcut(name, target, description, arguments, working_directory) ? 1 : 0;
}
void open_address(const char* address) {
  if (address && *address) be().open_address(address);
}
}  // namespace shell

namespace user32 {
// A null or gone parent gives 0 without the backend being asked for its children.
Handle first_child(Handle parent) { return parent && be().is_window(parent) ? be().first_child(parent) : 0; }
WindowProc set_window_proc(Handle window, WindowProc proc) { return be().set_window_proc(window, proc); }
// `previous` has to be what set_window_proc gave back; it may be a handle and not a function, so
// it must be called through here.
LResult call_window_proc(WindowProc previous, Handle window, std::uint32_t message, WParam w, LParam l) {
  return be().call_window_proc(previous, window, message, w, l);
}
std::uintptr_t set_timer(std::uint32_t period_ms, TimerProc proc) { return be().set_timer(period_ms, proc); }
Bool kill_timer(std::uintptr_t id) { return be().kill_timer(id) ? 1 : 0; }
}  // namespace user32

namespace testing {
void replace_descriptions(std::vector<std::pair<std::string, std::string>> named_texts) {
  std::vector<DescriptionSource> v;
  for (auto& [name, text] : named_texts) v.push_back({std::move(name), std::move(text)});
  // Read by initialise, so it takes effect at the next run and stays until restore_descriptions.
  // embedded_description_texts still gives the built-in texts.
  g_description_override = std::move(v);
}
void restore_descriptions() { g_description_override.reset(); }
std::vector<std::string> embedded_description_texts() {
  std::vector<std::string> out;
  for (auto& s : embedded_descriptions()) out.push_back(s.text);
  return out;
}
}  // namespace testing

}  // namespace tk
