// The program's operations on loaded windows and their controls.
#include <algorithm>
#include <cstdio>

#include "toolkit/resources.h"
#include "toolkit/internal.h"

namespace tk {

using namespace detail;
using native::Rect;

// A window that cannot be built is left unbuilt and the program carries on without it; why is
// told to whoever reads the program's diagnostics.
void load_window(WindowRef window) {
  if (const Result<void> loaded = load(window); !loaded) {
    std::fprintf(stderr, "lumdera: the window \"%s\" cannot be loaded: %s\n", window.name ? window.name : "",
                 loaded.failure().text().c_str());
  }
}

Bool is_loaded(WindowRef window) { return find_window(window) != nullptr; }

void destroy_window(WindowRef window) {
  WindowInstance* w = find_window(window);
  if (!w || w->marked) return;
  w->marked = true;
  be().post_message(w->handle, kDestroyNow, 0, 0);
}

void set_visible(WindowRef window, bool visible) {
  WindowInstance* w = find_window(window);
  if (!w) return;
  // A page whose engine ended while the window was hidden (the login page under the game's
  // window, ended with the game page's engine) is shown afresh with it, whatever it was left as.
  if (visible && !be().is_visible(w->handle)) {
    for (auto& c : w->controls) {
      if (c->desc->kind != ControlKind::kWebBrowser) continue;
      auto& browser = static_cast<BrowserControl&>(*c);
      if (browser.page_lost) browser.show_afresh();
    }
  }
  be().show_window(w->handle, visible ? native::Show::kShow : native::Show::kHide);
}

Bool visible(WindowRef window) {
  WindowInstance* w = find_window(window);
  return w && be().is_visible(w->handle);
}

void set_position(WindowRef window, Position position) {
  WindowInstance* w = find_window(window);
  if (!w) return;
  w->position = static_cast<Position>(std::clamp(static_cast<int>(position), 0, 3));
  if (!be().is_visible(w->handle)) return;
  if (w->position == Position::kCentred) {
    // A minimised or maximised window's rectangle is its iconic or maximised one: the normal
    // placement's size can only be read once the window is back in it.
    be().show_window(w->handle, native::Show::kNormal);
    const Rect r = be().window_rect(w->handle);
    be().move_window(w->handle, centred(r.width(), r.height()));
    return;
  }
  be().show_window(w->handle, show_for(w->position));
}

Position position(WindowRef window) {
  WindowInstance* w = find_window(window);
  return w ? w->position : Position::kNormal;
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
  BrowserControl* c = find_browser(browser);
  if (!c) return {};
  if (c->event_address) return Text::copy(*c->event_address);
  if (!c->component) return {};
  const std::string shown = c->component->location_url();
  return shown.empty() ? Text() : Text::copy(shown);
}

void write_address(ControlRef browser, const char* address) {
  BrowserControl* c = find_browser(browser);
  if (!c || !c->component) return;
  navigate(*c, address ? address : "");
}

Handle browser_window(ControlRef browser) {
  BrowserControl* c = find_browser(browser);
  return c ? c->handle : 0;
}

}  // namespace tk
