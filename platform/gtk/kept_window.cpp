#include "platform/gtk/kept_window.h"

#include "platform/gtk/backend.h"
#include "platform/gtk/full_screen_shim.h"

namespace tk::gtk {

namespace {

// The widget's children but `keep` go.
void destroy_children_but(GtkWidget* box, GtkWidget* keep) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* c = children; c; c = c->next) {
    if (c->data != keep) gtk_widget_destroy(GTK_WIDGET(c->data));
  }
  g_list_free(children);
}

// Loaded as a document of a site, it empties that site's session storage in the view.
constexpr char kEmptySessionStorage[] = "<script>try { sessionStorage.clear(); } catch (e) {}</script>";

}  // namespace

std::string KeptWindow::site_of(const char* address) {
  if (!address) return {};
  GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  std::string site;
  const char* scheme = g_uri_get_scheme(uri);
  if (scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
      g_uri_get_host(uri) && *g_uri_get_host(uri)) {
    const GText root(g_uri_join(G_URI_FLAGS_NONE, scheme, nullptr, g_uri_get_host(uri), g_uri_get_port(uri), "/",
                                nullptr, nullptr));
    // As the engine spells it, so that its report of the load can be told.
    const GRef<WebKitURIRequest> request(webkit_uri_request_new(root.get()));
    if (const gchar* spelt = webkit_uri_request_get_uri(request.get())) site = spelt;
  }
  g_uri_unref(uri);
  return site;
}

bool KeptWindow::offer(const std::string& window_key, const std::string& control_key, const Widgets& widgets,
                       WebKitWebView* view, WebKitUserContentManager* content,
                       const std::vector<std::string>& sites) {
  if (stage_ != Stage::kNone || !view || window_key.empty() || control_key.empty()) return false;
  if (sites.size() > kMostSites) return false;
  window_key_ = window_key;
  control_key_ = control_key;
  widgets_ = widgets;
  view_.view = add_ref(view);
  view_.content = content ? add_ref(content) : nullptr;
  unbind_(widgets_.component);
  stage_ = Stage::kOffered;
  // The page ends with its window, as it would in a view of its own: unloaded, not put away in
  // the page cache for a way back that no one can take.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  page_cache_ = webkit_settings_get_enable_page_cache(settings);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  for (const std::string& site : sites) leaving_.push_back(Leaving{site, true});
  leaving_.push_back(Leaving{"about:blank", false});
  left_ = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  // The engine's end takes the page and anything half left with it.
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_engine_ended), this);
  leave_next();
  return true;
}

void KeptWindow::leave_next() {
  if (leaving_.empty()) {
    left_ = true;
    if (stage_ == Stage::kLeaving) stage_ = Stage::kReady;
    return;
  }
  const Leaving& next = leaving_.front();
  if (next.empties_storage) {
    webkit_web_view_load_html(view_.view.get(), kEmptySessionStorage, next.address.c_str());
  } else {
    webkit_web_view_load_uri(view_.view.get(), next.address.c_str());
  }
}

void KeptWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* k = static_cast<KeptWindow*>(self);
  if (event != WEBKIT_LOAD_FINISHED || k->leaving_.empty()) return;
  // The end of the load that was under way when the window closed is none of these.
  if (g_strcmp0(webkit_web_view_get_uri(view), k->leaving_.front().address.c_str()) != 0) return;
  k->leaving_.erase(k->leaving_.begin());
  k->leave_next();
}

void KeptWindow::on_engine_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* k = static_cast<KeptWindow*>(self);
  // Whatever of the page was left half done, the next window gets a new view, as a window of its
  // own would after its engine's end.
  if (!k->engine_gone_) k->engine_gone_ = g_idle_add(on_engine_gone, k);
}

gboolean KeptWindow::on_engine_gone(gpointer self) {
  auto* k = static_cast<KeptWindow*>(self);
  k->engine_gone_ = 0;
  k->drop();
  return G_SOURCE_REMOVE;
}

bool KeptWindow::park(GtkWidget* top) {
  if (stage_ != Stage::kOffered || top != widgets_.top) return false;
  // The window's other widgets go; the line of boxes down to the view stays as it is, realised.
  destroy_children_but(widgets_.box, widgets_.control);
  destroy_children_but(widgets_.control, widgets_.component);
  destroy_children_but(widgets_.component, GTK_WIDGET(view_.view.get()));
  for (GtkWidget* w : {widgets_.top, widgets_.box, widgets_.control}) unbind_(w);
  gtk_widget_hide(widgets_.top);
  // Shown again as a new window is: at its normal size first.
  gtk_window_unmaximize(GTK_WINDOW(widgets_.top));
  gtk_window_deiconify(GTK_WINDOW(widgets_.top));
  stage_ = left_ ? Stage::kReady : Stage::kLeaving;
  return true;
}

