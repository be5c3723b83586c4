#include "platform/gtk/engine_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/gtk/engine_limits.h"

namespace tk::gtk {

std::uint64_t EngineMemoryWatch::limit_of(EngineProcess kind) {
  return kind == EngineProcess::kNetwork ? limits::kNetworkProcessBytes : limits::kWebProcessBytes;
}

std::uint64_t EngineMemoryWatch::expected_growth_of(EngineProcess kind) {
  return kind == EngineProcess::kNetwork ? kExpectedNetworkGrowthPerSecond : kExpectedPageGrowthPerSecond;
}

EngineMemoryWatch::Verdict EngineMemoryWatch::judge(const std::vector<EngineSample>& samples, std::int64_t now_us) {
  Verdict v;
  bool network_ended = false;
  std::map<pid_t, Last> seen;
  double next_ms = kLongestWaitMs;
  for (const EngineSample& s : samples) {
    const std::uint64_t limit = limit_of(s.kind);
    seen[s.pid] = Last{s.resident, now_us};
    if (s.resident >= limit) {
      v.end.push_back(s.pid);
      network_ended = network_ended || s.kind == EngineProcess::kNetwork;
      continue;
    }
    double growth = 0;  // bytes a second since the last look
    if (auto last = last_.find(s.pid); last != last_.end() && now_us > last->second.at_us && s.resident > last->second.resident) {
      growth = static_cast<double>(s.resident - last->second.resident) * 1e6 / static_cast<double>(now_us - last->second.at_us);
    }
    // Twice the growth seen, so that one that speeds up is still seen in time.
    const double rate = std::max(static_cast<double>(expected_growth_of(s.kind)), 2 * growth);
    next_ms = std::min(next_ms, static_cast<double>(limit - s.resident) * 1000.0 / rate);
  }
  if (network_ended) {
    for (const EngineSample& s : samples) {
      if (s.kind == EngineProcess::kWeb && std::find(v.end.begin(), v.end.end(), s.pid) == v.end.end()) v.end.push_back(s.pid);
    }
  }
  last_ = std::move(seen);
  v.next_ms = static_cast<unsigned>(std::clamp(next_ms, static_cast<double>(kShortestWaitMs), static_cast<double>(kLongestWaitMs)));
  return v;
}

namespace {

// The whole of a small file of /proc, in one read.
std::string read_small(const std::string& path) {
  char buffer[4096];
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::vector<EngineSample> sample_engine_processes() {
  std::vector<EngineSample> out;
  // Children are listed by the thread that started them: the engine starts its processes from
  // the main thread, and reading the lists of all forty-odd threads at every look cost a
  // millisecond of CPU a second.
  const std::string main_thread = std::to_string(getpid());
  std::istringstream list(read_small("/proc/self/task/" + main_thread + "/children"));
  std::vector<pid_t> children;
  for (pid_t pid = 0; list >> pid;) children.push_back(pid);
  static const long page = sysconf(_SC_PAGESIZE);
  for (pid_t pid : children) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string name = read_small(dir + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    // The kernel keeps 15 characters of a name.
    EngineProcess kind;
    if (name == "WebKitWebProces") kind = EngineProcess::kWeb;
    else if (name == "WebKitNetworkPr") kind = EngineProcess::kNetwork;
    else continue;
    std::istringstream statm(read_small(dir + "/statm"));
    std::uint64_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) continue;
    out.push_back(EngineSample{pid, kind, resident * static_cast<std::uint64_t>(page)});
  }
  return out;
}

EngineWatch::EngineWatch() { source_ = g_timeout_add(EngineMemoryWatch::kLongestWaitMs, on_look, this); }

EngineWatch::~EngineWatch() {
  if (source_) g_source_remove(source_);
}

gboolean EngineWatch::on_look(gpointer self) {
  auto* w = static_cast<EngineWatch*>(self);
  const EngineMemoryWatch::Verdict v = w->judge_.judge(sample_engine_processes(), g_get_monotonic_time());
  // The engine tells each view of its process's end as it does of a crash.
  for (pid_t pid : v.end) kill(pid, SIGKILL);
  w->source_ = g_timeout_add(v.next_ms, on_look, w);
  return G_SOURCE_REMOVE;
}

}  // namespace tk::gtk
