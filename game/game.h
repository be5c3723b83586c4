// The game window: its browser by name and the handlers its description binds.
#pragma once

#include "toolkit/toolkit.h"

namespace game {

inline constexpr tk::WindowRef kWindow{"游戏窗口"};
inline constexpr tk::ControlRef kGameBrowser{kWindow, "超文本浏览框2"};

// Frame on the two sides, and title bar with the frame above and below it.
inline constexpr double kWidthMargin = 15;
inline constexpr double kHeightMargin = 40;

tk::Reply on_created();
tk::Reply on_size_changed();
tk::Reply on_closing();
tk::Reply on_about_to_navigate();
tk::Reply on_document_complete();

}  // namespace game
