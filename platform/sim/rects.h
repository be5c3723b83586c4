// Rectangle arithmetic of the in-memory desktop.
#pragma once

#include <algorithm>

#include "platform/native.h"

namespace tk::sim {

inline tk::native::Rect intersect(const tk::native::Rect& a, const tk::native::Rect& b) {
  tk::native::Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

inline tk::native::Rect offset(const tk::native::Rect& r, int dx, int dy) {
  return tk::native::Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace tk::sim
