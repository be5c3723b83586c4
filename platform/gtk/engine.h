// The gtk backend's engine half: everything of WebKit's. One concern a file:
//   engine.cpp        the engine's one context, shared by both views: the pages' data, its
//                     quotas, the engine processes' memory limits; and this class
//   browser.cpp       the browser component over a WebKitWebView (browser.h); the player's
//                     input in its view in browser_input.cpp
//   downloads.cpp     the downloads the pages start (downloads.h)
//   engine_watch.cpp  the watch over the engine's processes' memory (engine_watch.h)
//   kept_window.cpp   the closed game window kept for the next one (kept_window.h)
//   full_screen_shim.cpp  views whose page went full screen, kept to the end (the engine's fault)
//
// The window half (backend.h: windows, input, painting, the X server) is what the toolkit talks
// to; it makes the engine half, hands it the toolkit's create_browser, and claims and parks the
// kept window. The engine half reaches the window half only through WindowsForEngine below, and
// the toolkit only through the browser sinks the toolkit hands it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/downloads.h"
#include "platform/gtk/engine_watch.h"
#include "platform/gtk/holders.h"
#include "platform/gtk/kept_window.h"
#include "platform/native.h"

namespace tk::gtk {

using namespace tk::native::names;

// All the engine half may ask of the window half: the windows a browser component lives in.
class WindowsForEngine {
 public:
  // As the toolkit's calls of those names (platform/native.h).
  virtual bool is_window(Handle window) = 0;
  virtual void destroy_window(Handle window) = 0;
  virtual Size client_size(Handle window) = 0;
  virtual void move_window(Handle window, const Rect& outer) = 0;
  // The component window of a browser in `browser_window`: a box of its own, shown, with the
  // platform's procedure, for the view to be put in. When the browser window took the kept
  // window's browser control (KeptWindow::Claim), the box is the kept component's and `kept` gets
  // the view in it; otherwise `kept` stays empty. 0 when the browser window has no box.
  virtual Handle create_component_window(Handle browser_window, const Rect& rect, KeptWindow::View& kept) = 0;
  // A window of the platform's own inside `parent`, with no widget, that follows its parent's
  // size: the document view window and the document window.
  virtual Handle create_internal_window(Handle parent, const Rect& rect) = 0;
  // Puts a widget into a window's box at `rect`, or moves it there.
  virtual void place_child_widget(Handle window, GtkWidget* child, const Rect& rect) = 0;
  // Sends a message to a window and tells whether it went all the way to the platform's own
  // procedure for it, that is whether no replaced procedure kept it.
  virtual bool reaches_default(Handle window, std::uint32_t id, WParam w, LParam l) = 0;
  // When `component`, holding `content`, is the component window of the browser control of a
  // framed top-level window being destroyed (built under keys): that window's widgets down to the
  // component's box and its keys, which are the kept window's from now on. The component window
  // goes without its widget, and the top-level window's GtkWindow is parked (KeptWindow::park)
  // instead of destroyed. Nothing when `component` is in no such window.
  virtual std::optional<KeptWindow::Closing> lend_closing_window(Handle component, GtkWidget* content) = 0;
  // The widgets of the window the toolkit told of ahead (Backend::may_build_later), made now under
  // its keys, realised and hidden, down to an empty component box at `component`'s size, for the
  // kept window (KeptWindow::prepare). Nothing when no such window was told of or one of its key
  // is open.
  virtual std::optional<KeptWindow::Closing> build_window_ahead(Size& component) = 0;

 protected:
  ~WindowsForEngine() = default;
};

class Engine {
 public:
  explicit Engine(WindowsForEngine& windows) : windows_(windows) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The toolkit's create_browser (native.h), once the window half is up.
  tk::Result<std::unique_ptr<tk::native::BrowserComponent>> create_browser(Handle browser_window,
                                                                           tk::native::BrowserSink& sink);
  // The view of a browser whose framed window is being destroyed, offered to be kept with its
  // window for the next one; `sites` are the sites its pages came from. True when it is kept:
  // `component`'s window no longer destroys the view's widget.
  bool keep_view(Handle component, WebKitWebView* view, WebKitUserContentManager* content,
                 const std::vector<std::string>& sites);
  // Made with the first view; downloads and the watch over the engine's processes start with it.
  WebKitWebContext* web_context();
  KeptWindow& kept_window() { return kept_; }
  // A page's top-level document finished loading: with nothing kept, a window is made ahead for
  // the next game window once the loop is idle (KeptWindow::prepare), at a priority below the
  // drawing of that page and everything else.
  void page_loaded();
  // The program ends: the watch stops and the kept window goes.
  void shutdown();

 private:
  static gboolean on_idle_to_prepare(gpointer self);

  WindowsForEngine& windows_;
  KeptWindow kept_;
  guint prepare_ = 0;  // the idle source that makes a window ahead
  GRef<WebKitWebContext> web_context_;
  std::unique_ptr<Downloads> downloads_;       // of web_context_, and gone before it
  std::unique_ptr<EngineWatch> engine_watch_;  // from the context's making on
};

}  // namespace tk::gtk
