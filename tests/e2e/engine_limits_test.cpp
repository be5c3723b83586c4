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

// The engine's processes of that name (the kernel keeps 15 characters) started by the client.
std::set<pid_t> children_named(pid_t client, const std::string& name) {
  std::set<pid_t> out;
  std::istringstream list(read_file("/proc/" + std::to_string(client) + "/task/" + std::to_string(client) + "/children"));
  for (pid_t pid = 0; list >> pid;) {
    std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) out.insert(pid);
  }
  return out;
}

// What the machine has free for new work (MemAvailable), in bytes.
std::uint64_t machine_available() {
  std::istringstream in(read_file("/proc/meminfo"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("MemAvailable:", 0) == 0) return std::stoull(line.substr(13)) * 1024;
  }
  return 0;
}

// The distinct ids the page of that name reported itself with (each load has a new one).
std::set<std::string> page_ids(const std::string& page) {
  std::set<std::string> ids;
  std::istringstream in(read_file(required("E2E_REQUEST_LOG")));
  const std::string key = "/report?page=" + page + "&id=";
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(key);
    if (at != std::string::npos) ids.insert(line.substr(at + key.size(), line.find('&', at + key.size()) - at - key.size()));
  }
  return ids;
}

// Frames of another site store into IndexedDB without end: the engine keeps such storage in
// its network process's memory, under no quota. The network process is ended at its limit, the
// pages' engine with it, and both pages are loaded again. The frames stop by themselves at 3 GB
// in all, and the test ends the client should any engine process pass 3.5 GB.
class LumderaStorageFrames : public Lumdera, public ::testing::WithParamInterface<int> {};

TEST_P(LumderaStorageFrames, TheNetworkProcessIsEndedAtItsLimitAndBothPagesComeBack) {
  const int frames = GetParam();
  ASSERT_TRUE(hostile("store_frames", "game", "--other-site --frames " + std::to_string(frames)));
  const std::set<std::string> logins_before = page_ids("login"), games_before = page_ids("game");
  const std::uint64_t available_at_start = machine_available();
  ASSERT_NE(start(), 0u);
  ASSERT_NE(game_window(), 0u) << "the login page did not go on to the game";
  ASSERT_TRUE(wait_until([&] { return requests("GET /report?page=store") > 0; }, kPageTimeoutMs)) << "nothing stored";
  const std::set<pid_t> first_network = children_named(client_.pid(), "WebKitNetworkPr");
  ASSERT_EQ(first_network.size(), 1u);
  std::uint64_t most = 0, engine_most = 0, least_available = available_at_start;
  bool runaway = false;
  const bool ended = wait_until(
      [&] {
        std::uint64_t together = 0;
        for (const char* name : {"WebKitNetworkPr", "WebKitWebProces"}) {
          for (pid_t pid : children_named(client_.pid(), name)) {
            const std::uint64_t rss = resident_bytes(pid);
            together += rss;
            if (std::string(name) == "WebKitNetworkPr") most = std::max(most, rss);
            if (rss > 3584 * limits::kMiB) runaway = true;
          }
        }
        engine_most = std::max(engine_most, together);
        least_available = std::min(least_available, machine_available());
        if (runaway) kill(client_.pid(), SIGKILL);
        return runaway || resident_bytes(*first_network.begin()) == 0;
      },
      120000, 10);
  std::printf("%d frame(s): the network process grew to %llu MB, the engine's processes together to %llu MB; "
              "the machine had %llu MB free at the least\n",
              frames, static_cast<unsigned long long>(in_mb(most)), static_cast<unsigned long long>(in_mb(engine_most)),
              static_cast<unsigned long long>(in_mb(least_available)));
  ASSERT_FALSE(runaway) << "an engine process passed 3.5 GB; the client was ended";
  EXPECT_TRUE(ended) << "the network process grew to " << in_mb(most) << " MB and lives on";
  EXPECT_LT(most, limits::kNetworkProcessBytes + limits::kOvershootBytes);
  EXPECT_GT(least_available, 2048 * limits::kMiB);
  // Both pages are loaded again.
  EXPECT_TRUE(wait_until([&] { return page_ids("login").size() >= logins_before.size() + 2; }, kPageTimeoutMs))
      << "the login page did not come back";
  EXPECT_TRUE(wait_until([&] { return page_ids("game").size() >= games_before.size() + 2; }, kPageTimeoutMs))
      << "the game page did not come back";
  EXPECT_TRUE(client_.running());
}

INSTANTIATE_TEST_SUITE_P(Frames, LumderaStorageFrames, ::testing::Values(1, 7),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace e2e
