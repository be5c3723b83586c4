// The client side by side with surf on game pages of our own (bench/desktop/games): a 2D canvas
// scene of many moving sprites, a WebGL one, a DOM/CSS puzzle. For each, in the client's
// maximised game window and in surf's maximised window: the frames a second the page counts
// (requestAnimationFrame), the time on a CPU of the program's processes and of the X server over
// the same seconds, and how long a key pressed through XTest takes to reach the page's keydown
// handler. The page reports through the demo platform's request log (games/report.js); its
// handler's moment is on the wall clock, which the key press is stamped on too. Runs alternate
// between the two programs. Run it through bench/desktop/run.sh compare, which sets the stage.
#include <X11/extensions/XTest.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rig.h"

namespace {

using rig::Clock;
using rig::ms_between;

constexpr char kUsage[] =
    "usage: lumdera_games --client PATH --surf PATH --request-log PATH --work DIR --official-port N\n"
    "                     --play-redirect FILE [--xserver-pid N] [--runs N] [--seconds N] [--presses N]\n"
    "                     [--pages 'canvas-1000 ... dom'] [--client-env 'NAME=VALUE ...']\n"
    "                     [--programs 'client surf']\n";

constexpr char kDefaultPages[] = "canvas-1000 canvas-5000 webgl-1000 webgl-5000 webgl-20000 dom";
// What the page does at its start (shaders, pictures, the first frames) is no part of playing.
constexpr int kSettleMs = 2000;
constexpr int kKeyTimeoutMs = 5000;

struct Options : rig::Common {
  std::string surf, play_redirect, pages = kDefaultPages, client_env, programs = "client surf";
  int xserver_pid = 0;
  int runs = 3;
  int seconds = 10;
  int presses = 20;
  void add_to(rig::CommandLine& line) {
    line.text("--surf", &surf, true);
    line.text("--play-redirect", &play_redirect, true);
    line.text("--pages", &pages);
    line.text("--client-env", &client_env);
    line.text("--programs", &programs);
    line.number("--xserver-pid", &xserver_pid, 0);
    line.number("--runs", &runs, 1);
    line.number("--seconds", &seconds, 1);
    line.number("--presses", &presses, 1);
  }
};

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// "webgl-5000" is /bench/webgl.html?n=5000, "dom" /bench/dom.html; the page reports under the
// same name.
std::string address_of(const std::string& page) {
  const std::size_t dash = page.find('-');
  if (dash == std::string::npos) return "/bench/" + page + ".html";
  return "/bench/" + page.substr(0, dash) + ".html?n=" + page.substr(dash + 1);
}

long long wall_us() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// A value of a report's query, "name=value".
std::optional<long long> field(const std::string& target, const std::string& name) {
  const std::string key = name + "=";
  for (std::size_t at = target.find('?'); at != std::string::npos; at = target.find('&', at + 1)) {
    if (target.compare(at + 1, key.size(), key) == 0) return std::atoll(target.c_str() + at + 1 + key.size());
  }
  return std::nullopt;
}

// A value the page always sends; a report without it is no page of ours.
long long number(const std::string& target, const std::string& name) {
  const auto v = field(target, name);
  if (!v) rig::fail("a report without " + name + ": " + target);
  return *v;
}

// One program's figures on one page, over the measured runs; key times pooled over all presses.
struct Figures {
  std::vector<double> fps, cpu_s, ui_cpu_s, x_cpu_s, key_ms, stamp_ms;
  int no_webgl = 0;
};
using Results = std::map<std::string, Figures>;

class Bench {
 public:
  explicit Bench(Options o) : o_(std::move(o)), stage_(o_.request_log), desk_(stage_.desk()), log_(o_.request_log) {}

  void run_client(Results* out);
  void run_surf(Results* out);

