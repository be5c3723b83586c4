// The closed game window, kept hidden for the next one.
//
// Every new web view costs the UI process memory that the engine never gives back, and a view
// moved into another window keeps a frame buffer of each window it has been in; a view that stays
// in its realised window costs neither. So when a framed window whose browser goes with it is
// closed, its GtkWindow, boxes and view are kept, hidden, and the next window built under the
// same key (the window description's name, "window/control" for its browser control) takes them
// under its own new handles. What the toolkit and the program see is a new window as ever: new
// handles, the same messages in the same order.
//
// A kept view must start the next window as a new view would. So while it is kept its page is
// left for good (the engine's page cache is off until the view is taken, so the page unloads and
// its unload handlers run rather than waiting in the back-forward cache), and the session storage
// of every site its pages came from is emptied (a new view has none; the last game session's
// values would reach the next one). The history is cut to the next window's first page when that
// page commits (platform/gtk/session_state.h). A view whose pages showed a frame under a site of
// another is not kept, as the engine keeps that frame's storage apart where none of this reaches;
// nor is one whose engine ended while it was kept; the next window then gets a new view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/gtk/holders.h"
#include "platform/native.h"

namespace tk::gtk {

using namespace tk::native::names;

class KeptWindow {
 public:
  // Each stage says what is held and what the next step is. A later stage may be added between
  // kReady and kTaking (a window made ready ahead of its first use, say) without the others
  // changing: taking only ever starts from kReady.
  enum class Stage {
    kNone,     // nothing is kept
    kOffered,  // a closing window's view was offered while the window is being destroyed
    kLeaving,  // the window is gone and hidden; its page is being left and its storage emptied
    kReady,    // waits for the next window built under the same key
    kTaking,   // that window is being built: its pieces are taken as its parts are made
  };

  // The widgets of the closing window from the top down: its GtkWindow, the client box, the
  // browser control's box in that, and the component's box that holds the view.
  struct Widgets {
    GtkWidget* top = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* control = nullptr;
    GtkWidget* component = nullptr;
  };
  struct View {
    GRef<WebKitWebView> view;
    GRef<WebKitUserContentManager> content;
  };

  // `unbind` takes every handler of the backend's off a widget that is no window's any more.
  explicit KeptWindow(void (*unbind)(GtkWidget*)) : unbind_(unbind) {}
  KeptWindow(const KeptWindow&) = delete;
  KeptWindow& operator=(const KeptWindow&) = delete;
  ~KeptWindow() { drop(); }

  Stage stage() const { return stage_; }

  // The site of a web address (scheme, host and port) as the address of its root, or empty for
  // an address of any other kind: what a kept view's storage is emptied by.
  static std::string site_of(const char* address);
  // The most sites a kept view is emptied for; a window whose pages came from more is not kept.
  static constexpr std::size_t kMostSites = 16;

  // kNone -> kOffered. The window under `window_key` is being destroyed and its browser, under
  // `control_key`, goes with it; `sites` are the sites its pages came from. False when nothing
  // is kept (one window at a time, and not one whose pages came from too many sites to empty).
  bool offer(const std::string& window_key, const std::string& control_key, const Widgets& widgets,
             WebKitWebView* view, WebKitUserContentManager* content, const std::vector<std::string>& sites);
  // kOffered -> kLeaving (kReady once its page has been left). The offered window's entry went;
  // true when `top` is the kept one, which the backend must not destroy then.
  bool park(GtkWidget* top);

  // kReady -> kTaking: a top-level window built under `key` gets the kept GtkWindow and its
  // client box (nullptr: build new ones). A kept window whose page is still being left goes
  // instead, as it cannot yet pass for a new one.
  GtkWidget* take_window(const std::string& key, Handle window, GtkWidget** box);
  // The browser control of the window being taken, built under its key inside it.
  GtkWidget* take_control(const std::string& key, Handle parent, Handle control);
  // The component window made inside that control.
  GtkWidget* take_component(Handle parent, Handle component);
  // The view, for the browser of that component window; kTaking -> kNone.
  View take_view(Handle component);

  // The taken window is shown: what it did not take goes.
  void window_shown(Handle window);
  // A window's entry went: when it is one of the taken pieces, the rest goes with its widget.
  void window_gone(Handle window);
  // Everything kept goes; kNone.
  void drop();

 private:
  void leave_next();
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_engine_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_engine_gone(gpointer self);
  void reset();

  void (*unbind_)(GtkWidget*);
  Stage stage_ = Stage::kNone;
  std::string window_key_, control_key_;
  Widgets widgets_;
  View view_;
  bool page_cache_ = true;  // the view's setting before it was kept, given back when it is taken
  // The loads that leave the page: a document of each site its pages came from, which empties
  // that site's session storage, then the blank page. The first is under way; the page has been
  // left when none is left.
  struct Leaving {
    std::string address;  // as the engine reports it when loaded
    bool empties_storage = false;
  };
  std::vector<Leaving> leaving_;
  bool left_ = false;
  // The engine ended under the kept view: everything goes on the main loop's next turn (the
  // engine goes on using the view after it has told of its end).
  guint engine_gone_ = 0;
  // While the next window is built: the handles given to the pieces taken so far.
  Handle taken_window_ = 0, taken_control_ = 0, taken_component_ = 0;
};

}  // namespace tk::gtk
