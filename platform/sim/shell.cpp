// The in-memory platform's shell: its file system, the shell links written into it, and the
// addresses handed to the shell.
#include "platform/sim/sim.h"

namespace tk::sim {

// Paths are code-page-936 texts, whose double-byte characters may end in the separator's byte.
std::string SimBackend::normalise(const std::string& path) const {
  std::string out;
  bool after_separator = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (tk::is_lead_byte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
      out.append(path, i++, 2);
      after_separator = false;
      continue;
    }
    const bool separator = path[i] == '/' || path[i] == '\\';
    if (separator && after_separator) continue;  // "a\\b" names "a\b"
    out += separator ? '\\' : path[i];
    after_separator = separator;
  }
  if (after_separator && out.size() > 3) out.pop_back();
  return out;
}

std::string SimBackend::parent_folder(const std::string& n) const {
  const std::size_t cut = tk::find_last_separator(n, '\\');
  if (cut == std::string::npos) return {};
  std::string parent = n.substr(0, cut);
  if (parent.size() == 2 && parent[1] == ':') parent += '\\';  // a drive's root
  return parent;
}

void SimBackend::add_folder(const std::string& path, bool read_only) {
  const std::string n = normalise(path);
  files_[n] = Node{true, read_only, {}};
  // Every folder above it exists too.
  for (std::string up = parent_folder(n); !up.empty() && !files_.count(up); up = parent_folder(up)) {
    files_[up] = Node{true, false, {}};
    if (up.size() <= 3) break;
  }
}

void SimBackend::add_file(const std::string& path, const std::string& bytes) { files_[normalise(path)] = Node{false, false, bytes}; }

const SimBackend::Node* SimBackend::node(const std::string& path) const {
  if (path.empty()) return nullptr;
  auto it = files_.find(normalise(path));
  return it == files_.end() ? nullptr : &it->second;
}

std::optional<Shortcut> SimBackend::shortcut(const std::string& path) const {
  auto it = shortcuts_.find(normalise(path));
  if (it == shortcuts_.end()) return std::nullopt;
  return it->second;
}

bool SimBackend::create_shortcut(const std::string& file, const std::string& target, const char* description,
                               const char* arguments, const char* working_directory) {
  ++create_shortcut_calls_;
  const std::string n = normalise(file);
  const std::string folder = parent_folder(n);
  auto dir = files_.find(folder);
  if (folder.empty() || dir == files_.end() || !dir->second.folder || dir->second.read_only) return false;
  auto existing = files_.find(n);
  if (existing != files_.end() && existing->second.folder) return false;
  Shortcut s;
  s.target = target;
  s.show_command = 5;
  if (description) s.description = description;
  if (arguments) s.arguments = arguments;
  if (working_directory) s.working_directory = working_directory;
  shortcuts_[n] = s;
  files_[n] = Node{false, false, "shell link to " + target};
  log_.push_back("shortcut " + n);
  return true;
}

}  // namespace tk::sim
