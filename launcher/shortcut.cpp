#include "launcher/launcher.h"

namespace launcher {

void provide_desktop_shortcut() {
  const tk::Text folder = tk::shell::desktop_folder();
  // Without a desktop folder the path would name a file in the root of the current drive.
  if (folder.size() == 0) return;
  const char separator[2] = {tk::shell::separator(), '\0'};
  // The folder text ends with a separator already; the doubled one names the same file.
  const tk::Text path = tk::join({folder.c_str(), separator, kShortcutName, tk::shell::shortcut_extension()});
  if (tk::shell::path_exists(path.c_str())) return;
  const tk::Text target = tk::join({tk::shell::run_directory(), separator, tk::shell::executable_name()});
  tk::shell::create_shortcut(path.c_str(), target.c_str());
}

}  // namespace launcher
