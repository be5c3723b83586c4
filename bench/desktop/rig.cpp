#include "rig.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace rig {

double ms_between(Time from, Time to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

[[noreturn]] void fail(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// --- MapWatch -------------------------------------------------------------------------------

MapWatch::MapWatch() {
  d_ = XOpenDisplay(nullptr);
  if (!d_) fail("cannot open the X display");
  XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
  XSync(d_, False);
  thread_ = std::thread([this] { run(); });
}

MapWatch::~MapWatch() {
  stop_ = true;
  thread_.join();
  XCloseDisplay(d_);
}

namespace {

std::optional<long> window_pid(Display* d, Window w) {
  static const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<long> out;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32 && count == 1) {
    out = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return out;
}

// The window of a program inside a window manager's frame, a few levels down at most.
Window find_client(Display* d, Window w, int depth, long* pid) {
  if (const auto p = window_pid(d, w)) {
    *pid = *p;
    return w;
  }
  if (depth == 0) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) found = find_client(d, children[i], depth - 1, pid);
  if (children) XFree(children);
  return found;
}

}  // namespace

Mapped MapWatch::resolve(Window top, Time at) {
  Mapped m;
  m.at = at;
  m.top = top;
  long pid = 0;
  m.client = find_client(d_, top, 3, &pid);
  m.pid = static_cast<pid_t>(pid);
  XWindowAttributes a{};
  if (m.client && XGetWindowAttributes(d_, m.client, &a)) {
    m.width = a.width;
    m.height = a.height;
  }
  return m;
}

void MapWatch::run() {
  pollfd p{ConnectionNumber(d_), POLLIN, 0};
  while (!stop_) {
    if (!XPending(d_)) {
      poll(&p, 1, 20);
      continue;
    }
    XEvent e;
    XNextEvent(d_, &e);
    // Stamped before anything else is asked of the server.
    const Time at = Clock::now();
    if (e.type != MapNotify || e.xmap.event != DefaultRootWindow(d_)) continue;
    const Mapped m = resolve(e.xmap.window, at);
    if (!m.pid) continue;
    std::lock_guard lock(mutex_);
    seen_.push_back(m);
    changed_.notify_all();
  }
}

std::optional<Mapped> MapWatch::wait(pid_t pid, Time since, int timeout_ms,
                                     const std::function<bool(const Mapped&)>& wanted) {
  std::unique_lock lock(mutex_);
  std::optional<Mapped> found;
  changed_.wait_until(lock, Clock::now() + std::chrono::milliseconds(timeout_ms), [&] {
    for (const Mapped& m : seen_) {
      // Tooltips and the like are no window a person would call the program's.
      if (m.pid == pid && m.at >= since && m.width >= 100 && m.height >= 100 && (!wanted || wanted(m))) {
        found = m;
        return true;
      }
    }
    return false;
  });
  return found;
}

// --- RequestLog -----------------------------------------------------------------------------

void RequestLog::read_new() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  offset_ += chunk.size();
  partial_ += chunk;
  std::size_t start = 0;
  for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::istringstream line(partial_.substr(start, end - start));
    double seconds = 0;
    Entry e;
    if (!(line >> seconds >> e.site >> e.method >> e.target)) continue;
    e.at = Time(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    entries_.push_back(std::move(e));
  }
  partial_.erase(0, start);
}

std::optional<RequestLog::Entry> RequestLog::wait(const std::string& site, const std::string& prefix, Time since,
                                                  int timeout_ms) {
  const Time deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    read_new();
    for (const Entry& e : entries_) {
      if (e.at >= since && e.site == site && e.target.compare(0, prefix.size(), prefix) == 0) return e;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    // The server stamps each request itself; how soon it is read here does not matter.
    e2e::pause_ms(10);
  }
}

// --- Stage ----------------------------------------------------------------------------------

Mapped Stage::mapped(pid_t pid, Time since, const std::string& what,
                     const std::function<bool(const Mapped&)>& wanted) {
  const auto m = watch_.wait(pid, since, kStartTimeoutMs, wanted);
  if (!m) fail("no window mapped: " + what);
  return *m;
}

Time Stage::loaded(const std::string& page, Time since, const std::string& what) {
  const auto e = log_.wait("official", "/loaded?page=" + page + "&", since, kPageTimeoutMs);
  if (!e) fail("no load report of the " + page + " page " + what);
  return e->at;
}

