// The Win32-shaped scalar types shared by the toolkit's API and its backend interface.
#pragma once

#include <cstdint>

namespace tk {

using Handle = std::uintptr_t;  // 0 is no window
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using WindowProc = LResult (*)(Handle window, std::uint32_t message, WParam w, LParam l);
using TimerProc = void (*)(Handle window, std::uint32_t message, std::uintptr_t id, std::uint32_t time);

}  // namespace tk
