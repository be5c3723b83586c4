// The gtk client end to end against pages that would take the machine's memory: each of the
// engine's processes is ended at its limit, whatever the machine's speed, and the pages and the
// client come back.
// GoogleTest before Xlib (through lumdera.h), whose macros (None, Bool) would clash with its names.
#include "lumdera.h"
#include "platform/gtk/engine_limits.h"

namespace e2e {
namespace {

namespace limits = gtkbe::limits;

// The resident memory of a process in bytes, 0 once it is gone.
std::uint64_t resident_bytes(pid_t pid) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::uint64_t in_mb(std::uint64_t bytes) { return bytes / limits::kMiB; }

TEST_F(Lumdera, APageThatAllocatesWithoutEndEndsItsOwnEngineAndIsLoadedAgain) {
  ASSERT_TRUE(hostile("memory"));
  const int loads = requests("GET /report?page=memory");
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return requests("GET /report?page=memory") > loads; }, kPageTimeoutMs));
  const std::set<pid_t> engines = engine_processes(client_.pid());
  ASSERT_FALSE(engines.empty());
  std::uint64_t most = 0;
  const bool ended = wait_until(
      [&] {
        bool all_gone = true;
        for (pid_t pid : engines) {
          const std::uint64_t rss = resident_bytes(pid);
          most = std::max(most, rss);
          all_gone = all_gone && rss == 0;
        }
        return all_gone;
      },
      60000, 10);
  std::printf("the page's engine grew to %llu MB\n", static_cast<unsigned long long>(in_mb(most)));
  EXPECT_TRUE(ended) << "the engine grew to " << in_mb(most) << " MB and lives on";
  EXPECT_LT(most, limits::kWebProcessBytes + limits::kOvershootBytes) << "the engine grew to " << in_mb(most) << " MB";
  EXPECT_TRUE(wait_until([&] { return requests("GET /report?page=memory") > loads + 1; }, kPageTimeoutMs))
      << "the page was not loaded again after its engine's end";
  EXPECT_TRUE(client_.running());
}

}  // namespace
}  // namespace e2e
