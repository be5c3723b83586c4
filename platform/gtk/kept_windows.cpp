// The window half's part of the kept game window (kept_window.h): a closing game window lent to
// it, and the window the toolkit told of ahead made for it before the first game window.
#include "platform/gtk/backend.h"
#include "platform/gtk/trace.h"
#include "platform/gtk/x11.h"

namespace tk::gtk {

std::optional<KeptWindow::Closing> GtkBackend::lend_closing_window(Handle component, GtkWidget* content) {
  Window* comp = find(component);
  const Handle control_handle = ws_.parent(component);
  Window* control = find(control_handle);
  const Handle top_handle = control ? ws_.parent(control_handle) : 0;
  Window* top = find(top_handle);
  // Only a framed window on its way out, built under keys, whose browser control is its own child.
  if (!content || !comp || !comp->box || !control || !control->box || !top || !top->top) return std::nullopt;
  if (top->style != WindowStyle::kFramed || !ws_.is_dying(top_handle) || top->key.empty() || control->key.empty()) {
    return std::nullopt;
  }
  if (gtk_widget_get_parent(content) != comp->box || gtk_widget_get_parent(comp->box) != control->box ||
      gtk_widget_get_parent(control->box) != top->box) {
    return std::nullopt;
  }
  const KeptWindow::Widgets widgets{top->top, top->box, control->box, comp->box};
  // Nothing of the closing window's reaches its handles any more: they go with it.
  for (GtkWidget* widget : {widgets.top, widgets.box, widgets.control, widgets.component}) unbind(widget);
  comp->box = nullptr;  // the handle goes without its widget
  top->lent = true;
  return KeptWindow::Closing{top->key, control->key, widgets};
}

void GtkBackend::may_build_later(const tk::native::WindowSpec& window, const tk::native::WindowSpec& browser) {
  // Only a window the kept window could hold: framed, built under keys, its browser control its
  // own child.
  if (ahead_ || window.style != WindowStyle::kFramed || browser.role != tk::native::WindowRole::kWebBrowser ||
      window.key.empty() || browser.key.empty()) {
    return;
  }
  ahead_ = Ahead{window, browser};
}

std::optional<KeptWindow::Closing> GtkBackend::build_window_ahead(Size& component) {
  if (!initialised_ || !ahead_) return std::nullopt;
  for (const auto& [h, w] : windows_) {
    if (w.top && w.key == ahead_->window.key) return std::nullopt;
  }
  const Rect& control_rect = ahead_->browser.rect;
  // As create_window makes a new framed window and its browser control, less what only the
  // build knows (handles, title, icon, placement), which the claim gives it.
  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(top);
  gtk_window_set_decorated(window, TRUE);
  gtk_window_set_resizable(window, TRUE);
  GtkWidget* box = lum_box_new();
  gtk_container_add(GTK_CONTAINER(top), box);
  gtk_widget_show(box);
  gtk_widget_realize(top);
  // Its frame asked of the window manager now, which a new window's build waits for, and sized
  // as the build will size it.
  Window sized;
  sized.style = ahead_->window.style;
  sized.top = top;
  sized.box = box;
  read_frame_extents(sized, true);
  place_top_level(sized, ahead_->window.rect);
  GtkWidget* control = lum_box_new();
  const GdkRectangle in_box = gdk_rect(control_rect);
  lum_box_put(LUM_BOX(box), control, &in_box);
  gtk_widget_show(control);
  component = Size{control_rect.width(), control_rect.height()};
  GtkWidget* component_box = lum_box_new();
  const GdkRectangle in_control{0, 0, component.width, component.height};
  lum_box_put(LUM_BOX(control), component_box, &in_control);
  gtk_widget_show(component_box);
  trace("window %p made ahead", static_cast<void*>(top));
  return KeptWindow::Closing{ahead_->window.key, ahead_->browser.key, KeptWindow::Widgets{top, box, control, component_box}};
}

}  // namespace tk::gtk
