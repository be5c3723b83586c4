// The browser component's life, its navigation and the engine's signals about its page. The
// player's input in the view (clicks, Escape, full screen and pointer lock) is browser_input.cpp;
// the pages and scripts of the client's own that reach the page are browser_pages.h. A page of
// the client's own takes the view's place as the engine's error page would, loaded from a string:
// no navigation of the page's, no event for the sink.
#include "platform/gtk/browser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/browser_pages.h"
#include "platform/gtk/codepage.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/engine.h"
#include "platform/gtk/full_screen_shim.h"
#include "platform/gtk/session_state.h"
#include "platform/gtk/trace.h"
#include "platform/gtk/webgl_view.h"

namespace tk::gtk {

namespace {

constexpr double kZoomLevels[] = {0.8, 0.9, 1.0, 1.2, 1.4};

// Ends of a load that was stopped on purpose (by us, the page, a policy) or handed elsewhere
// (a download, a plug-in), not failures to reach the document.
bool is_stop(const GError* error) {
  if (!error) return true;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return true;
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR) return true;
  if (error->domain == WEBKIT_DOWNLOAD_ERROR) return true;
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Why a load failed, for the reasons of the network's a player can be told; anything else is
// the engine's to show. The engine hands on GLib's errors as it had them from the network.
tk::native::LoadFailure failure_of(const GError* error, bool tls) {
  using tk::native::LoadFailure;
  if (tls || error->domain == G_TLS_ERROR) return LoadFailure::kTls;
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::kNameNotFound;
  if (error->domain != G_IO_ERROR) return LoadFailure::kOther;
  switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED: return LoadFailure::kRefused;
    case G_IO_ERROR_HOST_NOT_FOUND: return LoadFailure::kNameNotFound;
    case G_IO_ERROR_TIMED_OUT: return LoadFailure::kTimedOut;
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_NOT_CONNECTED:
    case G_IO_ERROR_PARTIAL_INPUT: return LoadFailure::kUnreachable;
    default: return LoadFailure::kOther;
  }
}

// The documents a page may open are the toolkit's rule (tk::may_open_in_page), the engine's
// addresses being ASCII in what it looks at; a file: one would even take the shared engine down
// (see vouch_for_file_addresses).
bool may_open(const gchar* uri) { return tk::may_open_in_page(uri); }

// A frame's inline document has no content of its own at the top, where browsers refuse it.
bool is_inline_document(const gchar* uri) { return tk::is_about_page(uri, "srcdoc"); }

// Shim for WebKitGTK up to at least 2.50: a page redirected by its server to a file: address is
// stopped by the engine itself, but the web process then reports the failed load with that
// address, and the UI process kills a web process that names a file it was never given, taking
// both pages with it. Loading a string with a file: base first makes the UI process accept file:
// addresses from the web process it goes to; it opens none (the load is refused in
// on_decide_policy, as every file: one is, and the one after it replaces it at once), and the
// pages' own rules still keep them from file: documents. Made before each top-level load, so that
// a web process started anew after an engine's end has it too. It can go once the engine refuses
// such a redirect without reporting its target.
void vouch_for_file_addresses(WebKitWebView* view) { webkit_web_view_load_html(view, "", "file:///"); }

// The views of the live components, oldest first.
std::vector<WebKitWebView*>& live_views() {
  static std::vector<WebKitWebView*> views;
  return views;
}

}  // namespace

