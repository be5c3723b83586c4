// A throwaway user account for one run of the client (home, XDG folders, a desktop folder and a
// recording handler for web addresses), and the client process itself.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace e2e {

class Home {
 public:
  // Made under `parent`; removed again when the object goes unless E2E_KEEP is set.
  explicit Home(const std::string& parent);
  ~Home();
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  const std::string& path() const { return path_; }
  std::string desktop() const { return path_ + "/Desktop"; }
  // The addresses the desktop's default web handler was given, one per launch, in order.
  std::vector<std::string> opened_addresses() const;
  // Variables of the environment that put a program into this account.
  std::vector<std::string> environment() const;

 private:
  std::string path_;
};

class Client {
 public:
  Client() = default;
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts the executable in its own process group, its output going to `log`.
  void start(const std::string& executable, const Home& home, const std::string& log);
  pid_t pid() const { return pid_; }
  bool running();
  // The exit status (the code, or 128 + signal) once it has ended within the time.
  std::optional<int> wait_exit(int timeout_ms);
  void stop();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& text, int mode = 0644);
std::string environment_or(const char* name, const std::string& fallback);

}  // namespace e2e
