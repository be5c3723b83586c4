// Timestamps of the stages a window and its page go through, for the desktop benchmarks
// (bench/desktop/), which set LUMDERA_TRACE=1 and place the lines beside their own clocks. Off
// unless that is set; it only prints, and changes nothing the program does.
#pragma once

#include <gtk/gtk.h>

namespace tk::gtk {

bool tracing();
// One line on stderr: "lumdera-trace MICROSECONDS TEXT", on the monotonic clock.
void trace(const char* format, ...) G_GNUC_PRINTF(1, 2);
// Traces the widget's first few frames drawn, its size allocations and its mapping, as `name`.
void trace_widget(GtkWidget* widget, const char* name);

}  // namespace tk::gtk
