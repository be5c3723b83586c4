// What the desktop benchmarks measure with: a watch on the X server's map events, the demo
// platform's request log, the processes under test and what /proc says about them. Every time
// is on the monotonic clock, which the demo platform's request log uses too.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desk.h"
#include "session.h"

namespace rig {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

double ms_between(Time from, Time to);

// A window the window manager put on the screen: the time its top-level window (the frame)
// was mapped, as read off a connection of our own by a thread that does nothing else.
struct Mapped {
  Time at;
  Window top = 0;     // the root's child that was mapped
  Window client = 0;  // the program's own window inside it
  pid_t pid = 0;
  int width = 0, height = 0;
};

class MapWatch {
 public:
  MapWatch();
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // The first window of `pid` mapped at or after `since` that `wanted` accepts.
  std::optional<Mapped> wait(pid_t pid, Time since, int timeout_ms,
                             const std::function<bool(const Mapped&)>& wanted = nullptr);

 private:
  void run();
  Mapped resolve(Window top, Time at);

  Display* d_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Mapped> seen_;
  std::thread thread_;
};

// The demo platform's request log (server.py --request-log), read as it grows.
class RequestLog {
 public:
  struct Entry {
    Time at;
    std::string site, method, target;
  };
  explicit RequestLog(std::string path) : path_(std::move(path)) {}
  // The first request at or after `since` on `site` whose target starts with `prefix`.
  std::optional<Entry> wait(const std::string& site, const std::string& prefix, Time since, int timeout_ms);

 private:
  void read_new();
  std::string path_;
  std::size_t offset_ = 0;
  std::string partial_;
  std::vector<Entry> entries_;
};

// A program under test in a process group of its own, in a throwaway home; stop ends every
// process of its group (the engine's helpers) too.
class Process : public e2e::Process {
 public:
  Process() : e2e::Process(Ending{.poll_ms = 20, .grace_ms = 5000, .group_too = true}) {}
  // Returns the time just before the program was started. `extra` are NAME=VALUE settings of the
  // environment on top of the home's.
  Time start(const std::vector<std::string>& argv, const e2e::Home& home, const std::string& log,
             const std::vector<std::string>& extra = {});
};

// The desktop and the demo platform as the benchmarks drive and watch them. Every wait is
// bounded; one that runs out ends the benchmark with a message saying what did not happen.
class Stage {
 public:
  explicit Stage(const std::string& request_log) : log_(request_log) {}

  e2e::Desk& desk() { return desk_; }
  Mapped mapped(pid_t pid, Time since, const std::string& what,
                const std::function<bool(const Mapped&)>& wanted = nullptr);
  // When the demo page `page` reported its load event, at or after `since`.
  Time loaded(const std::string& page, Time since, const std::string& what);
  // When the game page was first drawn filling the view of window `w` (a program's own window,
  // its view at the top and reaching to near its bottom), seen on the screen's pixels: the page's
  // canvas ends in a band of a colour of its own along its viewport's lower edge, so most of four
  // columns of the window's lowest rows show that band once the page is drawn at the view's size.
  // Only sizes of the window that `final_size` accepts count (any, when none is given). Polled
  // every 5 ms; the time is that of the first poll that saw it, and not before `since`.
  Time game_drawn(Window w, Time since, const std::string& what,
                  const std::function<bool(const e2e::Box&)>& final_size = nullptr);
  void click_in(Window w, int x, int y);
  // From the login page's first field: the name, the password, not yet submitted.
  void type_credentials();

 private:
  e2e::Desk desk_;
  MapWatch watch_;
  RequestLog log_;
};

// A blank spot of the login page inside the launcher (launcher coordinates), left of the form,
// and of the page the login leaves behind.
constexpr int kLauncherPageX = 200, kLauncherPageY = 650;
constexpr int kStartTimeoutMs = 30000;
constexpr int kPageTimeoutMs = 20000;

// --- what /proc says -----------------------------------------------------------------------
struct Memory {
  long ui_peak_kib = 0;       // VmHWM of the UI process
  long ui_rss_kib = 0;        // VmRSS of the UI process
  long ui_anon_kib = 0;       // of which RssAnon: the heap and other private memory
  long ui_shared_kib = 0;     // of which RssShmem: frame buffers and X upload segments
  long engines_rss_kib = 0;   // VmRSS summed over the UI process's descendants
  int engines = 0;            // how many descendants there are
  long total_rss_kib() const { return ui_rss_kib + engines_rss_kib; }
};
Memory memory_of(pid_t ui);

// How much a process was awake: voluntary context switches (each a sleep, so a wake-up) and
// time on a CPU, per thread.
struct ThreadCounts {
  long wakeups = 0;
  double cpu_ms = 0;
};
struct Counters {
  pid_t pid = 0;
  std::map<pid_t, ThreadCounts> threads;
};
Counters counters_of(pid_t pid);
struct Activity {
  long ui_thread_wakeups = 0;   // of the main thread, which runs the main loop
  long all_thread_wakeups = 0;  // summed over the threads alive at the end
  double cpu_ms = 0;            // the same
};
// What happened between two readings. A thread that ended in between takes its counts with it
// (the kernel keeps no per-process sum of them); one that began counts from its start.
Activity operator-(const Counters& after, const Counters& before);

// Time on a CPU of the process and all its descendants so far (user and system, 10 ms steps).
double cpu_ms_of_tree(pid_t root);

// The frames a window was drawn in over `ms` milliseconds: damage reports on it from the X
// server, those closer than 8 ms to the last one counted taken as parts of the same frame.
int frames_drawn(Window w, int ms);

std::string load_average();

// --- the command line ----------------------------------------------------------------------
// What run.sh gives every benchmark.
struct Common {
  std::string client, request_log, work;
  int official_port = 0;
};

// A benchmark's command line: "--name value" pairs, those of Common and the benchmark's own.
class CommandLine {
 public:
  // With the options of Common, which must all be given.
  explicit CommandLine(Common* common);
  // A text option; a required one must be given and not empty.
  void text(const char* name, std::string* to, bool required = false) {
    options_.push_back({name, to, nullptr, 0, required});
  }
  void number(const char* name, int* to, int smallest) { options_.push_back({name, nullptr, to, smallest, false}); }
  // Anything wrong (a name it does not know, a value missing, a number out of its range, a
  // required option left out) prints `usage` and ends the program with 2.
  void parse(int argc, char** argv, const std::string& usage, int largest);

 private:
  struct Option {
    std::string name;
    std::string* text;
    int* number;
    int smallest;
    bool required;
  };
  std::vector<Option> options_;
};

// A benchmark's options: those of Common and the ones its add_to(CommandLine&) adds.
template <class Options>
Options parse_options(int argc, char** argv, const std::string& usage, int largest) {
  Options o;
  CommandLine line(&o);
  o.add_to(line);
  line.parse(argc, argv, usage, largest);
  return o;
}

// --- small things ---------------------------------------------------------------------------
double median(std::vector<double> values);
[[noreturn]] void fail(const std::string& what);
// Sets a string property on a window, as xprop -set would.
void set_text_property(Display* d, Window w, const char* property, const std::string& value);

}  // namespace rig
