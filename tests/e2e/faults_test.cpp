// The gtk client end to end when things go wrong: engines killed, the platform down, pages asking
// for windows, the end signals and the display lost.
// GoogleTest before Xlib (through lumdera.h), whose macros (None, Bool) would clash with its names.
#include <chrono>
#include <regex>
#include <string>

#include "lumdera.h"

namespace e2e {
namespace {

// --- faults ------------------------------------------------------------------------------------

TEST_F(Lumdera, TheLoginPageComesBackAfterItsEngineProcessIsKilledAndAHandOffWorksAgain) {
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  const int asked = requests("GET /login/index.php");
  const int loaded = requests("GET /loaded?page=login");
  const std::set<pid_t> engines = engine_processes(client_.pid());
  ASSERT_FALSE(engines.empty()) << "no engine process of the client was found";
  for (pid_t pid : engines) kill(pid, SIGKILL);
  EXPECT_TRUE(wait_until([&] { return requests("GET /login/index.php") > asked; }, 15000))
      << "the login page was not asked for again";
  // The page's own load report: a live page again, not the last picture of the dead one.
  EXPECT_TRUE(wait_until([&] { return requests("GET /loaded?page=login") > loaded; }, kPageTimeoutMs));
  ASSERT_TRUE(login_page_shown()) << "the login page did not come back";
  shot("login-page-after-its-engine-was-killed");
  EXPECT_NE(log_in(), 0u) << "no hand-off after the engine's end";
  EXPECT_TRUE(client_.running());
}

TEST_F(Lumdera, TheGamePageComesBackAfterItsEngineProcessIsKilledAndTheLauncherAfterIt) {
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  const std::set<pid_t> before = engine_processes(client_.pid());
  const Window game = log_in();
  ASSERT_NE(game, 0u);
  ASSERT_TRUE(wait_until([&] { return game_page_fills_browser(game); }, kPageTimeoutMs));
  // The game page runs in the engine process of the login page (the client shares it), or, should
  // that change, in the one process that came with the game window.
  const std::set<pid_t> after = engine_processes(client_.pid());
  std::vector<pid_t> added;
  for (pid_t pid : after) {
    if (!before.count(pid)) added.push_back(pid);
  }
  ASSERT_TRUE(added.size() == 1 || (added.empty() && after.size() == 1))
      << "the game page's engine process cannot be told: " << added.size() << " new of " << after.size();
  const pid_t engine = added.empty() ? *after.begin() : added.front();
  const int asked = requests("GET /game/play.php");
  const int loaded = requests("GET /loaded?page=play");
  kill(engine, SIGKILL);
  EXPECT_TRUE(wait_until([&] { return requests("GET /game/play.php") > asked; }, 15000))
      << "the game page was not asked for again";
  EXPECT_TRUE(wait_until([&] { return requests("GET /loaded?page=play") > loaded; }, kPageTimeoutMs))
      << "the game page did not load again";
  pause_ms(500);
  EXPECT_TRUE(wait_until([&] { return game_page_fills_browser(game); }, kPageTimeoutMs))
      << "the game page is not drawn again";
  shot("game-page-after-its-engine-was-killed");
  desk_.request_close(game);
  EXPECT_TRUE(wait_until([&] { return other_windows().empty() && desk_.viewable(launcher_); }, 10000));
  EXPECT_TRUE(login_page_shown()) << "the panel shows no page after playing";
}

// The seconds to the next try that the client's page of a failed load says, in both its
// languages, Chinese first; -1 when it says none or the two disagree.
int seconds_said(const std::string& text) {
  std::smatch zh, en;
  if (!std::regex_search(text, zh, std::regex("([0-9]+) 秒后自动重试")) ||
      !std::regex_search(text, en, std::regex("Trying again by itself in ([0-9]+) seconds?")) || zh[1] != en[1] ||
      zh.position(0) > en.position(0)) {
    return -1;
  }
  return std::stoi(zh[1]);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(Lumdera, WithThePlatformDownAtTheStartTheLoginPageAppearsOnceItIsUpWithoutATouch) {
  ASSERT_TRUE(platform("stop"));
  platform_changed_ = true;
  const int asked = requests("GET /login/index.php");
  ASSERT_NE(start(), 0u);
  // The client's own page, not the engine's, and it stays through the tries that fail (2 and 6 s
  // after the first): never a picture of anything else in between.
  ASSERT_TRUE(own_page_shown(10000)) << "the client's page of the failure is not shown";
  const auto shown_at = std::chrono::steady_clock::now();
  int other_pictures = 0;
  while (std::chrono::steady_clock::now() - shown_at < std::chrono::milliseconds(7000)) {
    const Box b = launcher_box();
    other_pictures += desk_.grab().at(b.x + kPageBlankX, b.y + kPageBlankY) != kOwnPageBackground;
    pause_ms(40);
  }
  EXPECT_EQ(other_pictures, 0) << "the page flickered as the next tries failed";
  shot("login-while-the-platform-is-down");
  ASSERT_EQ(requests("GET /login/index.php"), asked);
  const std::string text = page_text();
  EXPECT_LT(text.find("无法打开页面"), text.find("The page cannot be opened")) << text;
  EXPECT_NE(text.find("服务器拒绝了连接"), std::string::npos) << text;
  ASSERT_TRUE(platform("start"));
  // The next try comes when the page said, and finds the platform up.
  const std::string now = page_text();
  const auto read_at = std::chrono::steady_clock::now();
  const int said = seconds_said(now);
  ASSERT_GT(said, 0) << "the page says no seconds to the next try: " << now;
  EXPECT_LE(said, 8) << "more than the wait the retry is in";
  const int within_ms = said * 1000 + 1000 -
                        int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - read_at).count());
  EXPECT_TRUE(wait_until([&] { return requests("GET /login/index.php") > asked; }, within_ms))
      << "the client did not ask again within the " << said << " s its page said";
  EXPECT_TRUE(login_page_shown()) << "the login page did not appear";
  shot("login-once-the-platform-is-up");
  // Said once on stderr, however many tries failed.
  EXPECT_EQ(occurrences(read_file(log_path()), "/login/index.php: the connection was refused"), 1u);
  EXPECT_NE(log_in(), 0u);
}

// A link of the login page to an address where nothing answers: the client's page, from which the
// player goes back to the login page (with the keyboard, as buttons are pressed), and plays.
TEST_F(Lumdera, ADeadLinkInTheLoginPageShowsTheClientsPageWhichGoesBackToTheLoginPage) {
  ASSERT_TRUE(platform("start --dead-link"));
  platform_changed_ = true;
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  // The server list link comes after the name, the password and the button.
  click_launcher(kPageBlankX, kPageBlankY);
  for (int i = 0; i < 4; ++i) desk_.key("Tab");
  desk_.key("Return");
  ASSERT_TRUE(own_page_shown()) << "the client's page of the failure is not shown";
  shot("dead-link-in-the-login-page");
  const std::string text = page_text();
  EXPECT_GT(seconds_said(text), 0) << text;
  EXPECT_LT(text.find("返回首页"), text.find("Back to the start page")) << text;
  const int asked = requests("GET /login/index.php");
  click_launcher(kPageBlankX, kPageBlankY);
  desk_.key("Tab");  // try now
  desk_.key("Tab");  // back to the start page
  desk_.key("Return");
  EXPECT_TRUE(wait_until([&] { return requests("GET /login/index.php") > asked; }, 5000))
      << "the back button did not ask for the login page";
  EXPECT_TRUE(login_page_shown()) << "the login page did not come back";
  shot("login-page-after-the-dead-link");
  EXPECT_NE(log_in(), 0u);
}

TEST_F(Lumdera, NewWindowsOfAPageGoToTheDesktopsWebHandlerAndWebAddressesOnly) {
  ASSERT_TRUE(platform("start --new-windows-page"));
  platform_changed_ = true;
  ASSERT_NE(start(), 0u);
  const std::string site = official_site() + "/";
  std::vector<std::string> expected{site + "?opened=load"};
  EXPECT_TRUE(wait_until([&] { return !home_->opened_addresses().empty(); }, kPageTimeoutMs))
      << "the window the page opens on load went nowhere";
  // The clicks come more than a second apart, as pages' windows reach the desktop's browser.
  pause_ms(1100);
  shot("new-windows-page");
  // The page's left half is a link into a new window, its right half a button that opens one.
  click_launcher(250, 400);
  expected.push_back(site + "?opened=link");
  EXPECT_TRUE(wait_until([&] { return home_->opened_addresses().size() >= 2; }, 8000));
  pause_ms(1100);
  click_launcher(850, 400);
  expected.push_back(site + "?opened=click");
  EXPECT_TRUE(wait_until([&] { return home_->opened_addresses().size() >= 3; }, 8000));
  pause_ms(1500);
  // The requests for other schemes (a scheme of the recorder's own among them) reached no handler.
  EXPECT_EQ(home_->opened_addresses(), expected);
  EXPECT_TRUE(other_windows().empty()) << "the client opened a window of its own";
  EXPECT_TRUE(client_.running());
}


TEST_F(Lumdera, EndSignalsEndTheProgramAsClosingItDoesWithExitCodeZero) {
  struct Case {
    int signal;
    bool playing;
  };
  for (const Case c : {Case{SIGTERM, true}, Case{SIGINT, false}, Case{SIGHUP, false}}) {
    SCOPED_TRACE(strsignal(c.signal));
    launcher_ = 0;
    ASSERT_NE(start(), 0u);
    ASSERT_TRUE(login_page_shown());
    if (c.playing) {
      ASSERT_NE(log_in(), 0u);
      ASSERT_TRUE(wait_until([&] { return !desk_.viewable(launcher_); }, 5000));
    }
    // Whether the launcher is shown again on the way out, as a game window's close would show it.
    Display* watch = XOpenDisplay(nullptr);
    XSelectInput(watch, launcher_, StructureNotifyMask);
    XSync(watch, False);
    kill(client_.pid(), c.signal);
    // Exit code 0 comes only from the end of the program's run, after the end processing and
    // its exit hook; killed by the signal it would be 128 + the signal.
    EXPECT_EQ(client_.wait_exit(15000), 0);
    bool shown_again = false;
    while (XPending(watch)) {
      XEvent e;
      XNextEvent(watch, &e);
      shown_again = shown_again || e.type == MapNotify;
    }
    XCloseDisplay(watch);
    EXPECT_FALSE(shown_again) << "the launcher came back on the way out";
    client_.stop();
  }
}

TEST(LumderaLosingTheDisplay, SaysSoAndEndsWithANonZeroStatus) {
  // A display of its own, to take away.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    close(ready[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::string fd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr);
    _exit(127);
  }
  close(ready[1]);
  char number[16] = {};
  const ssize_t n = read(ready[0], number, sizeof number - 1);
  close(ready[0]);
  ASSERT_GT(n, 0) << "Xvfb did not start";
  const std::string display = ":" + std::string(number, static_cast<std::size_t>(n)).substr(0, std::strcspn(number, "\n"));