GtkWidget* KeptWindow::take_window(const std::string& key, Handle window, GtkWidget** box) {
  if ((stage_ != Stage::kReady && stage_ != Stage::kLeaving) || key != window_key_) return nullptr;
  if (stage_ == Stage::kLeaving || engine_gone_) {
    drop();
    return nullptr;
  }
  stage_ = Stage::kTaking;
  taken_window_ = window;
  *box = widgets_.box;
  return widgets_.top;
}

GtkWidget* KeptWindow::take_control(const std::string& key, Handle parent, Handle control) {
  if (stage_ != Stage::kTaking || taken_control_ || parent != taken_window_ || key != control_key_) return nullptr;
  taken_control_ = control;
  return widgets_.control;
}

GtkWidget* KeptWindow::take_component(Handle parent, Handle component) {
  if (stage_ != Stage::kTaking || taken_component_ || !taken_control_ || parent != taken_control_) return nullptr;
  taken_component_ = component;
  return widgets_.component;
}

KeptWindow::View KeptWindow::take_view(Handle component) {
  if (stage_ != Stage::kTaking || !component || component != taken_component_) return {};
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view_.view.get()), page_cache_);
  g_signal_handlers_disconnect_by_data(view_.view.get(), this);
  View taken = std::move(view_);
  reset();
  return taken;
}

void KeptWindow::window_shown(Handle window) {
  if (stage_ != Stage::kTaking || window != taken_window_) return;
  // Built otherwise than the kept one: whatever it did not take goes with the outermost piece
  // left, which is inside a widget of the new window.
  GtkWidget* rest = !taken_control_ ? widgets_.control : !taken_component_ ? widgets_.component
                                                                           : GTK_WIDGET(view_.view.get());
  if (spare_if_it_was_full_screen(view_.view.get()) && rest == GTK_WIDGET(view_.view.get())) rest = nullptr;
  reset();
  if (rest) gtk_widget_destroy(rest);
}

void KeptWindow::window_gone(Handle window) {
  if (stage_ != Stage::kTaking || !window) return;
  // Its widget, with what it holds of the kept pieces, goes with the window.
  if (window == taken_window_ || window == taken_control_ || window == taken_component_) reset();
}

void KeptWindow::drop() {
  const Stage was = stage_;
  const Widgets widgets = widgets_;
  const bool control = taken_control_ != 0, component = taken_component_ != 0;
  GtkWidget* view = view_.view ? GTK_WIDGET(view_.view.get()) : nullptr;
  // Out of the widgets that go, unless they are the closing window's (full_screen_shim.h).
  if (view && was != Stage::kNone && was != Stage::kOffered && spare_if_it_was_full_screen(view_.view.get())) {
    view = nullptr;
  }
  reset();
  switch (was) {
    case Stage::kNone:
    case Stage::kOffered:  // the widgets are the closing window's, and go with it
      break;
    case Stage::kLeaving:
    case Stage::kReady:
      gtk_widget_destroy(widgets.top);
      break;
    case Stage::kTaking:
      // Whatever has not been taken yet goes with the outermost piece left.
      if (!control) gtk_widget_destroy(widgets.control);
      else if (!component) gtk_widget_destroy(widgets.component);
      else if (view) gtk_widget_destroy(view);
      break;
  }
}

void KeptWindow::reset() {
  if (view_.view) g_signal_handlers_disconnect_by_data(view_.view.get(), this);
  if (engine_gone_) g_source_remove(engine_gone_);
  engine_gone_ = 0;
  stage_ = Stage::kNone;
  window_key_.clear();
  control_key_.clear();
  widgets_ = Widgets{};
  view_ = View{};
  page_cache_ = true;
  leaving_.clear();
  left_ = false;
  taken_window_ = taken_control_ = taken_component_ = 0;
}

// --- the backend's side: which closing window may be kept ------------------------------------------

bool GtkBackend::keep_view(Handle component, WebKitWebView* view, WebKitUserContentManager* content,
                           const std::vector<std::string>& sites) {
  Window* comp = find(component);
  const Handle control_handle = ws_.parent(component);
  Window* control = find(control_handle);
  const Handle top_handle = control ? ws_.parent(control_handle) : 0;
  Window* top = find(top_handle);
  // Only a framed window on its way out, whose browser control is its own child.
  if (!view || !comp || !comp->box || !control || !control->box || !top || !top->top) return false;
  if (top->style != tk::native::WindowStyle::kFramed || !ws_.is_dying(top_handle)) return false;
  if (gtk_widget_get_parent(GTK_WIDGET(view)) != comp->box || gtk_widget_get_parent(comp->box) != control->box ||
      gtk_widget_get_parent(control->box) != top->box) {
    return false;
  }
  const KeptWindow::Widgets widgets{top->top, top->box, control->box, comp->box};
  if (!kept_.offer(top->key, control->key, widgets, view, content, sites)) return false;
  comp->box = nullptr;  // the handle goes without its widget
  return true;
}

KeptWindow::View GtkBackend::take_kept_view(Handle component) { return kept_.take_view(component); }

}  // namespace tk::gtk
