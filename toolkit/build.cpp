// Window and control instances: finding them, raising their events, and building them from
// their descriptions.
#include <algorithm>

#include "toolkit/resources.h"
#include "toolkit/internal.h"

namespace tk::detail {

using native::Rect;

// --- lookups -----------------------------------------------------------------------------------

const WindowDescription* find_description(std::string_view name) {
  for (const auto& d : toolkit.descriptions) {
    if (d->name == name) return d.get();
  }
  return nullptr;
}

WindowInstance* find_window(WindowRef ref) {
  if (!ref.name) return nullptr;
  auto it = toolkit.windows.find(std::string_view(ref.name));
  return it == toolkit.windows.end() ? nullptr : it->second.get();
}

ControlInstance* find_control(ControlRef ref) {
  WindowInstance* w = find_window(ref.window);
  if (!w || !ref.name) return nullptr;
  for (auto& c : w->controls) {
    if (c->desc->name == ref.name) return c.get();
  }
  return nullptr;
}

BrowserControl* find_browser(ControlRef ref) {
  ControlInstance* c = find_control(ref);
  return c && c->desc->kind == ControlKind::kWebBrowser ? static_cast<BrowserControl*>(c) : nullptr;
}

void forget_handle(Handle h) {
  toolkit.window_of_handle.erase(h);
  toolkit.control_of_handle.erase(h);
}

// --- events ------------------------------------------------------------------------------------

Reply raise_event(const std::map<Event, std::string>& bindings, Event e) {
  // While a window is being built no event reaches a handler.
  if (inside(Running::kBuild)) return kNoReply;
  auto it = bindings.find(e);
  if (it == bindings.end()) return kNoReply;
  auto h = toolkit.handlers.find(it->second);
  if (h == toolkit.handlers.end()) return kNoReply;
  const Scope running(Running::kHandler);
  return h->second();
}

// --- building ----------------------------------------------------------------------------------

namespace {

const Picture* decoded(WindowInstance& w, const std::string& name) {
  if (name.empty()) return nullptr;
  auto it = w.pictures.find(name);
  if (it != w.pictures.end()) return &it->second;
  const resources::File* f = resources::find(name);
  if (!f) return nullptr;
  std::optional<Picture> p = decode_picture(f->bytes);
  if (!p) return nullptr;  // drawn plain black; clicks work as before
  return &w.pictures.emplace(name, std::move(*p)).first->second;
}

native::WindowRole role_of(ControlKind k) {
  switch (k) {
    case ControlKind::kPictureButton: return native::WindowRole::kPictureButton;
    case ControlKind::kShapeBox: return native::WindowRole::kShapeBox;
    case ControlKind::kWebBrowser: return native::WindowRole::kWebBrowser;
  }
  return native::WindowRole::kWindow;
}

}  // namespace

native::WindowSpec control_spec(const WindowDescription& window, const ControlDescription& d, Handle parent) {
  native::WindowSpec spec;
  spec.style = native::WindowStyle::kChild;
  spec.parent = parent;
  spec.title = d.name;
  spec.rect = Rect{d.left, d.top, d.left + std::min(d.width, kMaxControlSize), d.top + std::min(d.height, kMaxControlSize)};
  spec.proc = window_proc;
  spec.role = role_of(d.kind);
  if (d.kind == ControlKind::kPictureButton) spec.accessible_name = d.accessible_name;
  spec.key = window.name + "/" + d.name;
  return spec;
}

native::WindowSpec window_spec(const WindowDescription& d) {
  native::WindowSpec spec;
  spec.style = d.border == Border::kNone ? native::WindowStyle::kPopup : native::WindowStyle::kFramed;
  spec.title = d.title;
  spec.rect = d.position == Position::kCentred ? centred(d.width, d.height) : Rect{d.left, d.top, d.left + d.width, d.top + d.height};
  spec.taskbar = d.taskbar;
  spec.proc = window_proc;
  spec.role = native::WindowRole::kWindow;
  spec.key = d.name;
  return spec;
}

namespace {

Result<void> build_control(WindowInstance& w, const ControlDescription& d, Handle parent) {
  const native::WindowSpec spec = control_spec(*w.desc, d, parent);
  const Result<Handle> made_window = be().create_window(spec);
  if (!made_window) return made_window.failure().within("control \"" + d.name + "\"");
  const Handle h = *made_window;
  note_made(spec, h);
  std::unique_ptr<ControlInstance> made;
  switch (d.kind) {
    case ControlKind::kPictureButton: made = std::make_unique<PictureButton>(); break;
    case ControlKind::kShapeBox: made = std::make_unique<ShapeBox>(); break;
    case ControlKind::kWebBrowser: made = std::make_unique<BrowserControl>(); break;
  }
  made->desc = &d;
  made->window = &w;
  made->handle = h;
  ControlInstance& ctl = *made;
  w.controls.push_back(std::move(made));
  toolkit.control_of_handle[h] = &ctl;
  BrowserControl* browser = nullptr;
  switch (d.kind) {
    case ControlKind::kPictureButton: {
      auto& button = static_cast<PictureButton&>(ctl);
      button.pictures[0] = decoded(w, d.picture);
      button.pictures[1] = decoded(w, d.hot_picture);
      button.pictures[2] = decoded(w, d.pressed_picture);
      button.pictures[3] = decoded(w, d.disabled_picture);
      be().set_cursor(h, native::Cursor::kHand);
      break;
    }
    case ControlKind::kShapeBox:
      break;
    case ControlKind::kWebBrowser:
      browser = &static_cast<BrowserControl&>(ctl);
      if (auto component = be().create_browser(h, *browser)) browser->component = std::move(*component);
      else return component.failure().within("control \"" + d.name + "\": the browser component");
      browser->component->set_text_zoom(std::clamp(d.text_zoom, 0, 4));
      browser->component->set_offline(d.offline);
      browser->component->set_silent(d.silent);
      browser->component->set_full_screen(d.full_screen);
      browser->component->resize(be().client_size(h));
      break;
  }
  if (d.visible) be().show_window(h, native::Show::kShow);
  for (const ControlDescription& child : d.children) {
    if (Result<void> built = build_control(w, child, h); !built) return built;
  }
  // Navigation starts right after creation, still inside the load.
  if (browser && !d.address.empty()) navigate(*browser, d.address);
  return {};
}

void note_geometry(WindowInstance& w) {
  const Rect r = be().window_rect(w.handle);
  w.last_size = {r.width(), r.height()};
  w.last_origin = {r.left, r.top};
  w.have_geometry = true;
}

}  // namespace

native::Show show_for(Position position) {
  switch (position) {
    case Position::kMinimised: return native::Show::kMinimize;
    case Position::kMaximised: return native::Show::kMaximize;
    case Position::kNormal:
    case Position::kCentred: break;
  }
  return native::Show::kNormal;
}

Rect centred(int width, int height) {
  const native::Size screen = be().primary_screen_size();
  // Integer division truncates toward zero: a 1024-wide screen puts a 1103-wide window at -39.
  const int left = (screen.width - width) / 2;
  const int top = (screen.height - height) / 2;
  return Rect{left, top, left + width, top + height};
}

Result<void> load(WindowRef ref) {
  const WindowDescription* d = find_description(ref.name ? ref.name : "");
  if (!d) return Failure{0, "no window description of that name"};
  if (WindowInstance* open = find_window(ref)) {
    if (be().is_minimized(open->handle)) be().show_window(open->handle, native::Show::kRestore);
    else be().activate(open->handle);
    return {};
  }
  auto inst = std::make_unique<WindowInstance>();
  WindowInstance& w = *inst;
  w.desc = d;
  w.position = d->position;
  const native::WindowSpec spec = window_spec(*d);

  Result<void> ok = Failure{};
  {
    const Scope build(Running::kBuild);
    const Result<Handle> made = be().create_window(spec);
    ok = made ? Result<void>() : made.failure().within("the window");
    if (made) {
      w.handle = *made;
      note_made(spec, w.handle);
      toolkit.window_of_handle[w.handle] = &w;
      if (!d->background_picture.empty()) {
        if (const resources::File* f = resources::find(d->background_picture)) w.background = decode_picture(f->bytes);
      }
      for (const ControlDescription& c : d->controls) {
        if (ok = build_control(w, c, w.handle); !ok) break;
      }
      if (!ok) be().destroy_window(w.handle);
    }
  }
  if (!ok) {
    for (auto& c : w.controls) forget_handle(c->handle);
    forget_handle(w.handle);
    return ok;
  }

  toolkit.windows[d->name] = std::move(inst);
  const native::Liveness::Watch loaded = w.loaded.watch();
  raise_event(w, Event::kCreated);
  if (loaded) {
    note_geometry(w);
    raise_event(w, Event::kPositionChanged);
  }
  if (loaded) raise_event(w, Event::kSizeChanged);
  if (loaded && d->visible) be().show_window(w.handle, show_for(w.position));
  return {};
}

}  // namespace tk::detail
