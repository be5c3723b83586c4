// A window's handle carried by its widgets (as object data) and by the signal handlers connected
// for it (as user data), so that a widget's signal finds the window it stands for.
#pragma once

#include <glib.h>

#include "platform/native.h"

namespace tk::gtk {

inline constexpr char kHandleKey[] = "lumdera-handle";
inline gpointer as_data(tk::native::Handle h) { return reinterpret_cast<gpointer>(h); }
inline tk::native::Handle from_data(gpointer p) { return reinterpret_cast<tk::native::Handle>(p); }

}  // namespace tk::gtk
