#include "toolkit/description.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <set>

namespace tk {
namespace {

using nlohmann::json;

struct Checker {
  std::string& error;
  bool ok = true;
  // Every control's name, in the whole window: a control is found by it, and a backend tells the
  // parts of windows built from one description apart by the keys made of it.
  std::set<std::string> control_names;

  bool fail(const std::string& where, const std::string& what) {
    if (ok) error = where + ": " + what;
    ok = false;
    return false;
  }

  bool only_keys(const json& j, const std::string& where, std::initializer_list<const char*> allowed) {
    std::set<std::string> known(allowed.begin(), allowed.end());
    for (const auto& item : j.items()) {
      if (!known.count(item.key())) return fail(where, "unknown setting \"" + item.key() + "\"");
    }
    return true;
  }

  template <typename T>
  bool get(const json& j, const std::string& where, const char* key, T& out, bool required) {
    auto it = j.find(key);
    if (it == j.end()) return required ? fail(where, std::string("missing setting \"") + key + "\"") : true;
    try {
      out = it->get<T>();
    } catch (const json::exception&) {
      return fail(where, std::string("setting \"") + key + "\" has the wrong type");
    }
    return true;
  }

  bool colour(const json& j, const std::string& where, const char* key, std::uint32_t& out) {
    std::string text;
    if (!get(j, where, key, text, false) || text.empty()) return ok;
    if (text.size() != 7 || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
      return fail(where, std::string("setting \"") + key + "\" is not a colour of the form #RRGGBB");
    }
    out = static_cast<std::uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    return true;
  }

  bool handlers(const json& j, const std::string& where, std::initializer_list<Event> allowed,
                std::map<Event, std::string>& out) {
    auto it = j.find("events");
    if (it == j.end()) return true;
    if (!it->is_object()) return fail(where, "\"events\" must map event names to handler names");
    for (const auto& item : it->items()) {
      bool found = false;
      for (Event e : allowed) {
        if (event_name(e) == item.key()) {
          if (!item.value().is_string() || item.value().get<std::string>().empty()) {
            return fail(where, "event \"" + item.key() + "\" must name a handler");
          }
          out[e] = item.value().get<std::string>();
          found = true;
        }
      }
      if (!found) return fail(where, "no event \"" + item.key() + "\" for this kind");
    }
    return true;
  }

