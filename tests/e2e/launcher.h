// The launcher as every client shows it, whatever its toolkit: what the gtk and the Wine drivers
// both check of it. Include it before Xlib's headers (through desk.h), as GoogleTest's names
// clash with Xlib's macros.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace e2e
