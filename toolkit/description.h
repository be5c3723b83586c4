// Window descriptions: the stored form of a window, its controls, their pictures and the
// handler bound to each event. They are JSON texts embedded in the executable and checked
// once when the toolkit starts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/result.h"
#include "toolkit/toolkit.h"

namespace tk {

enum class Event {
  kCreated,
  kPositionChanged,
  kSizeChanged,
  kMayClose,
  kWillBeDestroyed,
  kClicked,
  kAboutToNavigate,
  kDocumentComplete,
};

enum class ControlKind { kPictureButton, kShapeBox, kWebBrowser };
enum class Border { kNone, kResizable };
enum class PictureLayout { kTiled, kTopLeft };

struct ControlDescription {
  std::string name;
  ControlKind kind = ControlKind::kPictureButton;
  int left = 0, top = 0, width = 0, height = 0;
  bool visible = true;
  bool enabled = true;
  // Picture button: the picture of each state; an empty name means none.
  std::string picture, hot_picture, pressed_picture, disabled_picture;
  // Picture button: what assistive technology calls it, UTF-8 (a picture says nothing to a screen
  // reader). The control's name is the program's key, not a word for the player. The picture
  // generator draws a link button's caption from this same setting.
  std::string accessible_name;
  // Shape box (a rectangle): fill, outline.
  std::uint32_t background_colour = 0;
  std::uint32_t outline_colour = 0;
  int outline_width = 1;
  // Web-browser control.
  int text_zoom = 2;
  bool offline = false;
  bool silent = false;
  // Whether a page may take the whole screen and the pointer (full screen, pointer lock).
  bool full_screen = false;
  std::string address;
  std::map<Event, std::string> handlers;
  std::vector<ControlDescription> children;
};

struct WindowDescription {
  std::string name;
  std::string title;
  int left = 0, top = 0, width = 0, height = 0;
  Position position = Position::kNormal;
  Border border = Border::kNone;
  bool visible = true;
  bool taskbar = true;
  std::string background_picture;
  PictureLayout background_layout = PictureLayout::kTiled;
  bool drag_to_move = false;
  // "always on top" and "escape closes" are accepted only as false, so they are not kept.
  std::map<Event, std::string> handlers;
  std::vector<ControlDescription> controls;
};

// Parses one description; a failure says what is wrong and where.
Result<std::unique_ptr<WindowDescription>> parse_description(std::string_view json);

std::string_view event_name(Event e);

}  // namespace tk
