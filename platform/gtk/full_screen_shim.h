// Shim for WebKitGTK 2.50: a view whose page has been full screen once must never be destroyed.
//
// Once such a view has gone, the engine's UI side crashes (a null object reached from a main-loop
// dispatch, exit status 139) as soon as the last page of the shared engine process closes, which
// is at the program's end: the main loop's next turn after the last view went takes the client
// down, whether the page was still full screen or had left it long before. A view that only had
// the pointer locked does not do it, nor does a view that is still there when the last of the
// others goes. So a view whose page went full screen is taken out of its window when that goes,
// left on the blank page, and kept until the process ends, which costs one idle page of the
// shared engine. It can go once the engine closes a page that was full screen without it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tk::gtk {

// From now on the view's page may go full screen: it is watched for that.
void watch_full_screen(WebKitWebView* view);
// Before the view's window or box is destroyed: when its page has been full screen, the view is
// taken out of it and kept; true when it was.
bool spare_if_it_was_full_screen(WebKitWebView* view);

}  // namespace tk::gtk
