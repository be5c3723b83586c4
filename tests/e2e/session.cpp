#include "session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "desk.h"

extern char** environ;

namespace e2e {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_file(const std::string& path, const std::string& text, int mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out) return false;
  }
  return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

std::string environment_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

int logged_requests(const std::string& log, const std::string& what) {
  std::istringstream in(read_file(log));
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string seconds, site, method, target;
    fields >> seconds >> site >> method >> target;
    n += (method + " " + target).rfind(what, 0) == 0;
  }
  return n;
}

std::string required_variable(const char* name, const char* runner) {
  const char* v = std::getenv(name);
  if (!v || !*v) {
    std::fprintf(stderr, "%s is not set; run the tests through %s\n", name, runner);
    std::exit(2);
  }
  return v;
}

namespace {

void make_folder(const std::string& path, mode_t mode = 0755) {
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) throw std::runtime_error("cannot make " + path);
}

}  // namespace

Home::Home(const std::string& parent) {
  std::string pattern = parent + "/home-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a home under " + parent);
  path_ = pattern;
  for (const char* sub : {"/Desktop", "/Downloads", "/.config", "/.local", "/.local/share", "/.local/share/applications",
                          "/.cache", "/bin"}) {
    make_folder(path_ + sub);
  }
  make_folder(path_ + "/runtime", 0700);
  // The desktop folder as the XDG user-dirs file names it, the way desktops set it up.
  write_file(path_ + "/.config/user-dirs.dirs",
             "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  const std::string recorder = path_ + "/bin/record-address";
  write_file(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + path_ + "/opened-addresses.txt'\n", 0755);
  write_file(path_ + "/.local/share/applications/lumdera-e2e-recorder.desktop",
             "[Desktop Entry]\nType=Application\nName=Address recorder\nExec=" + recorder +
                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/lumdera-e2e;\n"
                 "NoDisplay=true\n");
  // Also the handler of a scheme of its own, so that an address of another kind that reached
  // the desktop shell would be recorded too.
  write_file(path_ + "/.config/mimeapps.list",
             "[Default Applications]\nx-scheme-handler/http=lumdera-e2e-recorder.desktop\n"
             "x-scheme-handler/https=lumdera-e2e-recorder.desktop\n"
             "x-scheme-handler/lumdera-e2e=lumdera-e2e-recorder.desktop\n");
}

Home::~Home() {
  if (std::getenv("E2E_KEEP")) return;
  const std::string command = "rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

std::vector<std::string> Home::opened_addresses() const { return lines_of(path_ + "/opened-addresses.txt"); }

void Home::keep_only_browser_alternative() {
  namespace fs = std::filesystem;
  fs::remove(path_ + "/.config/mimeapps.list");
  fs::remove(path_ + "/.local/share/applications/lumdera-e2e-recorder.desktop");
  write_file(path_ + "/bin/x-www-browser",
             "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + path_ + "/opened-addresses.txt'\n", 0755);
  // Each folder of a search path seen through one of links to what it holds, but `left_out`.
  auto mirrored = [&](const std::string& name, const std::string& folders, const std::vector<std::string>& left_out) {
    std::string out;
    std::istringstream in(folders);
    int n = 0;
    for (std::string folder; std::getline(in, folder, ':');) {
      std::error_code ec;
      if (folder.empty() || !fs::is_directory(folder, ec)) continue;
      const std::string mirror = path_ + "/" + name + "/" + std::to_string(n++);
      fs::create_directories(mirror);
      for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string entry = e.path().filename().string();
        if (std::find(left_out.begin(), left_out.end(), entry) != left_out.end()) continue;
        fs::create_symlink(e.path(), mirror + "/" + entry, ec);
      }
      out += (out.empty() ? "" : ":") + mirror;
    }
    return out;
  };
  own_variables_ = {
      "PATH=" + path_ + "/bin:" +
          mirrored("system-bin", environment_or("PATH", "/usr/bin:/bin"),
                   {"xdg-open", "x-www-browser", "sensible-browser", "www-browser", "gnome-www-browser"}),
      "XDG_DATA_DIRS=" + mirrored("system-data", environment_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"),
                                  {"applications"})};
}

std::vector<std::string> Home::environment() const {
  std::vector<std::string> env = {"HOME=" + path_,
          "XDG_CONFIG_HOME=" + path_ + "/.config",
          "XDG_DATA_HOME=" + path_ + "/.local/share",
          "XDG_CACHE_HOME=" + path_ + "/.cache",
          "XDG_RUNTIME_DIR=" + path_ + "/runtime",
          // The toolkit's own file dialogs, in the program's process, where the tests can
          // answer them: no desktop portal.
          "GTK_USE_PORTAL=0"};
  env.insert(env.end(), own_variables_.begin(), own_variables_.end());
  return env;
}

std::vector<std::string> environment_with(const std::vector<std::string>& own,
                                          const std::vector<std::string>& dropped) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& o : own) replaced = replaced || o.compare(0, name.size() + 1, name + "=") == 0;
    for (const std::string& d : dropped) replaced = replaced || d == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), own.begin(), own.end());
  return env;
}

Process::~Process() { stop(); }

std::chrono::steady_clock::time_point Process::start(std::vector<std::string> argv, std::vector<std::string> env,
                                                     const std::string& log, const std::string& folder) {
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);

  status_.reset();
  const auto at = std::chrono::steady_clock::now();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    execvpe(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  setpgid(pid_, pid_);
  return at;
}

std::chrono::steady_clock::time_point Process::start(const std::vector<std::string>& argv, const Home& home,
                                                     const std::string& log) {
  return start(argv, environment_with(home.environment(), {"DBUS_SESSION_BUS_ADDRESS", "GDK_DEBUG"}), log,
               home.path());
}

bool Process::running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return r == 0;
}

std::optional<int> Process::wait_exit(int timeout_ms) {
  wait_until([this] { return !running(); }, timeout_ms, ending_.poll_ms);
  return status_;
}

void Process::stop() {
  if (pid_ <= 0) return;
  if (running()) {
    kill(-pid_, SIGTERM);
    if (!wait_exit(ending_.grace_ms)) {
      kill(-pid_, SIGKILL);
      wait_exit(ending_.grace_ms);
    }
  }
  // The engine's helper processes of the program go with it.
  if (ending_.group_too) kill(-pid_, SIGKILL);
  pid_ = -1;
}

}  // namespace e2e