 private:
  std::string base() const { return "http://127.0.0.1:" + std::to_string(o_.official_port); }
  void choose(const std::string& page) {
    std::ofstream(o_.play_redirect, std::ios::trunc) << address_of(page) << "\n";
  }
  rig::RequestLog::Entry report(const std::string& page, const std::string& what, rig::Time since, int timeout_ms) {
    const auto e = log_.wait("official", "/bench/report?page=" + page + "&event=" + what, since, timeout_ms);
    if (!e) rig::fail("no '" + what + "' report of the " + page + " page");
    return *e;
  }
  void play(const std::string& page, pid_t pid, Window w, rig::Time since, Figures* out);
  void press(KeyCode code, bool down) {
    XTestFakeKeyEvent(desk_.display(), code, down ? True : False, CurrentTime);
    XFlush(desk_.display());
  }

  Options o_;
  rig::Stage stage_;
  e2e::Desk& desk_;
  rig::RequestLog log_;
  unsigned seed_ = 12345;
};

// The page is shown in window `w` of `pid`, asked for at `since`.
void Bench::play(const std::string& page, pid_t pid, Window w, rig::Time since, Figures* out) {
  const rig::RequestLog::Entry ready = report(page, "ready", since, rig::kPageTimeoutMs);
  const bool no_webgl = field(ready.target, "webgl") == 0;
  out->no_webgl += no_webgl;
  // The keyboard to the page, as a player's first click gives it; left of the DOM game's board.
  stage_.click_in(w, 30, desk_.box_of(w).height / 2);
  if (!e2e::wait_until([&] { return desk_.active_window() == w; }, 2000, 20)) {
    desk_.request_activate(w);
    if (!e2e::wait_until([&] { return desk_.active_window() == w; }, 2000, 20)) {
      rig::fail("the window of the " + page + " page did not become the active one");
    }
    stage_.click_in(w, 30, desk_.box_of(w).height / 2);
  }
  e2e::pause_ms(kSettleMs);

  const double cpu0 = rig::cpu_ms_of_tree(pid);
  const rig::Counters ui0 = rig::counters_of(pid);
  const double x0 = o_.xserver_pid ? rig::cpu_ms_of_tree(o_.xserver_pid) : 0;
  const rig::Time from = Clock::now();
  e2e::pause_ms(o_.seconds * 1000);
  const rig::Time to = Clock::now();
  const double cpu = rig::cpu_ms_of_tree(pid) - cpu0;
  const double ui = (rig::counters_of(pid) - ui0).cpu_ms;
  const double x = o_.xserver_pid ? rig::cpu_ms_of_tree(o_.xserver_pid) - x0 : 0;
  // The page's own counts, the first and the last it sent within the window.
  const auto first = log_.wait("official", "/bench/report?page=" + page + "&event=frames", from, 2000);
  std::optional<rig::RequestLog::Entry> last;
  for (rig::Time t = from; auto e = log_.wait("official", "/bench/report?page=" + page + "&event=frames", t, 0);) {
    if (e->at > to) break;
    last = e;
    t = e->at + std::chrono::microseconds(1);
  }
  double fps = 0;
  if (first && last && last->at > first->at) {
    fps = static_cast<double>(number(last->target, "count") - number(first->target, "count")) /
          (static_cast<double>(number(last->target, "at") - number(first->target, "at")) / 1e6);
  }
  out->fps.push_back(fps);
  out->cpu_s.push_back(cpu / 1000);
  out->ui_cpu_s.push_back(ui / 1000);
  out->x_cpu_s.push_back(x / 1000);

  // Keys a player presses, a while apart so that they fall anywhere in a frame; each waits for
  // the page's word before the next.
  Display* d = desk_.display();
  const KeyCode keys[2] = {XKeysymToKeycode(d, XStringToKeysym("a")), XKeysymToKeycode(d, XStringToKeysym("d"))};
  std::vector<double> mine;
  int lost = 0;
  for (int k = 1; k <= o_.presses; ++k) {
    seed_ = seed_ * 1103515245 + 12345;
    e2e::pause_ms(120 + static_cast<int>((seed_ >> 16) % 160));
    const KeyCode code = keys[k % 2];
    const rig::Time asked = Clock::now();
    const long long pressed = wall_us();
    press(code, true);
    e2e::pause_ms(20);
    press(code, false);
    const auto e = log_.wait("official", "/bench/report?page=" + page + "&event=key&seq=" + std::to_string(k) + "&",
                             asked, kKeyTimeoutMs);
    if (!e) {
      // Said, and the keyboard given to the page once more by a click, then pressed again: a key
      // lost is no figure.
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(d, &focus, &revert);
      std::printf("  key %d did not reach the %s page (active window 0x%lx, input focus 0x%lx, the page's 0x%lx)\n",
                  k, page.c_str(), desk_.active_window(), focus, w);
      if (++lost > 3) rig::fail("keys keep missing the " + page + " page");
      stage_.click_in(w, desk_.box_of(w).width / 2, desk_.box_of(w).height / 2);
      --k;
      continue;
    }
    const double ms = static_cast<double>(number(e->target, "at") - pressed) / 1000;
    mine.push_back(ms);
    out->key_ms.push_back(ms);
    out->stamp_ms.push_back(static_cast<double>(number(e->target, "at") - number(e->target, "stamp")) / 1000);
  }
  std::sort(mine.begin(), mine.end());
  std::printf("  %-12s %5.1f fps, CPU %5.2f s (UI %5.2f s), X server %5.2f s in %d s; key -> handler median %.1f ms, "
              "max %.1f ms%s\n",
              page.c_str(), fps, cpu / 1000, ui / 1000, x / 1000, o_.seconds, rig::median(mine), mine.back(),
              no_webgl ? " (no WebGL)" : "");
  std::fflush(stdout);
}

void Bench::run_client(Results* out) {
  const std::vector<std::string> pages = words(o_.pages);
  e2e::Home home(o_.work);
  rig::Process client;
  const std::string log = o_.work + "/games-client.log";
  choose(pages.front());
  const rig::Time t0 = client.start({o_.client}, home, log, words(o_.client_env));
  const rig::Mapped launcher = stage_.mapped(client.pid(), t0, "the launcher");
  stage_.loaded("login", t0, "after the start");
  e2e::pause_ms(1000);
  const auto not_launcher = [&](const rig::Mapped& m) { return m.client != launcher.client; };
  const auto is_launcher = [&](const rig::Mapped& m) { return m.client == launcher.client; };
  for (std::size_t i = 0; i < pages.size(); ++i) {
    choose(pages[i]);
    stage_.click_in(launcher.client, rig::kLauncherPageX, rig::kLauncherPageY);
    // The login at first, the game link of the page it leaves behind after that.
    if (i == 0) stage_.type_credentials();
    else desk_.key("Tab");
    const rig::Time click = Clock::now();
    desk_.key("Return");
    const rig::Mapped game = stage_.mapped(client.pid(), click, "the game window for " + pages[i], not_launcher);
    e2e::wait_until([&] { return desk_.box_of(game.client).width == desk_.width(); }, rig::kPageTimeoutMs, 20);
    play(pages[i], client.pid(), game.client, click, &(*out)[pages[i]]);
    const rig::Time close = Clock::now();
    desk_.request_close(game.client);
    stage_.mapped(client.pid(), close, "the launcher after the game window", is_launcher);
    e2e::pause_ms(500);
  }
  desk_.request_close(launcher.client);
  if (client.wait_exit(15000) != 0) std::printf("  the client did not end with status 0 when its launcher closed\n");
  client.stop();
}

void Bench::run_surf(Results* out) {
  const std::vector<std::string> pages = words(o_.pages);
  e2e::Home home(o_.work);
  rig::Process surf;
  rig::Time asked = Clock::now();
  surf.start({o_.surf, base() + address_of(pages.front())}, home, o_.work + "/games-surf.log");
  const rig::Mapped window = stage_.mapped(surf.pid(), asked, "surf's window");
  desk_.request_state(window.client, true, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
  if (!e2e::wait_until([&] { return desk_.box_of(window.client).width == desk_.width(); }, rig::kPageTimeoutMs, 20)) {
    rig::fail("surf's window was not maximised");
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      asked = Clock::now();
      rig::set_text_property(desk_.display(), window.client, "_SURF_GO", base() + address_of(pages[i]));
    }
    play(pages[i], surf.pid(), window.client, asked, &(*out)[pages[i]]);
  }
  surf.stop();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)))];
}

