// The launcher as every client shows it, whatever its toolkit: what the gtk and the Wine drivers
// both check of it. Include it before Xlib's headers (through desk.h), as GoogleTest's names
// clash with Xlib's macros.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desk.h"

namespace e2e {

constexpr int kLauncherWidth = 1103;
constexpr int kLauncherHeight = 756;
// The skin's cut-away colour: its points are outside the launcher's outline.
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Sized as the skin, centred on the whole screen (not its work area), titled "Lumdera" and with a
// task bar entry.
inline void expect_launcher_placed(Desk& desk, Window launcher) {
  const Box b = desk.box_of(launcher);
  EXPECT_EQ(b.width, kLauncherWidth);
  EXPECT_EQ(b.height, kLauncherHeight);
  // Integer division, as the program centres: an odd remainder drops the half pixel.
  EXPECT_EQ(b.x, (desk.width() - kLauncherWidth) / 2);
  EXPECT_EQ(b.y, (desk.height() - kLauncherHeight) / 2);
  EXPECT_EQ(desk.name_of(launcher), "Lumdera");
  EXPECT_FALSE(desk.has_state(launcher, "_NET_WM_STATE_SKIP_TASKBAR")) << "the launcher has no task bar entry";
}

// A picture button of the launcher as its window description has it: its picture (a resource
// path, "pictures/close.jpg") and its place in launcher client coordinates. The description
// (resources/launcher.json.in of the source tree) is the one source of the buttons' places.
struct LauncherButton {
  std::string name;
  std::string picture;
  Box box;
};

// The launcher's picture buttons in the description's order, read from the source tree at
// `source` the first time.
inline const std::vector<LauncherButton>& launcher_buttons(const std::string& source) {
  static const std::vector<LauncherButton> buttons = [&] {
    const std::string path = source + "/resources/launcher.json.in";
    std::ifstream file(path);
    const nlohmann::json description = nlohmann::json::parse(file, nullptr, false);
    std::vector<LauncherButton> out;
    if (description.is_object() && description.contains("controls")) {
      for (const nlohmann::json& c : description["controls"]) {
        if (c.value("kind", "") != "picture button") continue;
        out.push_back(LauncherButton{c.value("name", ""), c.value("picture", ""),
                                     Box{c.value("left", 0), c.value("top", 0), c.value("width", 0), c.value("height", 0)}});
      }
    }
    if (out.empty()) {
      std::fprintf(stderr, "no picture buttons in %s\n", path.c_str());
      std::exit(2);
    }
    return out;
  }();
  return buttons;
}

// A picture button by its name in the description ("关闭按钮").
inline const LauncherButton& launcher_button(const std::string& source, const std::string& name) {
  for (const LauncherButton& b : launcher_buttons(source)) {
    if (b.name == name) return b;
  }
  std::fprintf(stderr, "the launcher's description has no picture button named %s\n", name.c_str());
  std::exit(2);
}

}  // namespace e2e
