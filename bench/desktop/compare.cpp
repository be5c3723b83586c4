// The client side by side with surf, Debian's minimal browser on the same engine, on the same
// pages of the demo platform: start-up, memory, the hand-off to the game window against a plain
// navigation, and the cost of sitting idle. Runs alternate between the two programs; the figures
// are medians. Times come from X (a window mapped, seen on our own connection; a page drawn, seen
// on the screen's pixels) and from the demo platform's request log (a page's load report, stamped
// by the server), never from the programs' own output. Run it through bench/desktop/run.sh, which
// sets the stage.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "rig.h"

namespace {

using rig::Clock;
using rig::ms_between;

using rig::kLauncherPageX;
using rig::kLauncherPageY;

constexpr int kSettleMs = 1000;
// The engine draws the page once more about 1.3 s after its load event, with no visible change,
// in the client and in surf alike; "nothing happening" begins after that.
constexpr int kIdleAfterLoadMs = 3000;
constexpr int kAnimatingMs = 5000;

constexpr char kUsage[] =
    "usage: lumdera_compare --client PATH --surf PATH --request-log PATH --work DIR --official-port N\n"
    "                       [--runs N] [--warmup N] [--idle-seconds N] [--shots DIR]\n"
    "                       [--client-env 'NAME=VALUE ...'] [--trace 0|1]\n";

struct Options : rig::Common {
  std::string surf, shots, client_env;
  int runs = 5;
  int trace = 1;
  int warmup = 1;
  int idle_seconds = 10;
  void add_to(rig::CommandLine& line) {
    line.text("--shots", &shots);
    line.text("--surf", &surf, true);
    line.text("--client-env", &client_env);
    line.number("--trace", &trace, 0);
    line.number("--runs", &runs, 1);
    line.number("--warmup", &warmup, 0);
    line.number("--idle-seconds", &idle_seconds, 0);
  }
};

// One program's figures over the measured runs, by name.
using Samples = std::map<std::string, std::vector<double>>;

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The client's own timestamps (LUMDERA_TRACE) from `from` to `to`, on the benchmark's clock:
// where a figure's time went. They are read, never counted among the figures.
void print_trace(const std::string& log, rig::Time from, rig::Time to) {
  std::istringstream in(e2e::read_file(log));
  for (std::string line; std::getline(in, line);) {
    long long us = 0;
    int text = 0;
    if (std::sscanf(line.c_str(), "lumdera-trace %lld %n", &us, &text) != 1 || text == 0) continue;
    const rig::Time at{std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(us))};
    if (at < from || at > to) continue;
    std::printf("    %+7.1f ms  %s\n", ms_between(from, at), line.c_str() + text);
  }
}

class Bench {
 public:
  explicit Bench(Options o) : o_(std::move(o)), stage_(o_.request_log), desk_(stage_.desk()) {}

  void run_client(Samples* out, bool shoot);
  void run_surf(Samples* out, bool shoot);

 private:
  std::string base() const { return "http://127.0.0.1:" + std::to_string(o_.official_port); }
  std::string login_address() const { return base() + "/login/index.php"; }

  void memory(const rig::Process& p, Samples* out, const std::string& when) {
    const rig::Memory m = rig::memory_of(p.pid());
    (*out)["ui peak " + when].push_back(m.ui_peak_kib / 1024.0);
    (*out)["ui+engines " + when].push_back(m.total_rss_kib() / 1024.0);
    std::printf("  %s: UI peak %.1f MiB, UI %.1f MiB + %d engine processes %.1f MiB\n", when.c_str(),
                m.ui_peak_kib / 1024.0, m.ui_rss_kib / 1024.0, m.engines, m.engines_rss_kib / 1024.0);
  }

  void idle(const rig::Process& p, Samples* out, const std::string& when) {
    if (o_.idle_seconds == 0) return;
    const rig::Counters before = rig::counters_of(p.pid());
    e2e::pause_ms(o_.idle_seconds * 1000);
    const rig::Activity a = rig::counters_of(p.pid()) - before;
    (*out)["wakeups " + when].push_back(a.ui_thread_wakeups);
    (*out)["all wakeups " + when].push_back(a.all_thread_wakeups);
    (*out)["cpu " + when].push_back(a.cpu_ms);
    std::printf("  idle %d s %s: %ld wake-ups of the UI thread, %ld of all its threads, %.1f ms CPU\n",
                o_.idle_seconds, when.c_str(), a.ui_thread_wakeups, a.all_thread_wakeups, a.cpu_ms);
  }

