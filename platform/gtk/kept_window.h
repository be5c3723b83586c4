// The closed game window, kept hidden for the next one.
//
// Every new web view costs the UI process memory that the engine never gives back, and a view
// moved into another window keeps a frame buffer of each window it has been in; a view that stays
// in its realised window costs neither. So when a framed window whose browser goes with it is
// closed, its GtkWindow, boxes and view are kept, hidden, and the next window built under the
// same key (the window description's name, "window/control" for its browser control) takes them
// under its own new handles: its top-level window claims them once, as it is made (Claim), and
// its children find their parts in the claim by their keys, which rests on the toolkit's promise
// of keys and order written at WindowSpec (platform/native.h). What the toolkit and the program
// see is a new window as ever: new handles, the same messages in the same order.
//
// Who does what: the engine half (engine.h) owns the kept window and offers a closing window's
// view to it; the window half lends the closing window's widgets (lend_closing_window), parks
// them once every window of it has gone, builds those of a window made ahead
// (build_window_ahead), and claims them for the next window of the key.
//
// Before the first game window there is nothing to keep, and its build would make its window and
// view afresh, the slowest part of the first hand-off. So once the launcher's page has loaded and
// the loop is idle, the engine half has a window made ahead (prepare): the window half builds the
// GtkWindow and boxes under the keys the toolkit told it of ahead (Backend::may_build_later),
// realised and never shown, and the engine half gives it a new view on the blank page, in the
// login view's engine process. It then waits in kReady as a kept window does and is claimed the
// same way, so the first game window is built as every later one is. A window made ahead whose
// engine ends goes as a kept one does; the engine half makes the next one once a page has loaded
// again.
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
#include <utility>
#include <vector>

#include "platform/gtk/holders.h"
#include "platform/native.h"

namespace tk::gtk {

using namespace tk::native::names;

class KeptWindow {
 public:
  // Each stage says what is held and what the next step is. A claim only ever takes from kReady.
  enum class Stage {
    kNone,       // nothing is kept
    kOffered,    // a closing window's view was offered while the window is being destroyed
    kLeaving,    // the window is gone and hidden; its page is being left and its storage emptied
    kPreparing,  // a window made ahead of its first build, never shown; its view loads the blank page
    kReady,      // waits for the next window built under the same key (claim)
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
  // A closing window lent by the window half (WindowsForEngine::lend_closing_window), or one it
  // made ahead (WindowsForEngine::build_window_ahead): its widgets, no handler of the window
  // half's on them, and the keys it was (or is to be) built under.
  struct Closing {
    std::string window_key, control_key;
    Widgets widgets;
  };

  // The kept window as the top-level window built under its key gets it, whole and at once
  // (claim): the GtkWindow and client box, which that window uses as its own, and the browser
  // control's parts, which its children take by their own keys as they are built, whatever the
  // order: the control built under the kept control's key takes that control's box, and the
  // browser then made in that control takes the component's box with the view in it. What no
  // child took goes once the window is first shown (end), or with the window.
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&& other) noexcept { *this = std::move(other); }
    Claim& operator=(Claim&& other) noexcept;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() { end(); }

    explicit operator bool() const { return top_ != nullptr; }
    GtkWidget* top() const { return top_; }
    GtkWidget* box() const { return box_; }
    // The box of the child built under `key` in the claiming window: the kept control's, once,
    // when `key` is its key; nullptr otherwise.
    GtkWidget* take_control(const std::string& key);
    // The component's box for the browser made in the control built under `control_key`, once
    // that control has taken the kept control's box, with the view in it given to `view`;
    // nullptr otherwise.
    GtkWidget* take_component(const std::string& control_key, View& view);
    // What no child took goes; the claim holds nothing more.
    void end();

   private:
    friend class KeptWindow;
    GtkWidget* top_ = nullptr;
    GtkWidget* box_ = nullptr;
    std::string control_key_;
    // Held until taken. A reference of our own each: the claiming window may go, and its widgets
    // with it, before the claim does.
    GRef<GtkWidget> control_, component_;
    View view_;
  };

  KeptWindow() = default;
  KeptWindow(const KeptWindow&) = delete;
  KeptWindow& operator=(const KeptWindow&) = delete;
  ~KeptWindow() { drop(); }

  Stage stage() const { return stage_; }

  // The site of a web address (scheme, host and port) as the address of its root, or empty for
  // an address of any other kind: what a kept view's storage is emptied by.
  static std::string site_of(const char* address);
  // The most sites a kept view is emptied for; a window whose pages came from more is not kept.
  static constexpr std::size_t kMostSites = 16;

  // Whether a view whose pages came from `sites` would be kept now: one window at a time, and
  // not one whose pages came from too many sites to empty.
  bool may_keep(WebKitWebView* view, const std::vector<std::string>& sites) const;
  // kNone -> kOffered, when may_keep: the closing window is being destroyed and its browser's
  // view goes with it; `sites` are the sites its pages came from.
  void offer(const Closing& closing, WebKitWebView* view, WebKitUserContentManager* content,
             const std::vector<std::string>& sites);
  // kOffered -> kLeaving (kReady once its page has been left): every window of the offered one
  // has gone. False when `top` is not the kept one (the window half destroys it then).
  bool park(GtkWidget* top);
  // kNone -> kPreparing (kReady once the blank page has loaded): a window made ahead, whose
  // component box gets `view`, a new one, at the component's size. When something is kept
  // already, the window and view go at once.
  void prepare(const Closing& ahead, View view, int width, int height);

  // kReady -> kNone: the top-level window being built under `key` takes the kept window (an
  // empty claim: nothing kept under that key, build new widgets). A kept window whose page is
  // still being left, or one made ahead whose blank page is still loading, goes instead, as it
  // cannot yet pass for a new one (the end of that load would reach the new window's handlers).
  Claim claim(const std::string& key);

  // Everything kept goes; kNone.
  void drop();

 private:
  // The page is left for the blank one (after the loads already in leaving_), its signals watched.
  void start_leaving();
  void leave_next();
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_engine_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_engine_gone(gpointer self);
  void reset();

  Stage stage_ = Stage::kNone;
  std::string window_key_, control_key_;
  Widgets widgets_;
  View view_;
  bool page_cache_ = true;  // the view's setting before it was kept, given back when it is claimed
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
};

}  // namespace tk::gtk
