#include "platform/gtk/kept_window.h"

namespace gtkbe {

namespace {

// The widget's children but `keep` go.
void destroy_children_but(GtkWidget* box, GtkWidget* keep) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* c = children; c; c = c->next) {
    if (c->data != keep) gtk_widget_destroy(GTK_WIDGET(c->data));
  }
  g_list_free(children);
}

}  // namespace

bool KeptWindow::offer(const std::string& window_key, const std::string& control_key, const Widgets& widgets,
                       WebKitWebView* view, WebKitUserContentManager* content, const std::vector<std::string>&) {
  if (stage_ != Stage::kNone || !view || window_key.empty() || control_key.empty()) return false;
  window_key_ = window_key;
  control_key_ = control_key;
  widgets_ = widgets;
  view_.view = add_ref(view);
  view_.content = content ? add_ref(content) : nullptr;
  unbind_(widgets_.component);
  // The page ends with its window.
  webkit_web_view_load_uri(view, "about:blank");
  left_ = true;
  stage_ = Stage::kOffered;
  return true;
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
  if (stage_ == Stage::kLeaving) {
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
  stage_ = Stage::kNone;
  window_key_.clear();
  control_key_.clear();
  widgets_ = Widgets{};
  view_ = View{};
  left_ = false;
  taken_window_ = taken_control_ = taken_component_ = 0;
}

}  // namespace gtkbe