  // What a page that animates costs while it is shown: the frames its window is drawn in and the
  // time on a CPU of the program's processes, over the same seconds.
  void animating(const rig::Process& p, Window w, Samples* out) {
    const double before = rig::cpu_ms_of_tree(p.pid());
    const int frames = rig::frames_drawn(w, kAnimatingMs);
    const double cpu = rig::cpu_ms_of_tree(p.pid()) - before;
    (*out)["game frames"].push_back(frames);
    (*out)["game cpu"].push_back(cpu);
    std::printf("  game page shown %d s: %d frames drawn, %.0f ms CPU\n", kAnimatingMs / 1000, frames, cpu);
  }

  void shot(bool shoot, const std::string& name) {
    if (!shoot || o_.shots.empty()) return;
    desk_.grab().save_png(o_.shots + "/" + name + ".png");
  }

  Options o_;
  rig::Stage stage_;
  e2e::Desk& desk_;
  int round_ = 0;
};

void Bench::run_client(Samples* out, bool shoot) {
  e2e::Home home(o_.work);
  rig::Process client;
  const std::string log = o_.work + "/client-" + std::to_string(++round_) + ".log";
  std::vector<std::string> env = words(o_.client_env);
  if (o_.trace) env.push_back("LUMDERA_TRACE=1");
  const rig::Time t0 = client.start({o_.client}, home, log, env);
  const rig::Mapped launcher = stage_.mapped(client.pid(), t0, "the launcher");
  const rig::Time login = stage_.loaded("login", t0, "after the start");
  (*out)["exec->mapped"].push_back(ms_between(t0, launcher.at));
  (*out)["exec->login"].push_back(ms_between(t0, login));
  std::printf("  exec -> launcher mapped %.0f ms, -> login page loaded %.0f ms\n", ms_between(t0, launcher.at),
              ms_between(t0, login));
  e2e::pause_ms(kSettleMs);
  memory(client, out, "login page shown");
  shot(shoot, "client-login");
  e2e::pause_ms(kIdleAfterLoadMs - kSettleMs);
  idle(client, out, "launcher shown");

  // The hand-off as a player makes it: the login form, submitted from the keyboard.
  stage_.click_in(launcher.client, kLauncherPageX, kLauncherPageY);
  stage_.type_credentials();
  shot(shoot, "client-typed");
  const auto not_launcher = [&](const rig::Mapped& m) { return m.client != launcher.client; };
  rig::Time click = Clock::now();
  desk_.key("Return");
  rig::Mapped game = stage_.mapped(client.pid(), click, "the game window", not_launcher);
  // The game window is maximised: drawn is drawn at that size, as the player sees it.
  const auto maximised = [&](const e2e::Box& b) { return b.width == desk_.width(); };
  rig::Time painted = stage_.game_drawn(game.client, game.at, "in the game window", maximised);
  shot(shoot, "client-drawn");
  rig::Time play = stage_.loaded("play", click, "after logging in");
  (*out)["handoff->mapped"].push_back(ms_between(click, game.at));
  (*out)["handoff->loaded"].push_back(ms_between(click, play));
  (*out)["handoff->painted"].push_back(ms_between(click, painted));
  std::printf("  hand-off: click -> game window mapped %.0f ms, -> game page loaded %.0f ms, -> drawn %.0f ms\n",
              ms_between(click, game.at), ms_between(click, play), ms_between(click, painted));
  if (o_.trace) print_trace(log, click, painted);
  e2e::pause_ms(kSettleMs);
  memory(client, out, "game page shown");
  shot(shoot, "client-game");
  animating(client, game.client, out);

  const auto is_launcher = [&](const rig::Mapped& m) { return m.client == launcher.client; };
  rig::Time close = Clock::now();
  desk_.request_close(game.client);
  stage_.mapped(client.pid(), close, "the launcher after the game window", is_launcher);
  e2e::pause_ms(kSettleMs);
  shot(shoot, "client-back");
  idle(client, out, "after one game window");

  // A later hand-off in the same run, from the game link of the page the login left behind.
  stage_.click_in(launcher.client, kLauncherPageX, kLauncherPageY);
  desk_.key("Tab");
  click = Clock::now();
  desk_.key("Return");
  game = stage_.mapped(client.pid(), click, "the second game window", not_launcher);
  painted = stage_.game_drawn(game.client, game.at, "in the second game window", maximised);
  play = stage_.loaded("play", click, "after the game link");
  (*out)["later->mapped"].push_back(ms_between(click, game.at));
  (*out)["later->loaded"].push_back(ms_between(click, play));
  (*out)["later->painted"].push_back(ms_between(click, painted));
  std::printf("  later hand-off: click -> game window mapped %.0f ms, -> game page loaded %.0f ms, -> drawn %.0f ms\n",
              ms_between(click, game.at), ms_between(click, play), ms_between(click, painted));
  e2e::pause_ms(300);
  close = Clock::now();
  desk_.request_close(game.client);
  stage_.mapped(client.pid(), close, "the launcher after the second game window", is_launcher);
  e2e::pause_ms(300);
  desk_.request_close(launcher.client);
  if (client.wait_exit(15000) != 0) std::printf("  the client did not end with status 0 when its launcher closed\n");
  client.stop();
}

