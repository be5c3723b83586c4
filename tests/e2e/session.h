// A throwaway user account for one run of the client (home, XDG folders, desktop and downloads
// folders and a recording handler for web addresses), and the client process itself.
#pragma once

#include <sys/types.h>

#include <chrono>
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
  std::string downloads() const { return path_ + "/Downloads"; }
  // The addresses the desktop's default web handler was given, one per launch, in order.
  std::vector<std::string> opened_addresses() const;
  // Variables of the environment that put a program into this account.
  std::vector<std::string> environment() const;
  // A desktop with no default handler for web addresses and, of the programs that open them,
  // only an x-www-browser, which records what it is given in opened_addresses: the machine's
  // programs and data are seen through folders of links without the others and without any
  // menu entry. The machine's own alternatives stay as they are.
  void keep_only_browser_alternative();

 private:
  std::string path_;
  std::vector<std::string> own_variables_;
};

// The environment of this process with `own` in place of the variables of the same names (put
// last), and without the variables named in `dropped`.
std::vector<std::string> environment_with(const std::vector<std::string>& own,
                                          const std::vector<std::string>& dropped = {});

// A program in a process group of its own, so that the helper processes it starts can be ended
// with it.
class Process {
 public:
  struct Ending {
    int poll_ms = 50;        // how often wait_exit looks
    int grace_ms = 3000;     // how long stop gives it after SIGTERM, and again after SIGKILL
    bool group_too = true;   // whether stop also kills what is left of its group
  };
  Process() = default;
  explicit Process(Ending ending) : ending_(ending) {}
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Runs argv[0] (looked up on PATH when it holds no slash) with exactly `env`, in `folder`
  // unless that is empty, its output going to `log`. Returns the time just before the fork.
  std::chrono::steady_clock::time_point start(std::vector<std::string> argv, std::vector<std::string> env,
                                              const std::string& log, const std::string& folder = "");
  // The same in the account `home`: its variables and folder, and no session bus of the machine
  // running the tests, which is no part of it.
  std::chrono::steady_clock::time_point start(const std::vector<std::string>& argv, const Home& home,
                                              const std::string& log);
  pid_t pid() const { return pid_; }
  bool running();
  // The exit status (the code, or 128 + signal) once it has ended within the time.
  std::optional<int> wait_exit(int timeout_ms);
  void stop();

 private:
  Ending ending_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The client under test in an account of its own.
class Client : public Process {
 public:
  void start(const std::string& executable, const Home& home, const std::string& log) {
    Process::start({executable}, home, log);
  }
};

std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& text, int mode = 0644);
std::string environment_or(const char* name, const std::string& fallback);
// A variable the tests' runner sets; without it the program ends with 2, saying to run the tests
// through `runner`.
std::string required_variable(const char* name, const char* runner);
// The lines of a file that are not empty, in order.
std::vector<std::string> lines_of(const std::string& path);
// How many requests of the demo platform's request log (a line "SECONDS SITE METHOD TARGET" for
// each) have a method and target that begin with `what`, e.g. "GET /login/index.php".
int logged_requests(const std::string& log, const std::string& what);

}  // namespace e2e