Browser::Browser(Engine& engine, WindowsForEngine& be, Handle browser_window, tk::native::BrowserSink& sink)
    : engine_(engine),
      be_(be),
      sink_(sink),
      browser_window_(browser_window),
      windows_(be, [&be](Handle parent, const Rect& rect) { return be.create_internal_window(parent, rect); }) {
  const Size s = be_.client_size(browser_window);
  KeptWindow::View kept;
  if (!windows_.adopt(be_.create_component_window(browser_window, Rect{0, 0, s.width, s.height}, kept))) return;
  const Handle component = windows_.component();

  const bool reused = kept.view && kept.content;
  // The last game window's view, or one made ahead for this window, already in this window and
  // realised, its page left and its storage emptied (kept_window.h): it starts on the blank page,
  // and its history is cut to this window's first page once that commits.
  KeptWindow::View made = reused ? std::move(kept) : new_view(engine_);
  view_ = std::move(made.view);
  content_ = std::move(made.content);
  // A view of its own has loaded no page yet, and a kept one no page of this window's: no message
  // of a page can have come unheard.
  g_signal_connect(content_.get(), (std::string("script-message-received::") + kFrameMessageChannel).c_str(),
                   G_CALLBACK(on_frame_message), this);
  g_signal_connect(content_.get(), (std::string("script-message-received::") + kOwnPageChannel).c_str(),
                   G_CALLBACK(on_own_page_asks), this);
  g_signal_connect(content_.get(), kWebGLSignal, G_CALLBACK(on_webgl_context), this);
  forget_history_at_commit_ = reused;
  WebKitWebView* view = view_.get();
  live_views().push_back(view);
  trace("view %p %s", static_cast<void*>(view), reused ? "kept" : "new");
  watch_full_screen(view);
  trace_widget(GTK_WIDGET(view), "view");

  // Ahead of our own decisions, which end the signal.
  Downloads::watch(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failure), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_engine_ended), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  // Connected handlers run before the view's own: a kept release never reaches the page.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(on_enter_full_screen), this);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(on_leave_full_screen), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view, "print", G_CALLBACK(on_quiet_request), this);
  g_signal_connect(view, "show-notification", G_CALLBACK(on_quiet_request), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), this);

  be_.place_child_widget(component, GTK_WIDGET(view), Rect{0, 0, s.width, s.height});
  gtk_widget_show(GTK_WIDGET(view));
}

KeptWindow::View Browser::new_view(Engine& engine) {
  KeptWindow::View made;
  made.content.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler(made.content.get(), kFrameMessageChannel);
  webkit_user_content_manager_register_script_message_handler_in_world(made.content.get(), kOwnPageChannel,
                                                                       kOwnPageWorld);
  WebKitUserScript* script = webkit_user_script_new(kFrameScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(made.content.get(), script);
  webkit_user_script_unref(script);
  watch_for_webgl(made.content.get());

  const GRef<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_zoom_text_only(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_fullscreen(settings.get(), FALSE);
  // Windows a page opens by itself reach "create" too, and go to the desktop's browser there.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  // Pages are painted on the CPU. Drawn through GL, a new view's first frame waits for the GL
  // renderer's shaders to be compiled, which with a software renderer (a machine without a
  // GPU) takes about a second: the player would look at an empty game window that long at the
  // first hand-off. Painted on the CPU the first frame comes about 0.2 s after the click, and
  // the views hold no GL layers or contexts (about 100 MiB less with either page shown). The
  // cost: on a machine with a GPU, a game that draws much on a large canvas or in WebGL is
  // painted by the CPU where the GPU would have drawn it for less. WebGL itself still works, and a
  // page with a WebGL context has its view composited while it stands (webgl_view.h).
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Held by a reference of our own (the floating one sunk), not only by the widget tree.
  // A later view shares the engine process of the oldest live one (and so its context):
  // starting an engine of its own would cost the hand-off most of its time and the machine a
  // second engine.
  WebKitWebView* related = live_views().empty() ? nullptr : live_views().front();
  gpointer view = related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                         made.content.get(), "settings", settings.get(), nullptr)
                          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine.web_context(),
                                         "user-content-manager", made.content.get(), "settings", settings.get(), nullptr);
  made.view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  return made;
}

Browser::~Browser() {
  alive_.end();
  if (escape_again_) g_source_remove(escape_again_);
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  bool kept = false;
  if (view_) {
    std::erase(live_views(), view_.get());
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    webkit_web_view_stop_loading(view_.get());
    composite_while_webgl(view_.get(), false);
    const bool only_top_level_sites = std::all_of(sites_.begin(), sites_.end(), [this](const std::string& site) {
      return std::find(top_level_sites_.begin(), top_level_sites_.end(), site) != top_level_sites_.end();
    });
    kept = !frame_of_another_site_ && only_top_level_sites &&
           engine_.keep_view(windows_.component(), view_.get(), content_.get(), sites_);
  }
  if (view_ && !kept) spare_if_it_was_full_screen(view_.get());
  if (content_ && !kept) {
    webkit_user_content_manager_unregister_script_message_handler(content_.get(), kFrameMessageChannel);
    webkit_user_content_manager_unregister_script_message_handler_in_world(content_.get(), kOwnPageChannel,
                                                                           kOwnPageWorld);
    stop_watching_for_webgl(content_.get());
  }
  // The component window takes the view widget with it, unless it is kept; our references go
  // after it.
  windows_.destroy();
}

