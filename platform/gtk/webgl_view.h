// A view painted on the CPU (the policy never, Browser::new_view) is composited (always) while its
// page has made a WebGL context. Painted on the CPU, the web process's main thread paints the whole
// view every frame, and on a page whose frame outlasts the display's a key waits for the rest of
// the frame (8-24 ms on the benchmark's WebGL pages against 2-3 ms composited); composited, the
// WebGL canvas is a layer the compositor thread shows, and keys reach the page at once, with no
// fewer frames. Only for WebGL: a 2D canvas composited through a software GL (no GPU) gets half its
// frames. The cost, on such a machine: about three times the CPU on a WebGL page (GL compositing
// of the whole view 60 times a second) and the GL layers' memory. The page tells of its context
// itself, so any page can ask for it; it gets that cost in its own view and nothing else. Back to
// the CPU as the view's top-level document changes and as its component lets it go (to the kept
// game window, for the next game's page). Measured in bench/README.md, "Keys and the copy to the
// screen with the CPU policy".
#pragma once

#include <webkit2/webkit2.h>

namespace tk::gtk {

// The signal on a view's content manager by which its page tells of a WebGL context.
extern const char kWebGLSignal[];

// The script that tells, and its channel, put into a new view's content, and the channel taken out.
void watch_for_webgl(WebKitUserContentManager* content);
void stop_watching_for_webgl(WebKitUserContentManager* content);

// The view composited while its page has WebGL, painted on the CPU otherwise.
void composite_while_webgl(WebKitWebView* view, bool webgl);

}  // namespace tk::gtk
