// The shell and user32-style operations the program calls itself, forwarded to the backend.
#include <string>

#include "toolkit/internal.h"

namespace tk {

namespace detail {
std::size_t last_path_separator(std::string_view path) {
  return find_last_separator(path, be().path_separator(), [](unsigned char b) { return be().path_lead_byte(b); });
}
}  // namespace detail

using detail::be;
using detail::last_path_separator;

namespace shell {
Text desktop_folder() {
  std::string folder = be().desktop_folder();
  if (folder.empty()) return {};
  if (last_path_separator(folder) != folder.size() - 1) folder += be().path_separator();
  return Text::copy(folder);
}
Bool path_exists(const char* path) { return path && *path && be().path_exists(path); }
const char* run_directory() { return detail::toolkit.run_directory.c_str(); }
const char* executable_name() { return detail::toolkit.executable_name.c_str(); }
char separator() { return be().path_separator(); }
const char* shortcut_extension() {
  static std::string ext;
  ext = be().shortcut_extension();
  return ext.c_str();
}
Bool create_shortcut(const char* file, const char* target, const char* description, const char* arguments,
                     const char* working_directory) {
  if (!file || !*file || !target) return 0;
  std::string name = file;
  // A name without an ending gets the platform's shell-link ending.
  const std::size_t base = last_path_separator(name);
  if (name.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos) name += be().shortcut_extension();
  return be().create_shortcut(name, target, description, arguments, working_directory) ? 1 : 0;
}
void open_address(const char* address) {
  if (address && *address) be().open_address(address);
}
}  // namespace shell

namespace user32 {
Handle first_child(Handle parent) { return parent && be().is_window(parent) ? be().first_child(parent) : 0; }
Bool is_window(Handle window) { return window && be().is_window(window) ? 1 : 0; }
WindowProc set_window_proc(Handle window, WindowProc proc) { return be().set_window_proc(window, proc); }
LResult call_window_proc(WindowProc previous, Handle window, std::uint32_t message, WParam w, LParam l) {
  return be().call_window_proc(previous, window, message, w, l);
}
std::uintptr_t set_timer(std::uint32_t period_ms, TimerProc proc) { return be().set_timer(period_ms, proc); }
Bool kill_timer(std::uintptr_t id) { return be().kill_timer(id) ? 1 : 0; }
}  // namespace user32

}  // namespace tk