void Browser::navigate(const std::string& address) {
  if (!view_) return;
  // The one conversion of the program's address; the engine asks about the navigation in its
  // own spelling of it, in on_decide_policy, as about any other.
  const GRef<WebKitURIRequest> request(
      webkit_uri_request_new(address.empty() ? "about:blank" : from_cp936(address, Unmappable::kPercentEncode).c_str()));
  const gchar* uri = webkit_uri_request_get_uri(request.get());
  // Refused unheard, as on_decide_policy would refuse it; an inline document at the top too.
  if (!may_open(uri) || is_inline_document(uri)) return;
  // The client's own page, if still to come, is superseded: an about:blank of a page's own later
  // is no longer taken for it.
  if (own_load_ == OwnLoad::kAsked || own_load_ == OwnLoad::kStarted) own_page_ = OwnPage::kNone;
  own_load_ = OwnLoad::kNone;
  vouch_for_file_addresses(view_.get());
  webkit_web_view_load_request(view_.get(), request.get());
}

void Browser::stop() {
  if (!view_) return;
  // The load ends with a cancellation, which on_load_failed takes for this stop.
  stopped_ = true;
  webkit_web_view_stop_loading(view_.get());
}

std::string Browser::location_url() const {
  // Over a page of the client's own, the control still shows the address of the page it stands for.
  if (own_page_ == OwnPage::kFailed) return failed_.address;
  if (own_page_ == OwnPage::kLost) return address_at_engine_end_;
  const gchar* uri = view_ ? webkit_web_view_get_uri(view_.get()) : nullptr;
  if (!uri || !*uri) return address_at_engine_end_;
  return to_cp936(uri, Unmappable::kPercentEncode);
}

void Browser::set_text_zoom(int level) {
  if (!view_) return;
  level = std::clamp(level, 0, 4);
  webkit_web_view_set_zoom_level(view_.get(), kZoomLevels[level]);
}

void Browser::resize(Size client) {
  const Handle component = windows_.component();
  if (!component || !be_.is_window(component)) return;
  const Rect r{0, 0, client.width, client.height};
  be_.move_window(component, r);
  if (view_) be_.place_child_widget(component, GTK_WIDGET(view_.get()), r);
}

void Browser::remember_site(const gchar* uri, std::vector<std::string>& sites) {
  const std::string site = KeptWindow::site_of(uri);
  if (!site.empty() && std::find(sites.begin(), sites.end(), site) == sites.end()) sites.push_back(site);
}

bool Browser::document_passes(std::uint32_t id, WParam w, LParam l) {
  const Handle document = windows_.document();
  if (!document || !be_.is_window(document)) return true;
  return be_.reaches_default(document, id, w, l);
}

