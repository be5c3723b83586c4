// The browser component: a WebKitWebView in the component window, with the Win32 nesting the
// program relies on (component window, then while a document is shown a document view window
// and the document window below it) kept by the emulation's BrowserNesting, the document's two
// windows without widgets of their own. Its members are defined in browser.cpp, the player's
// input in its view in browser_input.cpp, the pages of the client's own in browser_own_pages.cpp.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/holders.h"
#include "platform/gtk/kept_window.h"
#include "platform/native.h"
#include "platform/winsys/browser_nesting.h"

namespace tk::gtk {

using namespace tk::native::names;

class Engine;
class WindowsForEngine;

// Of the engine half (engine.h): it reaches its windows through `be` alone.
class Browser final : public tk::native::BrowserComponent {
 public:
  Browser(Engine& engine, WindowsForEngine& be, Handle browser_window, tk::native::BrowserSink& sink);
  ~Browser() override;
  bool ok() const { return view_ && windows_.component() != 0; }
  // A new view with the client's settings and scripts, in the engine process of the oldest live
  // component's view, as each component's own view is made; for a window made ahead too.
  static KeptWindow::View new_view(Engine& engine);

  Handle component_window() const override { return windows_.component(); }
  void navigate(const std::string& address) override;
  std::string location_url() const override;
  void set_text_zoom(int level) override;
  void set_offline(bool offline) override { offline_ = offline; }
  void set_silent(bool silent) override { silent_ = silent; }
  void set_full_screen(bool allowed) override;
  void resize(Size client) override;
  void stop() override;
  void show_page_lost() override;
  void show_load_failed(const tk::native::LoadFailedPage& page) override;

 private:
  // The site of a document let through, whose storage a kept view is emptied of.
  static void remember_site(const gchar* uri, std::vector<std::string>& sites);
  // Sends a right-button or context-menu message to the document window; true when it reached
  // the platform's own procedure there (no replaced procedure kept it).
  bool document_passes(std::uint32_t id, WParam w, LParam l);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static void on_engine_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_frame_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void on_own_page_asks(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void on_webgl_context(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static gboolean on_tls_failure(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer self);
  // A page of the client's own is put in the view's place (its events are none of the page's).
  void load_own_page(const std::string& html, const char* content_uri);
  // The script of the page of the client's own on screen, run or brought up to date.
  void run_own_page();
  bool is_failed_page(const gchar* uri) const;
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult*,
                                  gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  // The player's Escape: the page's full screen and pointer lock end, and it gets neither again
  // until the player's next click in it.
  void give_back_screen_and_pointer();
  void apply_full_screen_setting();
  // The presses too long ago for a window of theirs go.
  void forget_old_clicks();
  static gboolean on_enter_full_screen(WebKitWebView*, gpointer self);
  static gboolean on_leave_full_screen(WebKitWebView*, gpointer self);
  static gboolean on_escape_again(gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
  static gboolean on_quiet_request(WebKitWebView*, gpointer, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static void on_view_destroyed(GtkWidget*, gpointer self);

  Engine& engine_;
  WindowsForEngine& be_;
  tk::native::BrowserSink& sink_;
  Handle browser_window_ = 0;
  tk::winsys::BrowserNesting<WindowsForEngine> windows_;
  GRef<WebKitWebView> view_;
  GRef<WebKitUserContentManager> content_;
  bool silent_ = false;
  bool offline_ = false;
  bool full_screen_ = false;
  bool given_back_ = false;  // by Escape, until the player's next click in the view
  bool in_full_screen_ = false;
  // The Escape that ended full screen, which the engine kept from the page, and its release:
  // passed to the page once full screen has gone, where it ends a frame's pointer lock.
  GdkEventHolder escape_press_, escape_release_;
  guint escape_again_ = 0;
  // The player's real presses in the view that no new window has been opened for yet, oldest
  // first: the process-wide number of each click and when it came. The engine tells of a click's
  // window later, after the player may have clicked again.
  struct Click {
    std::uint64_t number = 0;
    gint64 at_us = 0;
  };
  std::deque<Click> unused_clicks_;
  // A kept view carries the history of the windows it was in: once the first page of this one
  // is there, that page is all it has, as in a new view.
  bool forget_history_at_commit_ = false;
  bool leaving_inline_document_ = false;  // a top-level inline document committed: its end is none
  // The sites of the documents let through, whose session storage a kept view is emptied of,
  // and those of the top-level documents among them. The engine keeps a frame's storage apart for
  // each site the frame is shown under, where only that frame's site loaded under that site again
  // could reach it: a view that showed a frame under a site other than its own is not kept.
  std::vector<std::string> sites_, top_level_sites_;
  bool frame_of_another_site_ = false;
  bool stopped_ = false;  // the toolkit stopped the load under way: its cancellation is that stop
  // The address of the last navigation let through, until the main frame's load starts: the
  // engine asks about a main frame's navigation and starts its load within one turn of its web
  // process, so that no frame's comes between them, and the view gives the address it loads only
  // once it commits.
  std::string let_through_;
  // The address the view showed when its engine ended. The engine forgets it then, while the
  // page's last picture stays on screen and is what the component shows until the next load.
  std::string address_at_engine_end_;
  // The page of the client's own on screen or on its way there: the page that says the page was
  // lost (show_page_lost), shown until the next load starts; the page of a failed load
  // (show_load_failed), shown until another document commits, which the loads that fail meanwhile
  // leave where it is.
  enum class OwnPage { kNone, kLost, kFailed };
  OwnPage own_page_ = OwnPage::kNone;
  // Its load: asked for, started, committed; kNone once it has finished (its script runs then)
  // or when no load of it is under way. The events until then are its own, or the end of the load
  // it replaces.
  enum class OwnLoad { kNone, kAsked, kStarted, kCommitted };
  OwnLoad own_load_ = OwnLoad::kNone;
  // What the page of a failed load says, and when (g_get_monotonic_time) its next try is due.
  tk::native::LoadFailedPage failed_;
  gint64 next_try_due_us_ = 0;
  bool tls_failure_ = false;  // the load under way failed for its certificate
  // Load ends that complete no document of the page's: a failed load's own end, then the end of
  // the engine's error page, which it loads without a navigation decision.
  int not_documents_ = 0;
  // Watched by signal handlers that call out: the component may be gone when the call returns.
  Liveness alive_;
};

}  // namespace tk::gtk