void Bench::run_surf(Samples* out, bool shoot) {
  e2e::Home home(o_.work);
  rig::Process surf;
  const std::string log = o_.work + "/surf-" + std::to_string(++round_) + ".log";
  const rig::Time t0 = surf.start({o_.surf, login_address()}, home, log);
  const rig::Mapped window = stage_.mapped(surf.pid(), t0, "surf's window");
  const rig::Time login = stage_.loaded("login", t0, "in surf");
  (*out)["exec->mapped"].push_back(ms_between(t0, window.at));
  (*out)["exec->login"].push_back(ms_between(t0, login));
  std::printf("  exec -> window mapped %.0f ms, -> login page loaded %.0f ms\n", ms_between(t0, window.at),
              ms_between(t0, login));
  e2e::pause_ms(kSettleMs);
  memory(surf, out, "login page shown");
  shot(shoot, "surf-login");
  e2e::pause_ms(kIdleAfterLoadMs - kSettleMs);
  idle(surf, out, "launcher shown");

  // The same login; here the page's jump to the game address is a plain navigation.
  stage_.click_in(window.client, 40, 60);
  stage_.type_credentials();
  shot(shoot, "surf-typed");
  rig::Time click = Clock::now();
  desk_.key("Return");
  const rig::Time painted = stage_.game_drawn(window.client, click, "in surf");
  shot(shoot, "surf-drawn");
  rig::Time play = stage_.loaded("play", click, "after logging in in surf");
  (*out)["handoff->loaded"].push_back(ms_between(click, play));
  (*out)["handoff->painted"].push_back(ms_between(click, painted));
  std::printf("  click -> game page loaded (plain navigation) %.0f ms, -> drawn %.0f ms\n", ms_between(click, play),
              ms_between(click, painted));
  e2e::pause_ms(kSettleMs);
  memory(surf, out, "game page shown");
  shot(shoot, "surf-game");
  animating(surf, window.client, out);

  // The game page once more, asked for the way surf's own address prompt asks.
  const rig::Time go = Clock::now();
  rig::set_text_property(desk_.display(), window.client, "_SURF_GO",
                         base() + "/game/play.php?server=2&game=lmdr&token=plain-navigation");
  play = stage_.loaded("play", go, "after surf was given the game address");
  (*out)["later->loaded"].push_back(ms_between(go, play));
  std::printf("  address given -> game page loaded (plain navigation) %.0f ms\n", ms_between(go, play));
  e2e::pause_ms(300);
  surf.stop();
}

struct Row {
  const char* label;
  const char* key;
  const char* unit;
  enum Goal { kNone, kRatioAtMost, kClientAtMost } goal = kNone;
  double limit = 0;
  const char* surf_label = nullptr;  // what surf's figure is, when not the same thing
};

std::string cell(const Samples& s, const std::string& key, const char* unit) {
  const auto it = s.find(key);
  if (it == s.end() || it->second.empty()) return "-";
  const auto [low, high] = std::minmax_element(it->second.begin(), it->second.end());
  char text[96];
  const bool whole = std::strcmp(unit, "MiB") != 0;
  const std::string space_unit = *unit ? std::string(" ") + unit : "";
  std::snprintf(text, sizeof text, whole ? "%.0f%s (%.0f-%.0f)" : "%.1f%s (%.1f-%.1f)", rig::median(it->second),
                space_unit.c_str(), *low, *high);
  return text;
}

