// The watch over the engine's processes' memory, kept by the UI process.
//
// The engine's own memory-pressure handling looks at a web process's use at a fixed interval
// from inside that process and ends it slowly, so a page that allocates fast gets 0.5 to 2.6 GB
// past the limit first, more the faster the machine, even looking every 0.1 s; and it has no
// bound at all for the network process. The
// watch reads each engine process's resident size from /proc and ends (SIGKILL) one that is past
// its limit. It looks again sooner the closer a process is to its limit and the faster it grew
// since the last look, so that a process that grows no faster than it did, or than the fastest
// growth expected of its kind, is seen before it gets kOvershootBytes past the limit; far below
// the limits and still, it looks about twice a second, about 0.5 ms of CPU a second in all
// (bench/README.md).
//
// A kernel bound would cost nothing while idle, but the engine cannot live under one: each of
// its processes reserves tens of gigabytes of writable address space at its start (the script
// engine's cages), which RLIMIT_DATA and RLIMIT_AS count, and a cgroup of its own is not
// something a desktop program can count on having.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tk::gtk {

enum class EngineProcess { kWeb, kNetwork };

struct EngineSample {
  pid_t pid = 0;
  EngineProcess kind = EngineProcess::kWeb;
  std::uint64_t resident = 0;  // bytes
};

class EngineMemoryWatch {
 public:
  // The fastest a process is expected to grow until it has shown it grows faster: what a page's
  // script fills on a fast machine, and what the network process is sent to store.
  static constexpr std::uint64_t kExpectedPageGrowthPerSecond = 4096ull * 1024 * 1024;
  static constexpr std::uint64_t kExpectedNetworkGrowthPerSecond = 1024ull * 1024 * 1024;
  static constexpr unsigned kShortestWaitMs = 10;
  static constexpr unsigned kLongestWaitMs = 1000;

  struct Verdict {
    std::vector<pid_t> end;   // the processes to end now
    unsigned next_ms = kLongestWaitMs;  // when to look again
  };

  static std::uint64_t limit_of(EngineProcess kind);
  static std::uint64_t expected_growth_of(EngineProcess kind);

  // Judges one look at every engine process, made at `now_us` (a monotonic clock). A network
  // process past its limit takes the web processes with it: the pages whose storage grew it
  // cannot be told apart, and ended they are shown again by the browser's rules for an engine's
  // end, which a page left without its network process would not be.
  Verdict judge(const std::vector<EngineSample>& samples, std::int64_t now_us);

 private:
  struct Last {
    std::uint64_t resident = 0;
    std::int64_t at_us = 0;
  };
  std::map<pid_t, Last> last_;
};

// The engine's processes among the children of this process, with their resident sizes.
std::vector<EngineSample> sample_engine_processes();

// The watch on the main loop, from its making until it goes.
class EngineWatch {
 public:
  EngineWatch();
  ~EngineWatch();
  EngineWatch(const EngineWatch&) = delete;
  EngineWatch& operator=(const EngineWatch&) = delete;

 private:
  static gboolean on_look(gpointer self);

  EngineMemoryWatch judge_;
  guint source_ = 0;
};

}  // namespace tk::gtk
