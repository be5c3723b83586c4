// The Win32-shaped scalar types shared by the toolkit's API and its backend interface.
#pragma once

#include <cstdint>

// Window and timer procedures are handed to the system as they are; on 32-bit Windows the system
// calls them with its own calling convention (callee pops the arguments), so every procedure of
// these types is declared with TK_CALLBACK.
#ifdef _WIN32
#define TK_CALLBACK __stdcall
#else
#define TK_CALLBACK
#endif

namespace tk {

using Handle = std::uintptr_t;  // 0 is no window
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using WindowProc = LResult(TK_CALLBACK*)(Handle window, std::uint32_t message, WParam w, LParam l);
using TimerProc = void(TK_CALLBACK*)(Handle window, std::uint32_t message, std::uintptr_t id, std::uint32_t time);

}  // namespace tk
