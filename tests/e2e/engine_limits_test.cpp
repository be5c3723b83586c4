// The gtk client end to end against pages that would take the machine's memory: each of the
// engine's processes is ended at its limit, whatever the machine's speed, and the pages and the
// client come back.
// GoogleTest before Xlib (through lumdera.h), whose macros (None, Bool) would clash with its names.
#include "lumdera.h"
#include "platform/gtk/engine_limits.h"

namespace e2e {
namespace {

namespace limits = tk::gtk::limits;

// The resident memory of a process in bytes, 0 once it is gone.
std::uint64_t resident_bytes(pid_t pid) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::uint64_t in_mb(std::uint64_t bytes) { return bytes / limits::kMiB; }

// The page allocates on its own thread, or on two at once, 1.6 GB a second at a rate of its own,
// so that what it allocates while the watch looks away does not grow with the machine's cores.
class LumderaAllocating : public Lumdera, public ::testing::WithParamInterface<const char*> {};

TEST_P(LumderaAllocating, APageThatAllocatesWithoutEndEndsItsOwnEngineAndIsLoadedAgain) {
  ASSERT_TRUE(hostile(GetParam()));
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
  std::printf("%s: the page's engine grew to %llu MB\n", GetParam(), static_cast<unsigned long long>(in_mb(most)));
  EXPECT_TRUE(ended) << "the engine grew to " << in_mb(most) << " MB and lives on";
  EXPECT_LT(most, limits::kWebProcessBytes + limits::kOvershootBytes) << "the engine grew to " << in_mb(most) << " MB";
  EXPECT_TRUE(wait_until([&] { return requests("GET /report?page=memory") > loads + 1; }, kPageTimeoutMs))
      << "the page was not loaded again after its engine's end";
  EXPECT_TRUE(client_.running());
}

INSTANTIATE_TEST_SUITE_P(Pages, LumderaAllocating, ::testing::Values("memory", "memory_workers"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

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

// The colour of the client's own page that says a page was lost.
constexpr std::uint32_t kPageLostColour = 0x20242B;

// A leaking game page ends its engine, shared with the login page, again and again: once the
// browser gives up showing it, the game window shows the client's page that says so, from which
// the player can try again; closing the game window shows the login page afresh, and a login
// hands off again.
TEST_F(Lumdera, ALeakingGamePageIsLeftForTheClientsPageAndTheLoginPageComesBackAfresh) {
  ASSERT_TRUE(hostile("to_game_once", "leak"));
  const std::size_t log_from = read_file(required("E2E_REQUEST_LOG")).size();
  auto leaking_loads = [&] { return requests("GET /game/play.php?server=1&game=lmdr&token=leak"); };
  const int leaking_before = leaking_loads();
  ASSERT_NE(start(), 0u);
  const Window game = game_window();
  ASSERT_NE(game, 0u);
  auto page_lost_shown = [&] {
    const Box c = desk_.box_of(game);
    const Shot s = desk_.grab();
    const int x = c.x + 20, y = c.y + 20;
    return x >= 0 && y >= 0 && x < s.width && y < s.height && s.at(x, y) == kPageLostColour;
  };
  // Loaded, then three times again, and left: the client's page in the game window.
  ASSERT_TRUE(wait_until(page_lost_shown, 90000)) << "the game window never said the page was lost";
  shot("game-page-lost");
  const int leaking = leaking_loads();
  EXPECT_EQ(leaking - leaking_before, 4) << "loaded again other than three times";
  pause_ms(3000);
  EXPECT_EQ(leaking_loads(), leaking) << "loaded again after the client's page";
  EXPECT_TRUE(page_lost_shown());

  // The button tries again: the page is loaded once more (and ends its engine again). It is the
  // first light thing below the middle of the page.
  const Box c = desk_.box_of(game);
  const Shot lost = desk_.grab();
  int button_y = -1;
  for (int y = centre_y(c); y < c.y + c.height && y < lost.height && button_y < 0; ++y) {
    const std::uint32_t p = lost.at(centre_x(c), y);
    if ((p >> 16 & 0xFF) > 0xD0 && (p >> 8 & 0xFF) > 0xD0 && (p & 0xFF) > 0xD0) button_y = y;
  }
  ASSERT_GE(button_y, 0) << "no button on the client's page";
  desk_.click(centre_x(c), button_y + 6);
  EXPECT_TRUE(wait_until([&] { return leaking_loads() > leaking; }, 10000)) << "trying again loaded nothing";

  // Closed, the launcher comes back with its login page loaded afresh, and a login hands off.
  const std::size_t logins = page_ids("login").size();
  desk_.request_close(game);
  ASSERT_TRUE(wait_until([&] { return other_windows().empty(); }, 10000)) << "the game window stayed";
  ASSERT_TRUE(wait_until([&] { return desk_.viewable(launcher_); }, 10000)) << "the launcher did not come back";
  EXPECT_TRUE(wait_until([&] { return page_ids("login").size() > logins; }, kPageTimeoutMs))
      << "the login page was not loaded afresh";
  pause_ms(1500);
  shot("login-page-afresh");
  const int calm = requests("GET /game/play.php?server=1&game=lmdr&token=calm");
  click_launcher(kPageBlankX, kPageBlankY);
  const Window again = game_window();
  EXPECT_NE(again, 0u) << "the login did not hand off";
  EXPECT_TRUE(wait_until([&] { return requests("GET /game/play.php?server=1&game=lmdr&token=calm") > calm; }, kPageTimeoutMs));
  // None of it was a navigation of the program's: nothing but the pages' own requests.
  std::istringstream log(read_file(required("E2E_REQUEST_LOG")).substr(log_from));
  for (std::string line; std::getline(log, line);) {
    EXPECT_TRUE(line.find(" /game/play.php?") != std::string::npos || line.find(" /login/index.php") != std::string::npos ||
                line.find(" /report?") != std::string::npos || line.find(" /favicon.ico") != std::string::npos)
        << line;
  }
  EXPECT_TRUE(client_.running());
}

}  // namespace
}  // namespace e2e