namespace {

// The game page's canvas: its sky's gradient ends in #1c1426 at the bottom, under a 10 px band of
// rgba(230, 195, 92, 0.12), which gives this. Neither the login pages, nor the skin, nor a
// window's background or frame come near it.
bool band_colour(unsigned long p) {
  constexpr int kR = 53, kG = 42, kB = 44, kSlack = 6;
  const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
  return std::abs(r - kR) <= kSlack && std::abs(g - kG) <= kSlack && std::abs(b - kB) <= kSlack;
}

// Rows of the band that one column must show (it has 10; a star or the canvas's edge may take one).
constexpr int kBandRows = 8;
// How far above the window's bottom edge the view's may end: the client's game window keeps a strip
// of its own below its view.
constexpr int kViewBottomSlack = 64;

}  // namespace

Time Stage::game_drawn(Window w, Time since, const std::string& what,
                       const std::function<bool(const e2e::Box&)>& final_size) {
  Display* d = desk_.display();
  const Window root = DefaultRootWindow(d);
  const Time deadline = Clock::now() + std::chrono::milliseconds(kPageTimeoutMs);
  while (Clock::now() < deadline) {
    const Time at = Clock::now();
    const e2e::Box b = desk_.box_of(w);
    const int top = std::max(0, std::max(b.y, b.y + b.height - kViewBottomSlack));
    const int bottom = std::min(desk_.height(), b.y + b.height);
    if (b.width >= 100 && bottom - top > kBandRows && (!final_size || final_size(b))) {
      int columns = 0;
      // Clear of the page's catcher in the middle.
      for (const double at_width : {0.15, 0.35, 0.65, 0.85}) {
        const int x = b.x + static_cast<int>(b.width * at_width);
        if (x < 0 || x >= desk_.width()) continue;
        XImage* image = XGetImage(d, root, x, top, 1, static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
        if (!image) continue;
        int run = 0, longest = 0;
        for (int y = 0; y < bottom - top; ++y) {
          run = band_colour(XGetPixel(image, 0, y)) ? run + 1 : 0;
          longest = std::max(longest, run);
        }
        XDestroyImage(image);
        columns += longest >= kBandRows;
      }
      if (columns >= 3) return std::max(at, since);
    }
    e2e::pause_ms(5);
  }
  fail("the game page was never drawn " + what);
}

void Stage::click_in(Window w, int x, int y) {
  const e2e::Box b = desk_.box_of(w);
  desk_.click(b.x + x, b.y + y);
}

void Stage::type_credentials() {
  desk_.key("Tab");
  desk_.type("player1");
  desk_.key("Tab");
  desk_.type("secret");
}

// --- Process --------------------------------------------------------------------------------

Time Process::start(const std::vector<std::string>& argv, const e2e::Home& home, const std::string& log,
                    const std::vector<std::string>& extra) {
  try {
    if (extra.empty()) return e2e::Process::start(argv, home, log);
    std::vector<std::string> own = home.environment();
    own.insert(own.end(), extra.begin(), extra.end());
    return e2e::Process::start(argv, e2e::environment_with(own, {"DBUS_SESSION_BUS_ADDRESS", "GDK_DEBUG"}), log,
                               home.path());
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

// --- /proc ----------------------------------------------------------------------------------

namespace {

long status_field(const std::string& status_path, const std::string& field) {
  std::ifstream in(status_path);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, field.size(), field) == 0) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return 0;
}

std::vector<std::string> numeric_entries(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] >= '0' && e->d_name[0] <= '9') out.emplace_back(e->d_name);
    }
    closedir(dir);
  }
  return out;
}

std::vector<pid_t> descendants_of(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const std::string& name : numeric_entries("/proc")) {
    const std::string stat = e2e::read_file("/proc/" + name + "/stat");
    // The command name is in parentheses and may hold spaces; the parent follows the state.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2) {
      children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(std::atoi(name.c_str())));
    }
  }
  std::vector<pid_t> out, todo{root};
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    for (auto [it, end] = children.equal_range(p); it != end; ++it) {
      out.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return out;
}

}  // namespace

Memory memory_of(pid_t ui) {
  Memory m;
  const std::string status = "/proc/" + std::to_string(ui) + "/status";
  m.ui_peak_kib = status_field(status, "VmHWM:");
  m.ui_rss_kib = status_field(status, "VmRSS:");
  m.ui_anon_kib = status_field(status, "RssAnon:");
  m.ui_shared_kib = status_field(status, "RssShmem:");
  for (pid_t child : descendants_of(ui)) {
    m.engines_rss_kib += status_field("/proc/" + std::to_string(child) + "/status", "VmRSS:");
    ++m.engines;
  }
  return m;
}

