// Window message numbers, Win32's own, under the one name the program, the toolkit and every
// backend use (tk::wm), so that the win32 backend passes them through untouched.
#pragma once

#include <cstdint>

namespace tk::wm {

inline constexpr std::uint32_t kDestroy = 0x0002;
inline constexpr std::uint32_t kMove = 0x0003;
inline constexpr std::uint32_t kSize = 0x0005;
inline constexpr std::uint32_t kPaint = 0x000F;
inline constexpr std::uint32_t kClose = 0x0010;
inline constexpr std::uint32_t kQuit = 0x0012;
// Posted to the UI thread without a window when the program is asked to end from outside (a
// termination signal, the session's end): the toolkit ends every window as closing them would.
inline constexpr std::uint32_t kEndSession = 0x0016;
inline constexpr std::uint32_t kContextMenu = 0x007B;
inline constexpr std::uint32_t kNcDestroy = 0x0082;
inline constexpr std::uint32_t kTimer = 0x0113;
inline constexpr std::uint32_t kMouseMove = 0x0200;
inline constexpr std::uint32_t kLButtonDown = 0x0201;
inline constexpr std::uint32_t kLButtonUp = 0x0202;
inline constexpr std::uint32_t kRButtonDown = 0x0204;
inline constexpr std::uint32_t kRButtonUp = 0x0205;
inline constexpr std::uint32_t kCaptureChanged = 0x0215;
inline constexpr std::uint32_t kMouseLeave = 0x02A3;
inline constexpr std::uint32_t kUser = 0x0400;

}  // namespace tk::wm
