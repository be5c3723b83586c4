// The shell: the desktop folder, files, the desktop entry as the shell link, and the desktop's
// handler for web addresses (web_opener.h).
#include <sys/stat.h>

#include "platform/gtk/backend.h"
#include "platform/gtk/codepage.h"
#include "platform/gtk/desktop_entry.h"
#include "platform/gtk/web_opener.h"

namespace tk::gtk {

std::string GtkBackend::desktop_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  if (!folder || !*folder) return {};
  return to_cp936(folder, Unmappable::kFourByteForm);
}

bool GtkBackend::path_exists(const std::string& path) {
  if (path.empty()) return false;
  const std::string name = from_cp936(path, Unmappable::kFourByteForm);
  struct stat st {};
  return stat(name.c_str(), &st) == 0 || lstat(name.c_str(), &st) == 0;
}

bool GtkBackend::create_shortcut(const std::string& file, const std::string& target, const char* description,
                                 const char* arguments, const char* working_directory) {
  const std::string path = from_cp936(file, Unmappable::kFourByteForm);
  DesktopEntry e;
  std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const std::string ending = shortcut_extension();
  if (base.size() > ending.size() && base.compare(base.size() - ending.size(), ending.size(), ending) == 0) {
    base.resize(base.size() - ending.size());
  }
  e.name = base;
  e.target = from_cp936(target, Unmappable::kFourByteForm);
  if (description) e.comment = from_cp936(description, Unmappable::kFourByteForm);
  if (arguments) e.arguments = from_cp936(arguments, Unmappable::kFourByteForm);
  if (working_directory) e.working_directory = from_cp936(working_directory, Unmappable::kFourByteForm);
  return write_desktop_entry(path, desktop_entry_text(e));
}

void GtkBackend::open_address(std::string_view address) {
  const std::string uri = from_cp936(address, Unmappable::kPercentEncode);
  GRef<GAppLaunchContext> context;
  if (GdkDisplay* d = have_display_ ? gdk_display_get_default() : nullptr) {
    context.reset(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(d)));
  }
  open_on_desktop(uri, context.get());
}

}  // namespace tk::gtk
