// The watch over the engine's processes: which it ends, and how soon it looks again.
#include "platform/gtk/engine_watch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gtk/engine_limits.h"

namespace tk::gtk {
namespace {

using limits::kMiB;
constexpr std::uint64_t kWebLimit = limits::kWebProcessBytes;
constexpr std::uint64_t kNetworkLimit = limits::kNetworkProcessBytes;
constexpr std::int64_t kSecond = 1000000;

EngineSample web(pid_t pid, std::uint64_t bytes) { return EngineSample{pid, EngineProcess::kWeb, bytes}; }
EngineSample network(pid_t pid, std::uint64_t bytes) { return EngineSample{pid, EngineProcess::kNetwork, bytes}; }

TEST(EngineMemoryWatch, EndsWhatIsPastItsLimitAndAPageProcessWithTheNetworkOne) {
  struct Case {
    const char* what;
    std::vector<EngineSample> samples;
    std::vector<pid_t> ended;
  };
  const Case cases[] = {
      {"all below", {web(10, kWebLimit - 1), network(11, kNetworkLimit - 1)}, {}},
      {"a page's process at its limit", {web(10, kWebLimit), web(12, 200 * kMiB), network(11, 60 * kMiB)}, {10}},
      // The network process's limit is its own, below a page's.
      {"the network process past its own", {web(10, 300 * kMiB), web(12, 200 * kMiB), network(11, kNetworkLimit)}, {10, 11, 12}},
      {"both", {web(10, kWebLimit + kMiB), network(11, kNetworkLimit + kMiB)}, {10, 11}},
  };
  for (const Case& c : cases) {
    EngineMemoryWatch watch;
    std::vector<pid_t> ended = watch.judge(c.samples, kSecond).end;
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, c.ended) << c.what;
  }
}

TEST(EngineMemoryWatch, LooksAgainSoonerTheCloserAndFasterAProcessGrows) {
  EngineMemoryWatch watch;
  // Small and still: as long as the expected growth of the nearest to its limit would take.
  const auto idle = [](std::uint64_t limit, std::uint64_t used, EngineProcess kind) {
    return static_cast<unsigned>((limit - used) * 1000 / EngineMemoryWatch::expected_growth_of(kind));
  };
  const unsigned idle_ms = std::min(idle(kWebLimit, 100 * kMiB, EngineProcess::kWeb),
                                    idle(kNetworkLimit, 40 * kMiB, EngineProcess::kNetwork));
  EXPECT_GE(idle_ms, 400u) << "an idle client would hardly sleep";
  EXPECT_EQ(watch.judge({web(10, 100 * kMiB), network(11, 40 * kMiB)}, 0).next_ms, idle_ms);
  EXPECT_EQ(watch.judge({web(10, 100 * kMiB), network(11, 40 * kMiB)}, kSecond).next_ms, idle_ms);
  // A gigabyte below the limit: no later than the expected growth would take to cover it.
  const unsigned near = watch.judge({web(10, kWebLimit - 1024 * kMiB), network(11, 40 * kMiB)}, 2 * kSecond).next_ms;
  EXPECT_LE(near, idle(kWebLimit, kWebLimit - 1024 * kMiB, EngineProcess::kWeb));
  // Grown faster than expected: the wait follows twice the growth seen, down to the shortest.
  EngineMemoryWatch fast;
  fast.judge({web(10, 100 * kMiB)}, 0);
  const unsigned after_fast = fast.judge({web(10, 900 * kMiB)}, kSecond / 10).next_ms;
  // 800 MB in 0.1 s is 8 GB/s, twice that is 16 GB/s; 1.1 GB left takes it about 70 ms.
  EXPECT_LT(after_fast, idle(kWebLimit, 900 * kMiB, EngineProcess::kWeb) / 2);
  EXPECT_GE(after_fast, EngineMemoryWatch::kShortestWaitMs);
  EXPECT_EQ(fast.judge({web(10, kWebLimit - kMiB)}, kSecond / 5).next_ms, EngineMemoryWatch::kShortestWaitMs);
  // A process that went is forgotten: a new one under a reused id starts afresh.
  EngineMemoryWatch reused;
  reused.judge({web(10, 1500 * kMiB)}, 0);
  reused.judge({}, kSecond);
  EXPECT_EQ(reused.judge({web(10, 100 * kMiB)}, 2 * kSecond).next_ms, idle(kWebLimit, 100 * kMiB, EngineProcess::kWeb));
}

}  // namespace
}  // namespace tk::gtk
