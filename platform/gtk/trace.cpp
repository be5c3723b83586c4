#include "platform/gtk/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tk::gtk {

namespace {

// Enough to see the first frames of a window; the rest of a run stays quiet.
constexpr int kFramesTraced = 6;

gboolean on_draw(GtkWidget* widget, cairo_t*, gpointer name) {
  const int drawn = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "lumdera-trace-frames")) + 1;
  g_object_set_data(G_OBJECT(widget), "lumdera-trace-frames", GINT_TO_POINTER(drawn));
  if (drawn <= kFramesTraced) {
    trace("%s %p drawn %dx%d (frame %d)", static_cast<const char*>(name), static_cast<void*>(widget),
          gtk_widget_get_allocated_width(widget),
          gtk_widget_get_allocated_height(widget), drawn);
  }
  return FALSE;
}

void on_allocate(GtkWidget* widget, GdkRectangle* a, gpointer name) {
  trace("%s %p allocated %dx%d", static_cast<const char*>(name), static_cast<void*>(widget), a->width, a->height);
}

void on_map(GtkWidget* widget, gpointer name) {
  trace("%s %p mapped", static_cast<const char*>(name), static_cast<void*>(widget));
}

}  // namespace

bool tracing() {
  static const bool on = [] {
    const char* v = std::getenv("LUMDERA_TRACE");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return on;
}

void trace(const char* format, ...) {
  if (!tracing()) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "lumdera-trace %lld %s\n", static_cast<long long>(g_get_monotonic_time()), text);
}

void trace_widget(GtkWidget* widget, const char* name) {
  if (!tracing() || g_object_get_data(G_OBJECT(widget), "lumdera-traced")) return;
  g_object_set_data(G_OBJECT(widget), "lumdera-traced", GINT_TO_POINTER(1));
  // After the widget's own handlers: the frame is drawn by then.
  g_signal_connect_after(widget, "draw", G_CALLBACK(on_draw), const_cast<char*>(name));
  g_signal_connect_after(widget, "size-allocate", G_CALLBACK(on_allocate), const_cast<char*>(name));
  g_signal_connect_after(widget, "map", G_CALLBACK(on_map), const_cast<char*>(name));
}

}  // namespace tk::gtk
