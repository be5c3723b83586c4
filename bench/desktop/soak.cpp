// Long play: one run of the client through a few hundred hand-offs (the game window opened on
// the game page, closed again), with its UI process's RSS read every few cycles at the same
// point (the launcher back and settled). The goal: no growth beyond 2 MiB after the first 20
// cycles. Run it through bench/desktop/run.sh, which sets the stage.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rig.h"

namespace {

constexpr double kAllowedGrowthMiB = 2.0;
constexpr int kBaselineCycle = 20;

constexpr char kUsage[] =
    "usage: lumdera_soak --client PATH --request-log PATH --work DIR --official-port N\n"
    "                    [--cycles N] [--every N]\n";

struct Options : rig::Common {
  int cycles = 300;
  int every = 20;
  void add_to(rig::CommandLine& line) {
    line.number("--cycles", &cycles, 1);
    line.number("--every", &every, 1);
  }
};

double mib(long kib) { return kib / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();
  const Options o = rig::parse_options<Options>(argc, argv, kUsage, 1000000);
  rig::Stage stage(o.request_log);
  e2e::Desk& desk = stage.desk();
  e2e::Home home(o.work);
  rig::Process client;
  std::printf("load average at the start %s\n", rig::load_average().c_str());

  const rig::Time t0 = client.start({o.client}, home, o.work + "/client-soak.log");
  const rig::Mapped launcher = stage.mapped(client.pid(), t0, "the launcher");
  stage.loaded("login", t0, "after the start");
  e2e::pause_ms(1000);
  const auto not_launcher = [&](const rig::Mapped& m) { return m.client != launcher.client; };
  const auto is_launcher = [&](const rig::Mapped& m) { return m.client == launcher.client; };

  struct Reading {
    int cycle;
    rig::Memory memory;
  };
  std::vector<Reading> readings;
  auto read = [&](int cycle) {
    const rig::Memory m = rig::memory_of(client.pid());
    readings.push_back({cycle, m});
    std::printf("cycle %4d: UI process RSS %6.1f MiB (peak %6.1f MiB; anonymous %5.1f, shared %5.1f); "
                "%d engine processes %6.1f MiB\n",
                cycle, mib(m.ui_rss_kib), mib(m.ui_peak_kib), mib(m.ui_anon_kib), mib(m.ui_shared_kib), m.engines,
                mib(m.engines_rss_kib));
    std::fflush(stdout);
  };
  read(0);

  for (int cycle = 1; cycle <= o.cycles; ++cycle) {
    const std::string which = " in cycle " + std::to_string(cycle);
    stage.click_in(launcher.client, rig::kLauncherPageX, rig::kLauncherPageY);
    // The login form the first time; then the game link of the page the login left behind,
    // which is what a player who closed the game window has in front of them.
    if (cycle == 1) stage.type_credentials();
    else desk.key("Tab");
    const rig::Time click = rig::Clock::now();
    desk.key("Return");
    const rig::Mapped game = stage.mapped(client.pid(), click, "the game window" + which, not_launcher);
    stage.loaded("play", click, which);
    // Long enough for the game page to be painted, which is where a paint buffer comes from.
    e2e::pause_ms(300);
    const rig::Time close = rig::Clock::now();
    desk.request_close(game.client);
    stage.mapped(client.pid(), close, "the launcher back" + which, is_launcher);
    if (!client.running()) rig::fail("the client ended" + which);
    if (cycle % o.every == 0 || cycle == o.cycles) {
      e2e::pause_ms(500);
      read(cycle);
    }
  }

  desk.request_close(launcher.client);
  if (client.wait_exit(15000) != 0) std::printf("the client did not end with status 0 when its launcher closed\n");
  client.stop();

  std::printf("\nload average now %s\n", rig::load_average().c_str());
  const auto base = std::find_if(readings.begin(), readings.end(),
                                 [](const Reading& r) { return r.cycle >= kBaselineCycle; });
  if (base == readings.end() || base + 1 == readings.end()) {
    std::printf("too few cycles for a verdict: it compares the readings after cycle %d with the one at it\n",
                kBaselineCycle);
    return 0;
  }
  long highest = 0;
  int at = 0;
  for (auto r = base + 1; r != readings.end(); ++r) {
    if (r->memory.ui_rss_kib > highest) highest = r->memory.ui_rss_kib, at = r->cycle;
  }
  const double growth = mib(highest - base->memory.ui_rss_kib);
  const double last = mib(readings.back().memory.ui_rss_kib - base->memory.ui_rss_kib);
  std::printf("UI process RSS: %.1f MiB at start, %.1f MiB after cycle %d, highest after that %.1f MiB (cycle %d), "
              "%.1f MiB after cycle %d\n",
              mib(readings.front().memory.ui_rss_kib), mib(base->memory.ui_rss_kib), base->cycle, mib(highest), at,
              mib(readings.back().memory.ui_rss_kib), readings.back().cycle);
  std::printf("growth after cycle %d: %+.1f MiB at most, %+.1f MiB at the end; goal at most %.0f MiB: %s\n",
              base->cycle, growth, last, kAllowedGrowthMiB, growth <= kAllowedGrowthMiB ? "met" : "NOT met");
  return 0;
}