gboolean Browser::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* b = static_cast<Browser*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  trace("view %p asked about %s", static_cast<void*>(b->view_.get()), uri ? uri : "");
  // Refused before anyone hears of it, redirects included: no handler may let these through.
  if (!may_open(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The client's own page, loaded from a string: no navigation of the page's, so no one hears.
  if (b->own_load_ == OwnLoad::kAsked &&
      (g_strcmp0(uri, kOwnPageBase) == 0 || (b->own_page_ == OwnPage::kFailed && b->is_failed_page(uri)))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  std::string address = to_cp936(uri ? uri : "", Unmappable::kPercentEncode);
  // The decision outlives a handler that destroys the browser.
  const GRef<WebKitPolicyDecision> held = add_ref(decision);
  const Liveness::Watch alive = b->alive_.watch();
  const bool go = b->sink_.about_to_navigate(address);
  if (go && alive) {
    b->not_documents_ = 0;
    b->let_through_ = std::move(address);
    remember_site(uri, b->sites_);
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean Browser::on_tls_failure(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer self) {
  // The engine reports the load failed next, with an error that may not say why.
  static_cast<Browser*>(self)->tls_failure_ = true;
  return FALSE;
}

gboolean Browser::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  auto* b = static_cast<Browser*>(self);
  const bool tls = std::exchange(b->tls_failure_, false);
  trace("view %p load failed %s: %s %d %s", static_cast<void*>(b->view_.get()), uri ? uri : "",
        error ? g_quark_to_string(error->domain) : "", error ? error->code : 0, error ? error->message : "");
  // The page of the client's own on its way, or the load it replaces: nothing of the engine's
  // comes over it.
  if (b->own_load_ != OwnLoad::kNone) return TRUE;
  if (b->own_page_ == OwnPage::kLost) return FALSE;
  if (std::exchange(b->stopped_, false)) {
    // The toolkit's stop, which it counts as the failure: the load ends without an error page.
    b->not_documents_ = 1;
    return FALSE;
  }
  if (is_stop(error)) {
    b->sink_.top_level_load_committed();  // no answer is waited for any more
    return FALSE;
  }
  // The engine shows its own error page, whose load ends too, unless the sink asks for the
  // client's, which is loaded or brought up to date from inside the call.
  b->not_documents_ = 2;
  const Liveness::Watch alive = b->alive_.watch();
  b->sink_.top_level_load_failed(to_cp936(uri ? uri : "", Unmappable::kPercentEncode), failure_of(error, tls));
  if (!alive) return TRUE;
  if (b->own_page_ != OwnPage::kFailed) return FALSE;
  // Loaded anew, its load takes the failed load's end; brought up to date, the page leaves it.
  if (b->own_load_ == OwnLoad::kNone) b->not_documents_ = 1;
  return TRUE;
}

void Browser::on_engine_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* b = static_cast<Browser*>(self);
  // What the toolkit shows again: a page whose engine ended before its load's end was reported
  // has completed no document yet, and the view has no address once this returns.
  const gchar* uri = webkit_web_view_get_uri(view);
  // Under the client's own page, the page it stands for is still the one.
  if (b->own_page_ == OwnPage::kNone) b->address_at_engine_end_ = uri ? to_cp936(uri, Unmappable::kPercentEncode) : std::string();
  if (b->own_page_ == OwnPage::kFailed) b->address_at_engine_end_ = b->failed_.address;
  b->own_page_ = OwnPage::kNone;
  b->own_load_ = OwnLoad::kNone;
  b->tls_failure_ = false;
  b->stopped_ = false;
  b->not_documents_ = 0;
  // Ended through the API is our own doing; the component's teardown disconnects before that.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  b->windows_.destroy_documents();
  b->sink_.engine_ended();
}

GtkWidget* Browser::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  auto* b = static_cast<Browser*>(self);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  tk::native::NewWindowAsk ask;
  std::deque<Click>& clicks = b->unused_clicks_;
  b->forget_old_clicks();
  if (webkit_navigation_action_is_user_gesture(action) && !clicks.empty()) {
    ask = {tk::native::NewWindowAsk::By::kPlayersClick, clicks.front().number};
    clicks.pop_front();
  }
  // No window of ours: the toolkit decides whether the desktop's browser gets the address.
  if (uri) b->sink_.new_window_requested(to_cp936(uri, Unmappable::kPercentEncode), ask);
  return nullptr;
}

void Browser::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* b = static_cast<Browser*>(self);
  static const char* const kEvents[] = {"started", "redirected", "committed", "finished"};
  trace("view %p load %s %s", static_cast<void*>(view), kEvents[event], webkit_web_view_get_uri(view));
  if (event == WEBKIT_LOAD_COMMITTED) composite_while_webgl(view, false);
  if (b->own_load_ != OwnLoad::kNone) {
    // The client's own page, or the end of the load it replaced: no document of the page's,
    // nothing to watch or report.
    if (event == WEBKIT_LOAD_STARTED && b->own_load_ == OwnLoad::kAsked) {
      b->own_load_ = OwnLoad::kStarted;
      return;
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
      b->own_load_ = OwnLoad::kCommitted;
      // A new document at the failed page's site, as the engine's error page would have been. The
      // page lost stands where the ended engine's documents were, and has none.
      if (b->own_page_ == OwnPage::kFailed) {
        remember_site(webkit_web_view_get_uri(view), b->top_level_sites_);
        b->windows_.replace_documents();
      }
      return;
    }
    if (event == WEBKIT_LOAD_FINISHED && b->own_load_ == OwnLoad::kCommitted) {
      b->own_load_ = OwnLoad::kNone;
      b->run_own_page();
      return;
    }
    if (event != WEBKIT_LOAD_STARTED) return;
    // Another load before it finished: it goes on without its script.
    b->own_load_ = OwnLoad::kNone;
  }
  // The page lost goes as the next load starts; the page of a failed load stays until another
  // document commits.
  if (b->own_page_ == OwnPage::kLost && event == WEBKIT_LOAD_STARTED) b->own_page_ = OwnPage::kNone;
  if (b->own_page_ == OwnPage::kFailed && event == WEBKIT_LOAD_COMMITTED) b->own_page_ = OwnPage::kNone;
  // The engine's decision does not say which frame a navigation is for, and the view learns the
  // address of an inline document only as it commits: a top-level one is left for the blank page
  // at once, as browsers refuse it, and its load's end is none of the page's documents.
  if (event == WEBKIT_LOAD_COMMITTED && is_inline_document(webkit_web_view_get_uri(view))) {
    b->leaving_inline_document_ = true;
    webkit_web_view_load_uri(view, "about:blank");
    return;
  }
  if (b->leaving_inline_document_ && (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED)) {
    b->leaving_inline_document_ = false;
    if (event == WEBKIT_LOAD_FINISHED) return;
  }
  if (event == WEBKIT_LOAD_STARTED) {
    b->address_at_engine_end_.clear();
    b->stopped_ = false;
    b->sink_.top_level_load_started(std::exchange(b->let_through_, std::string()));
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    remember_site(webkit_web_view_get_uri(view), b->top_level_sites_);
    b->sink_.top_level_load_committed();
    if (b->forget_history_at_commit_) {
      b->forget_history_at_commit_ = false;
      keep_only_current_entry(b->view_.get());
    }
    b->windows_.replace_documents();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (b->not_documents_ > 0) {
      --b->not_documents_;
      return;
    }
    const gchar* uri = webkit_web_view_get_uri(view);
    b->engine_.page_loaded();
    b->sink_.document_complete(to_cp936(uri ? uri : "", Unmappable::kPercentEncode));
  }
}

