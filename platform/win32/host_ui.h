// The container's say in how the browser component shows its documents (IDocHostUIHandler),
// which the component asks its client site for. It says one thing: that a document in a window
// drawing at the screen's own DPI is to be laid out at that DPI too; for everything else the
// component does what it would without it.
#pragma once

#include <windows.h>
#include <mshtmhst.h>

#include "platform/win32/holders.h"

namespace tk::win32 {

// A handler for the component in `browser_window`. It holds no reference to the site.
ComPtr<IDocHostUIHandler> make_host_ui_handler(HWND browser_window);

}  // namespace tk::win32
