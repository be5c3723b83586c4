#include "platform/gtk/kept_window.h"

#include "platform/gtk/full_screen_shim.h"
#include "platform/gtk/lum_box.h"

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

bool KeptWindow::may_keep(WebKitWebView* view, const std::vector<std::string>& sites) const {
  return stage_ == Stage::kNone && view && sites.size() <= kMostSites;
}

void KeptWindow::offer(const Closing& closing, WebKitWebView* view, WebKitUserContentManager* content,
                       const std::vector<std::string>& sites) {
  if (!may_keep(view, sites)) return;
  window_key_ = closing.window_key;
  control_key_ = closing.control_key;
  widgets_ = closing.widgets;
  view_.view = add_ref(view);
  view_.content = content ? add_ref(content) : nullptr;
  stage_ = Stage::kOffered;
  for (const std::string& site : sites) leaving_.push_back(Leaving{site, true});
  start_leaving();
}

void KeptWindow::prepare(const Closing& ahead, View view, int width, int height) {
  if (stage_ != Stage::kNone || !view.view || !ahead.widgets.top) {
    // Made for nothing: the window takes its boxes with it, and the view goes with `view`.
    if (ahead.widgets.top) gtk_widget_destroy(ahead.widgets.top);
    return;
  }
  window_key_ = ahead.window_key;
  control_key_ = ahead.control_key;
  widgets_ = ahead.widgets;
  view_ = std::move(view);
  stage_ = Stage::kPreparing;
  GtkWidget* widget = GTK_WIDGET(view_.view.get());
  const GdkRectangle r{0, 0, width, height};
  lum_box_put(LUM_BOX(widgets_.component), widget, &r);
  gtk_widget_show(widget);
  // Realised as a view that has been shown is: its native window exists when the window is
  // first shown, and only its size is left to give.
  gtk_widget_realize(widget);
  start_leaving();
}

void KeptWindow::start_leaving() {
  WebKitWebView* view = view_.view.get();
  // The page ends with its window, as it would in a view of its own: unloaded, not put away in
  // the page cache for a way back that no one can take.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  page_cache_ = webkit_settings_get_enable_page_cache(settings);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  leaving_.push_back(Leaving{"about:blank", false});
  left_ = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  // The engine's end takes the page and anything half left with it.
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_engine_ended), this);
  leave_next();
}

void KeptWindow::leave_next() {
  if (leaving_.empty()) {
    left_ = true;
    if (stage_ == Stage::kLeaving || stage_ == Stage::kPreparing) stage_ = Stage::kReady;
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
  gtk_widget_hide(widgets_.top);
  // Shown again as a new window is: at its normal size first.
  gtk_window_unmaximize(GTK_WINDOW(widgets_.top));
  gtk_window_deiconify(GTK_WINDOW(widgets_.top));
  stage_ = left_ ? Stage::kReady : Stage::kLeaving;
  return true;
}

KeptWindow::Claim KeptWindow::claim(const std::string& key) {
  Claim claim;
  if (stage_ == Stage::kNone || stage_ == Stage::kOffered || key != window_key_) return claim;
  if (stage_ != Stage::kReady || engine_gone_) {
    drop();
    return claim;
  }
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view_.view.get()), page_cache_);
  g_signal_handlers_disconnect_by_data(view_.view.get(), this);
  claim.top_ = widgets_.top;
  claim.box_ = widgets_.box;
  claim.control_key_ = control_key_;
  claim.control_ = add_ref(widgets_.control);
  claim.component_ = add_ref(widgets_.component);
  claim.view_ = std::move(view_);
  reset();
  return claim;
}

KeptWindow::Claim& KeptWindow::Claim::operator=(Claim&& other) noexcept {
  if (this == &other) return *this;
  end();
  top_ = std::exchange(other.top_, nullptr);
  box_ = std::exchange(other.box_, nullptr);
  control_key_ = std::move(other.control_key_);
  control_ = std::move(other.control_);
  component_ = std::move(other.component_);
  view_ = std::move(other.view_);
  return *this;
}

GtkWidget* KeptWindow::Claim::take_control(const std::string& key) {
  if (!control_ || key != control_key_) return nullptr;
  GtkWidget* control = control_.get();
  control_.reset();  // the claiming window's box holds it
  return control;
}

GtkWidget* KeptWindow::Claim::take_component(const std::string& control_key, View& view) {
  if (control_ || !component_ || control_key != control_key_) return nullptr;
  GtkWidget* component = component_.get();
  component_.reset();  // the control's box holds it
  view = std::move(view_);
  return component;
}

void KeptWindow::Claim::end() {
  // Whatever was not taken goes with the outermost piece left, unless the claiming window took
  // it with it already.
  GtkWidget* rest = control_ ? control_.get() : component_.get();
  if (rest && gtk_widget_get_parent(rest)) {
    if (view_.view) spare_if_it_was_full_screen(view_.view.get());
    gtk_widget_destroy(rest);
  }
  top_ = box_ = nullptr;
  control_key_.clear();
  control_.reset();
  component_.reset();
  view_ = View{};
}

void KeptWindow::drop() {
  const Stage was = stage_;
  GtkWidget* top = widgets_.top;
  // Offered, the widgets are the closing window's, and go with it; the others are ours.
  const bool ours = was != Stage::kNone && was != Stage::kOffered;
  // Out of the widgets that go, unless they are the closing window's (full_screen_shim.h).
  if (ours) spare_if_it_was_full_screen(view_.view.get());
  reset();
  if (ours) gtk_widget_destroy(top);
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
}

}  // namespace tk::gtk