void Browser::on_frame_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* b = static_cast<Browser*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  const GText href(jsc_value_to_string(value));
  const std::string frame_site = KeptWindow::site_of(href.get());
  if (!frame_site.empty() && frame_site != KeptWindow::site_of(webkit_web_view_get_uri(b->view_.get()))) {
    b->frame_of_another_site_ = true;
  }
  const std::string address = to_cp936(href ? href.get() : "", Unmappable::kPercentEncode);
  b->sink_.document_complete(address);
}

void Browser::on_webgl_context(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
  composite_while_webgl(static_cast<Browser*>(self)->view_.get(), true);
}

gboolean Browser::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult*,
                                  gpointer self) {
  auto* b = static_cast<Browser*>(self);
  // As Win32 gives it: screen coordinates, or -1,-1 when the keyboard asked for the menu.
  LParam where = tk::native::pack_point(-1, -1);
  double rx = 0, ry = 0;
  if (event && gdk_event_get_root_coords(event, &rx, &ry)) {
    where = tk::native::pack_point(static_cast<int>(rx), static_cast<int>(ry));
  }
  return b->document_passes(tk::wm::kContextMenu, b->windows_.document(), where) ? FALSE : TRUE;
}

gboolean Browser::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  if (!static_cast<Browser*>(self)->silent_) return FALSE;
  // Handled means no dialog: an alert is dismissed, a confirm or prompt answers no, and a page
  // that asks before it is left is left, so that no navigation hangs on an unseen question.
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  }
  return TRUE;
}

gboolean Browser::on_quiet_request(WebKitWebView*, gpointer, gpointer self) {
  return static_cast<Browser*>(self)->silent_ ? TRUE : FALSE;
}

void Browser::on_view_destroyed(GtkWidget*, gpointer self) {
  auto* b = static_cast<Browser*>(self);
  // The window holding the view went without the component: nothing may reach the view now, and
  // no later view may join its engine through it.
  if (b->view_) {
    g_signal_handlers_disconnect_by_data(b->view_.get(), b);
    std::erase(live_views(), b->view_.get());
  }
}

}  // namespace tk::gtk
