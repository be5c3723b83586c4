// How much memory each of the engine's processes may hold before the client ends it. One place
// for the figures, read by the code that enforces them and by the tests that check them; plain
// C++, so that the end-to-end driver can include it too.
#pragma once

#include <cstdint>

namespace tk::gtk::limits {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

// A page's process: its scripts, pictures and canvases. A game of the platform, made for a
// 32-bit browser, never comes near it.
inline constexpr std::uint64_t kWebProcessBytes = 2048 * kMiB;
// The process every page's network traffic and stored data goes through. It needs a few tens of
// megabytes; what grows it without end is stored data the engine keeps in memory rather than on
// disk (a frame's IndexedDB under a site other than its own), which no quota of the engine's
// counts.
inline constexpr std::uint64_t kNetworkProcessBytes = 1024 * kMiB;
// How far past its limit a process may get before it is gone, however fast the machine: what a
// page that grows as fast as the watch expects adds between two looks, and a little more.
inline constexpr std::uint64_t kOvershootBytes = 256 * kMiB;

}  // namespace tk::gtk::limits
