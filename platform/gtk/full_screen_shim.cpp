#include "platform/gtk/full_screen_shim.h"

#include <vector>

#include "platform/gtk/holders.h"

namespace tk::gtk {
namespace {

constexpr char kWentFullScreen[] = "lumdera-went-full-screen";

gboolean on_enter_full_screen(WebKitWebView* view, gpointer) {
  g_object_set_data(G_OBJECT(view), kWentFullScreen, GINT_TO_POINTER(1));
  return FALSE;  // the engine takes the window whole as ever
}

// Never destroyed: they outlive everything else of the program.
std::vector<GRef<WebKitWebView>>& spared() {
  static auto* views = new std::vector<GRef<WebKitWebView>>;
  return *views;
}

}  // namespace

void watch_full_screen(WebKitWebView* view) {
  // Connected once for the view's life, whichever component shows it.
  if (g_signal_handler_find(view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(on_enter_full_screen),
                            nullptr) != 0) {
    return;
  }
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(on_enter_full_screen), nullptr);
}

bool spare_if_it_was_full_screen(WebKitWebView* view) {
  if (!view || !g_object_get_data(G_OBJECT(view), kWentFullScreen)) return false;
  for (const GRef<WebKitWebView>& v : spared()) {
    if (v.get() == view) return true;
  }
  spared().push_back(add_ref(view));
  GtkWidget* widget = GTK_WIDGET(view);
  if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
  webkit_web_view_stop_loading(view);
  webkit_web_view_load_uri(view, "about:blank");
  return true;
}

}  // namespace tk::gtk