  bool control(const json& j, const std::string& parent, ControlDescription& c) {
    if (!j.is_object()) return fail(parent, "a control must be an object");
    std::string where = parent + "/(unnamed control)";
    if (!get(j, where, "name", c.name, true)) return false;
    where = parent + "/" + c.name;
    if (!control_names.insert(c.name).second) return fail(where, "a second control of that name; names must differ in a window");
    std::string kind;
    if (!get(j, where, "kind", kind, true)) return false;
    get(j, where, "left", c.left, true);
    get(j, where, "top", c.top, true);
    get(j, where, "width", c.width, true);
    get(j, where, "height", c.height, true);
    get(j, where, "visible", c.visible, false);
    get(j, where, "enabled", c.enabled, false);
    if (kind == "picture button") {
      c.kind = ControlKind::kPictureButton;
      only_keys(j, where, {"name", "kind", "left", "top", "width", "height", "visible", "enabled", "picture",
                           "hot picture", "pressed picture", "disabled picture", "accessible name", "events"});
      get(j, where, "picture", c.picture, false);
      get(j, where, "hot picture", c.hot_picture, false);
      get(j, where, "pressed picture", c.pressed_picture, false);
      get(j, where, "disabled picture", c.disabled_picture, false);
      if (auto name = j.find("accessible name"); name != j.end()) {
        if (!name->is_string()) return fail(where, "\"accessible name\" must be a text: the words a screen reader says");
        c.accessible_name = name->get<std::string>();
        if (c.accessible_name.find_first_not_of(" \t") == std::string::npos) {
          return fail(where, "\"accessible name\" must not be blank; leave it out for a button with no name");
        }
      }
      handlers(j, where, {Event::kClicked}, c.handlers);
    } else if (kind == "shape box") {
      c.kind = ControlKind::kShapeBox;
      only_keys(j, where, {"name", "kind", "left", "top", "width", "height", "visible", "enabled",
                           "background colour", "outline colour", "outline width", "controls"});
      colour(j, where, "background colour", c.background_colour);
      colour(j, where, "outline colour", c.outline_colour);
      get(j, where, "outline width", c.outline_width, false);
      if (c.outline_width < 0) fail(where, "\"outline width\" must not be negative");
    } else if (kind == "web-browser") {
      c.kind = ControlKind::kWebBrowser;
      only_keys(j, where, {"name", "kind", "left", "top", "width", "height", "visible", "enabled", "text zoom",
                           "offline", "silent", "full screen", "address", "events"});
      get(j, where, "text zoom", c.text_zoom, false);
      get(j, where, "offline", c.offline, false);
      get(j, where, "silent", c.silent, false);
      get(j, where, "full screen", c.full_screen, false);
      get(j, where, "address", c.address, false);
      for (unsigned char ch : c.address) {
        if (ch < 0x20 || ch > 0x7E) return fail(where, "\"address\" must be printable ASCII");
      }
      handlers(j, where, {Event::kAboutToNavigate, Event::kDocumentComplete}, c.handlers);
    } else {
      return fail(where, "unknown control kind \"" + kind + "\"");
    }
    if (c.width < 0 || c.height < 0) fail(where, "width and height must not be negative");
    auto children = j.find("controls");
    if (children != j.end()) {
      if (!children->is_array()) return fail(where, "\"controls\" must be a list");
      for (const json& child : *children) {
        c.children.emplace_back();
        if (!control(child, where, c.children.back())) return false;
      }
    }
    return ok;
  }
};

}  // namespace

std::string_view event_name(Event e) {
  switch (e) {
    case Event::kCreated: return "created";
    case Event::kPositionChanged: return "position-changed";
    case Event::kSizeChanged: return "size-changed";
    case Event::kMayClose: return "may-close";
    case Event::kWillBeDestroyed: return "will-be-destroyed";
    case Event::kClicked: return "clicked";
    case Event::kAboutToNavigate: return "about-to-navigate";
    case Event::kDocumentComplete: return "document-complete";
  }
  return "?";
}

Result<std::unique_ptr<WindowDescription>> parse_description(std::string_view text) {
  json j = json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) return Failure{0, "not valid JSON"};
  if (!j.is_object()) return Failure{0, "a window description must be an object"};
  auto d = std::make_unique<WindowDescription>();
  std::string error;
  Checker check{error, true, {}};
  check.get(j, "window", "name", d->name, true);
  const std::string where = d->name.empty() ? "window" : d->name;
  check.only_keys(j, where, {"name", "title", "left", "top", "width", "height", "position", "border", "visible",
                             "taskbar", "always on top", "background picture", "background layout", "drag to move",
                             "escape closes", "events", "controls"});
  check.get(j, where, "title", d->title, false);
  check.get(j, where, "left", d->left, true);
  check.get(j, where, "top", d->top, true);
  check.get(j, where, "width", d->width, true);
  check.get(j, where, "height", d->height, true);
  int position = 0;
  check.get(j, where, "position", position, false);
  if (position < 0 || position > 3) check.fail(where, "\"position\" must be 0 to 3");
  d->position = static_cast<Position>(position);
  std::string border = "none";
  check.get(j, where, "border", border, false);
  if (border == "none") d->border = Border::kNone;
  else if (border == "resizable") d->border = Border::kResizable;
  else check.fail(where, "unknown border \"" + border + "\"");
  check.get(j, where, "visible", d->visible, false);
  check.get(j, where, "taskbar", d->taskbar, false);
  check.get(j, where, "background picture", d->background_picture, false);
  std::string layout = "tiled";
  check.get(j, where, "background layout", layout, false);
  if (layout == "tiled") d->background_layout = PictureLayout::kTiled;
  else if (layout == "top-left") d->background_layout = PictureLayout::kTopLeft;
  else check.fail(where, "unknown background layout \"" + layout + "\"");
  check.get(j, where, "drag to move", d->drag_to_move, false);
  // Settings the toolkit reads but does not carry out: false is all it can honour, and a window
  // that asks for more is refused rather than built without it.
  for (const char* unsupported : {"always on top", "escape closes"}) {
    bool wanted = false;
    if (check.get(j, where, unsupported, wanted, false) && wanted) {
      check.fail(where, std::string("\"") + unsupported + "\" is not supported; only false is accepted");
    }
  }
  check.handlers(j, where,
                 {Event::kCreated, Event::kPositionChanged, Event::kSizeChanged, Event::kMayClose,
                  Event::kWillBeDestroyed},
                 d->handlers);
  if (d->width <= 0 || d->height <= 0) check.fail(where, "width and height must be positive");
  auto controls = j.find("controls");
  if (controls != j.end()) {
    if (!controls->is_array()) {
      check.fail(where, "\"controls\" must be a list");
    } else {
      for (const json& c : *controls) {
        d->controls.emplace_back();
        if (!check.control(c, where, d->controls.back())) break;
      }
    }
  }
  if (!check.ok) return Failure{0, error};
  return d;
}

}  // namespace tk
