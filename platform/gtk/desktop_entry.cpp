#include "platform/gtk/desktop_entry.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/gtk/holders.h"

namespace tk::gtk {

std::string quote_exec_argument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A lone percent sign would be read as a field code.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string escape_value(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c; break;
    }
  }
  // Leading spaces of a value are dropped by readers unless escaped.
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

std::string desktop_entry_text(const DesktopEntry& e) {
  // The arguments are one text for the whole command line; each blank-separated word becomes
  // one quoted argument, so that none of its characters is taken as shell syntax.
  std::string exec = quote_exec_argument(e.target);
  if (e.arguments) {
    gchar** words = nullptr;
    if (!e.arguments->empty() && g_shell_parse_argv(e.arguments->c_str(), nullptr, &words, nullptr)) {
      for (gchar** w = words; *w; ++w) exec += " " + quote_exec_argument(*w);
      g_strfreev(words);
    } else if (!e.arguments->empty()) {
      exec += " " + quote_exec_argument(*e.arguments);
    }
  }
  std::string text = "[Desktop Entry]\n";
  text += "Version=1.0\n";
  text += "Type=Application\n";
  text += "Name=" + escape_value(e.name) + "\n";
  if (e.comment) text += "Comment=" + escape_value(*e.comment) + "\n";
  // The quoting rule applies to the value after the general escapes are undone.
  text += "Exec=" + escape_value(exec) + "\n";
  if (e.working_directory && !e.working_directory->empty()) text += "Path=" + escape_value(*e.working_directory) + "\n";
  text += std::string("Icon=") + kIconName + "\n";
  text += "Terminal=false\n";
  return text;
}

bool write_desktop_entry(const std::string& path, const std::string& text) {
  const std::size_t cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;

  std::vector<char> temp_name(folder.begin(), folder.end());
  const char suffix[] = "/.ZentapaLumdera-XXXXXX";
  temp_name.insert(temp_name.end(), suffix, suffix + sizeof suffix);
  const int fd = mkstemp(temp_name.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0755) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp_name.data(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(temp_name.data());
    return false;
  }
  // File managers that keep a trust mark launch marked entries without asking; elsewhere this
  // fails quietly.
  const GRef<GFile> file(g_file_new_for_path(path.c_str()));
  g_file_set_attribute_string(file.get(), "metadata::trusted", "true", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  return true;
}

}  // namespace tk::gtk