Counters counters_of(pid_t pid) {
  Counters c;
  c.pid = pid;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  for (const std::string& task : numeric_entries(tasks)) {
    ThreadCounts& t = c.threads[static_cast<pid_t>(std::atoi(task.c_str()))];
    t.wakeups = status_field(tasks + task + "/status", "voluntary_ctxt_switches:");
    // The first field of schedstat is the time on a CPU in nanoseconds.
    t.cpu_ms = std::strtod(e2e::read_file(tasks + task + "/schedstat").c_str(), nullptr) / 1e6;
  }
  return c;
}

Activity operator-(const Counters& after, const Counters& before) {
  Activity a;
  for (const auto& [tid, now] : after.threads) {
    const auto was = before.threads.find(tid);
    const ThreadCounts then = was == before.threads.end() ? ThreadCounts{} : was->second;
    a.all_thread_wakeups += now.wakeups - then.wakeups;
    a.cpu_ms += now.cpu_ms - then.cpu_ms;
    if (tid == after.pid) a.ui_thread_wakeups = now.wakeups - then.wakeups;
  }
  return a;
}

double cpu_ms_of_tree(pid_t root) {
  static const double ms_per_tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::vector<pid_t> all = descendants_of(root);
  all.push_back(root);
  double ms = 0;
  for (pid_t p : all) {
    const std::string stat = e2e::read_file("/proc/" + std::to_string(p) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After the name: state, then fields 4 to 13, then utime and stime (fields 14 and 15).
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 13 && in >> field; ++i) {
    }
    long long user = 0, system = 0;
    if (in >> user >> system) ms += static_cast<double>(user + system) * ms_per_tick;
  }
  return ms;
}

int frames_drawn(Window w, int ms) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) fail("cannot open the X display");
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(d, &event_base, &error_base)) fail("the X server has no DAMAGE extension");
  const Damage damage = XDamageCreate(d, w, XDamageReportNonEmpty);
  XSync(d, False);
  int frames = 0;
  Time last{};
  const Time deadline = Clock::now() + std::chrono::milliseconds(ms);
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  for (Time now = Clock::now(); now < deadline; now = Clock::now()) {
    if (!XPending(d)) {
      poll(&p, 1, static_cast<int>(std::max<double>(1, ms_between(now, deadline))));
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != event_base + XDamageNotify) continue;
    const Time at = Clock::now();
    // Reported again at the next drawing only.
    XDamageSubtract(d, damage, None, None);
    if (frames == 0 || ms_between(last, at) >= 8) {
      ++frames;
      last = at;
    }
  }
  XDamageDestroy(d, damage);
  XCloseDisplay(d);
  return frames;
}

std::string load_average() {
  std::string text = e2e::read_file("/proc/loadavg");
  std::istringstream in(text);
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// --- the command line ----------------------------------------------------------------------

CommandLine::CommandLine(Common* common)
    : options_{{"--client", &common->client, nullptr, 0, true},
               {"--request-log", &common->request_log, nullptr, 0, true},
               {"--work", &common->work, nullptr, 0, true},
               {"--official-port", nullptr, &common->official_port, 1, true}} {}

void CommandLine::parse(int argc, char** argv, const std::string& usage, int largest) {
  const auto fail_usage = [&] {
    std::fputs(usage.c_str(), stderr);
    std::exit(2);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) fail_usage();
    const char* v = argv[++i];
    const auto o = std::find_if(options_.begin(), options_.end(), [&](const Option& k) { return k.name == name; });
    if (o == options_.end()) fail_usage();
    if (o->text) {
      *o->text = v;
      continue;
    }
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (!*v || *end || n < o->smallest || n > largest) fail_usage();
    *o->number = static_cast<int>(n);
  }
  for (const Option& o : options_) {
    // A required number has a smallest value above 0, so 0 is one never given.
    if (o.required && (o.text ? o.text->empty() : *o.number == 0)) fail_usage();
  }
}

// --- small things ---------------------------------------------------------------------------

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void set_text_property(Display* d, Window w, const char* property, const std::string& value) {
  XChangeProperty(d, w, XInternAtom(d, property, False), XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.c_str()), static_cast<int>(value.size()));
  XSync(d, False);
}

}  // namespace rig
