// The backend's life in the process: GTK brought up and its display, the end signals and the
// loss of the display, the executable's path and the fatal message box, and the message queue
// and timers of the window-system emulation fed from GLib's main context.
#include "platform/gtk/backend.h"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gtk/codepage.h"
#include "platform/gtk/x11.h"
#include "toolkit/resources.h"

namespace tk::gtk {
namespace {

// Pending GLib work run by one peek at most, so that a busy source cannot starve the queue.
constexpr int kMaxIterationsPerPeek = 200;

GRef<GdkPixbuf> load_icon() {
  const tk::resources::File* f = tk::resources::find("icon/lumdera.png");
  if (!f || f->bytes.empty()) return nullptr;
  const GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  if (!gdk_pixbuf_loader_write(loader.get(), f->bytes.data(), f->bytes.size(), nullptr)) {
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return nullptr;
  }
  if (!gdk_pixbuf_loader_close(loader.get(), nullptr)) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return pixbuf ? add_ref(pixbuf) : nullptr;
}

// User-interface texts reach the backend as UTF-8; a broken sequence is shown replaced rather
// than handed to GTK, which would refuse the whole text.
std::string utf8_text(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  const GText valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

// Runs from the main loop (GLib's own signal watch), never inside the signal handler.
gboolean on_end_signal(gpointer) {
  platform().post_message(0, tk::wm::kEndSession, 0, 0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

GtkBackend& platform() {
  // Never destroyed: nothing of GTK may be torn down after the program's own end.
  static GtkBackend* p = new GtkBackend;
  return *p;
}

GtkBackend::GtkBackend() = default;

GtkBackend::~GtkBackend() = default;

// --- process -------------------------------------------------------------------------------------

tk::Result<void> GtkBackend::initialise() {
  if (initialised_) return {};
  // Outlines, positions and frames are X11 features; elsewhere GDK's other backends still serve.
  gdk_set_allowed_backends("x11,*");
  g_set_prgname("zentapa-lumdera");
  g_set_application_name("Lumdera");
  if (!gtk_init_check(nullptr, nullptr)) {
    // Said in the fatal error's detail, which reaches the terminal too.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return tk::Failure{0, "gtk_init_check failed: no display (DISPLAY is unset)"};
    return tk::Failure{0, std::string("gtk_init_check failed: the display \"") + display + "\" cannot be opened"};
  }
  have_display_ = true;
  initialised_ = true;
  // After gtk_init, which installs GDK's own handler.
  end_on_display_loss(gdk_display_get_default());
  // A logout, Ctrl+C or a hang-up ends the program as closing its windows would.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_end_signal, nullptr);
  lum_box_set_paint_hook(on_box_paint);
  icon_ = load_icon();
  return {};
}

void GtkBackend::shutdown() {
  // A later run tells its windows anew.
  ahead_.reset();
  if (!have_display_) return;
  engine_.shutdown();
  // Lets the engine's processes and the X server see the windows that went.
  for (int i = 0; i < kMaxIterationsPerPeek && g_main_context_pending(nullptr); ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
  if (GdkDisplay* d = gdk_display_get_default()) gdk_display_flush(d);
}

std::string GtkBackend::executable_path() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return to_cp936(std::string(buffer.data(), static_cast<std::size_t>(n)), Unmappable::kFourByteForm);
    }
    buffer.resize(buffer.size() * 2);
  }
}

void GtkBackend::set_current_directory(const std::string& folder) {
  const std::string path = from_cp936(folder, Unmappable::kFourByteForm);
  if (chdir(path.c_str()) != 0) std::perror("zentapa-lumdera: chdir");
}

void GtkBackend::message_box(const std::string& title, const std::string& text) {
  const std::string t = utf8_text(title), m = utf8_text(text);
  std::fprintf(stderr, "%s: %s\n", t.c_str(), m.c_str());
  std::fflush(stderr);
  if (!have_display_) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", m.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), t.c_str());
  if (icon_) gtk_window_set_icon(GTK_WINDOW(dialog), icon_.get());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void GtkBackend::exit_process(int code) {
  std::fflush(nullptr);
  if (have_display_) {
    if (GdkDisplay* d = gdk_display_get_default()) gdk_display_flush(d);
  }
  _exit(code & 0xFF);
}

// --- messages and timers -------------------------------------------------------------------------

void GtkBackend::queue_changed() { g_main_context_wakeup(nullptr); }

bool GtkBackend::peek_message(tk::native::Message& out) {
  for (int i = 0; i < kMaxIterationsPerPeek && g_main_context_pending(nullptr); ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
  return ws_.peek(out);
}

void GtkBackend::wait_message() {
  while (!ws_.has_message()) g_main_context_iteration(nullptr, TRUE);
}

std::uint32_t GtkBackend::tick_count() { return static_cast<std::uint32_t>(g_get_monotonic_time() / 1000); }

gboolean GtkBackend::on_timer(gpointer data) {
  platform().ws_.timer_due(reinterpret_cast<std::uintptr_t>(data));
  return G_SOURCE_CONTINUE;
}

void GtkBackend::start_timer(std::uintptr_t id, std::uint32_t period_ms) {
  timer_sources_[id] = g_timeout_add(period_ms, on_timer, reinterpret_cast<gpointer>(id));
}

void GtkBackend::stop_timer(std::uintptr_t id) {
  auto it = timer_sources_.find(id);
  if (it == timer_sources_.end()) return;
  g_source_remove(it->second);
  timer_sources_.erase(it);
}

// --- the screen ----------------------------------------------------------------------------------

Size GtkBackend::primary_screen_size() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  return Size{r.width, r.height};
}

std::uint32_t GtkBackend::system_colour(tk::native::SystemColour) { return 0xF0F0F0; }

}  // namespace tk::gtk

namespace tk::native {
Backend& backend() { return tk::gtk::platform(); }
}  // namespace tk::native
