// The gtk client end to end when things go wrong: engines killed, the platform down, pages asking
// for windows, the end signals and the display lost.
// GoogleTest before Xlib (through lumdera.h), whose macros (None, Bool) would clash with its names.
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

TEST_F(Lumdera, WithThePlatformDownAtTheStartTheLoginPageAppearsOnceItIsUpWithoutATouch) {
  ASSERT_TRUE(platform("stop"));
  platform_changed_ = true;
  const int asked = requests("GET /login/index.php");
  ASSERT_NE(start(), 0u);
  pause_ms(4000);
  shot("login-while-the-platform-is-down");
  ASSERT_EQ(requests("GET /login/index.php"), asked);
  ASSERT_TRUE(platform("start"));
  // The retries wait 2, 4, 8, 15 s: the next one comes within 15 s of the platform's start.
  EXPECT_TRUE(wait_until([&] { return requests("GET /login/index.php") > asked; }, 20000))
      << "the client did not ask again once the platform was up";
  EXPECT_TRUE(login_page_shown()) << "the login page did not appear";
  shot("login-once-the-platform-is-up");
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