void report(const Options& o, const Samples& client, const Samples& surf) {
  const std::string idle = "idle " + std::to_string(o.idle_seconds) + " s";
  const std::string shown = idle + ", launcher shown: ";
  const std::string after = idle + " after one game window: ";
  const std::vector<std::pair<std::string, Row>> rows = {
      {"", {"exec -> launcher mapped (surf: its window)", "exec->mapped", "ms", Row::kRatioAtMost, 0.9}},
      {"", {"exec -> login page loaded", "exec->login", "ms", Row::kRatioAtMost, 0.9}},
      {"", {"UI process peak RSS, login page shown", "ui peak login page shown", "MiB", Row::kRatioAtMost, 1.0}},
      {"", {"UI + engine processes RSS, login page shown", "ui+engines login page shown", "MiB", Row::kRatioAtMost, 1.0}},
      {"", {"UI process peak RSS, game page shown", "ui peak game page shown", "MiB"}},
      {"", {"UI + engine processes RSS, game page shown", "ui+engines game page shown", "MiB", Row::kRatioAtMost, 1.05}},
      {"", {"hand-off: click -> game window mapped", "handoff->mapped", "ms", Row::kClientAtMost, 80}},
      {"", {"hand-off: click -> game page loaded", "handoff->loaded", "ms", Row::kRatioAtMost, 1.2,
            "surf: the same click, a plain navigation"}},
      {"", {"hand-off: click -> game page drawn in the game window", "handoff->painted", "ms", Row::kRatioAtMost, 1.5,
            "surf: the same click, a plain navigation, drawn in its window"}},
      {"", {"game page shown 5 s: frames drawn in its window", "game frames", ""}},
      {"", {"game page shown 5 s: UI + engine processes CPU time", "game cpu", "ms"}},
      {"", {"later hand-off: click -> game window mapped", "later->mapped", "ms"}},
      {"", {"later hand-off: click -> game page loaded", "later->loaded", "ms", Row::kNone, 0,
            "surf: address given, a plain navigation"}},
      {"", {"later hand-off: click -> game page drawn in the game window", "later->painted", "ms"}},
      {shown, {"UI thread wake-ups", "wakeups launcher shown", "", Row::kClientAtMost, 1}},
      {shown, {"wake-ups of all its threads", "all wakeups launcher shown", ""}},
      {shown, {"UI process CPU time", "cpu launcher shown", "ms"}},
      {after, {"UI thread wake-ups", "wakeups after one game window", "", Row::kClientAtMost, 1}},
      {after, {"wake-ups of all its threads", "all wakeups after one game window", ""}},
      {after, {"UI process CPU time", "cpu after one game window", "ms"}},
  };
  std::printf("\nmedians of %d runs (lowest-highest in brackets); load average now %s\n\n", o.runs,
              rig::load_average().c_str());
  std::printf("%-62s %-24s %-24s %-7s %s\n", "figure", "client", "surf", "ratio", "goal");
  for (const auto& [prefix, r] : rows) {
    const std::string label = prefix + r.label;
    const auto c = client.find(r.key), s = surf.find(r.key);
    const bool has_c = c != client.end() && !c->second.empty(), has_s = s != surf.end() && !s->second.empty();
    if (!has_c && !has_s) continue;
    const double mc = has_c ? rig::median(c->second) : 0, ms = has_s ? rig::median(s->second) : 0;
    char ratio[16] = "-";
    if (has_c && has_s && ms > 0) std::snprintf(ratio, sizeof ratio, "%.2f", mc / ms);
    std::string goal;
    char text[64];
    if (r.goal == Row::kRatioAtMost && has_c && has_s && ms > 0) {
      std::snprintf(text, sizeof text, "<= %gx surf: %s", r.limit, mc <= r.limit * ms ? "met" : "NOT met");
      goal = text;
    } else if (r.goal == Row::kClientAtMost && has_c) {
      std::snprintf(text, sizeof text, "<= %.0f%s%s: %s", r.limit, *r.unit ? " " : "", r.unit,
                    mc <= r.limit ? "met" : "NOT met");
      goal = text;
    }
    std::printf("%-62s %-24s %-24s %-7s %s\n", label.c_str(), cell(client, r.key, r.unit).c_str(),
                cell(surf, r.key, r.unit).c_str(), ratio, goal.c_str());
    if (r.surf_label && has_s) std::printf("%-62s   (%s)\n", "", r.surf_label);
  }
}

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();
  const Options o = rig::parse_options<Options>(argc, argv, kUsage, 100000);
  Bench bench(o);
  Samples client, surf, discarded;
  std::printf("load average at the start %s\n", rig::load_average().c_str());
  for (int i = 0; i < o.warmup + o.runs; ++i) {
    const bool warm = i < o.warmup;
    // Alternating which program goes first spreads a drift in the machine's load over both.
    const bool client_first = i % 2 == 0;
    for (int k = 0; k < 2; ++k) {
      const bool is_client = (k == 0) == client_first;
      std::printf("%s %d, %s\n", warm ? "warm-up" : "run", warm ? i + 1 : i - o.warmup + 1,
                  is_client ? "client" : "surf");
      std::fflush(stdout);
      Samples* out = warm ? &discarded : is_client ? &client : &surf;
      if (is_client) bench.run_client(out, warm && i == 0);
      else bench.run_surf(out, warm && i == 0);
      std::fflush(stdout);
    }
  }
  report(o, client, surf);
  return 0;
}