std::string cell(const std::vector<double>& v, const char* format) {
  if (v.empty()) return "-";
  char text[64];
  const auto [low, high] = std::minmax_element(v.begin(), v.end());
  const std::string f = std::string(format) + " (" + format + "-" + format + ")";
  std::snprintf(text, sizeof text, f.c_str(), rig::median(v), *low, *high);
  return text;
}

std::string keys_cell(const std::vector<double>& v) {
  if (v.empty()) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f (p90 %.1f, max %.1f)", rig::median(v), percentile(v, 0.9),
                *std::max_element(v.begin(), v.end()));
  return text;
}

void report(const Options& o, const Results& client, const Results& surf) {
  std::printf("\nmedians of %d runs (lowest-highest in brackets), key times over all %d presses of the runs; "
              "load average now %s\n",
              o.runs, o.runs * o.presses, rig::load_average().c_str());
  std::printf("%-12s %-46s %-30s %-30s\n", "page", "figure", "client", "surf");
  for (const std::string& page : words(o.pages)) {
    const Figures none;
    const Figures& c = client.count(page) ? client.at(page) : none;
    const Figures& s = surf.count(page) ? surf.at(page) : none;
    const std::string cpu = "CPU s in " + std::to_string(o.seconds) + " s, UI + engine processes";
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> rows = {
        {"frames a second (the page's count)", {cell(c.fps, "%.1f"), cell(s.fps, "%.1f")}},
        {cpu, {cell(c.cpu_s, "%.2f"), cell(s.cpu_s, "%.2f")}},
        {"  of which the UI process", {cell(c.ui_cpu_s, "%.2f"), cell(s.ui_cpu_s, "%.2f")}},
        {"CPU s of the X server, same seconds", {cell(c.x_cpu_s, "%.2f"), cell(s.x_cpu_s, "%.2f")}},
        {"key press -> keydown handler, ms", {keys_cell(c.key_ms), keys_cell(s.key_ms)}},
        {"  the event's timeStamp -> handler, ms", {keys_cell(c.stamp_ms), keys_cell(s.stamp_ms)}},
    };
    for (const auto& [label, values] : rows) {
      std::printf("%-12s %-46s %-30s %-30s\n", page.c_str(), label.c_str(), values.first.c_str(),
                  values.second.c_str());
    }
    if (c.no_webgl || s.no_webgl) {
      std::printf("%-12s   without WebGL in %d of the client's and %d of surf's runs\n", "", c.no_webgl, s.no_webgl);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();
  const Options o = rig::parse_options<Options>(argc, argv, kUsage, 100000);
  Bench bench(o);
  Results client, surf;
  std::printf("load average at the start %s\n", rig::load_average().c_str());
  for (int i = 0; i < o.runs; ++i) {
    // Alternating which program goes first spreads a drift in the machine's load over both.
    for (int k = 0; k < 2; ++k) {
      const bool is_client = (k == 0) == (i % 2 == 0);
      if (o.programs.find(is_client ? "client" : "surf") == std::string::npos) continue;
      std::printf("run %d, %s (load average %s)\n", i + 1, is_client ? "client" : "surf", rig::load_average().c_str());
      std::fflush(stdout);
      if (is_client) bench.run_client(&client);
      else bench.run_surf(&surf);
    }
  }
  report(o, client, surf);
  return 0;
}