  Home home(required("E2E_WORK"));
  const std::string log = required("E2E_SHOTS") + "/losing-the-display.log";
  const std::string saved = environment_or("DISPLAY", "");
  setenv("DISPLAY", display.c_str(), 1);
  Client client;
  client.start(required("E2E_CLIENT"), home, log);
  setenv("DISPLAY", saved.c_str(), 1);
  // Up once its launcher is mapped on that display.
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  const bool up = wait_until(
      [&] {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        bool mapped = false;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
          for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width > 500) mapped = true;
          }
          if (children) XFree(children);
        }
        return mapped;
      },
      kStartTimeoutMs);
  XCloseDisplay(d);
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  ASSERT_TRUE(up) << "the client did not show its launcher on its own display";
  const std::optional<int> status = client.wait_exit(15000);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_NE(*status, 0);
  EXPECT_LT(*status, 128) << "it was killed by a signal";
  EXPECT_NE(read_file(log).find("zentapa-lumdera: the connection to the display was lost; the program ends"),
            std::string::npos)
      << read_file(log);
}

TEST(LumderaWithoutDisplay, SaysSoAndEndsWithExitCode255) {
  Home home(required("E2E_WORK"));
  const std::string log = required("E2E_SHOTS") + "/without-display.log";
  const std::string saved = environment_or("DISPLAY", "");
  unsetenv("DISPLAY");
  Client client;
  client.start(required("E2E_CLIENT"), home, log);
  setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(client.wait_exit(20000), 255);
  EXPECT_NE(read_file(log).find("no display"), std::string::npos) << read_file(log);
}

}  // namespace
}  // namespace e2e
