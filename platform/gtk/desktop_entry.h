// The freedesktop desktop entry that stands for a shell link on this platform.
#pragma once

#include <optional>
#include <string>

namespace tk::gtk {

inline constexpr char kIconName[] = "zentapa-lumdera";

struct DesktopEntry {
  std::string name;    // UTF-8
  std::string target;  // the executable, a UTF-8 file name
  std::optional<std::string> comment, arguments, working_directory;
};

// One Exec argument, quoted so that a desktop environment hands it over unchanged.
std::string quote_exec_argument(const std::string& argument);
// A string value, escaped as the format asks (backslash, line breaks, tabs).
std::string escape_value(const std::string& value);
std::string desktop_entry_text(const DesktopEntry& entry);

// Writes the text into `path` as a whole (a temporary file in the same folder renamed over it),
// executable, and marks it trusted where the desktop keeps such a mark. False when it could not
// be saved; nothing is left behind then.
bool write_desktop_entry(const std::string& path, const std::string& text);

}  // namespace tk::gtk
