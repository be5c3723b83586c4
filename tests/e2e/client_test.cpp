// The real client under a real X server and window manager, driven as a person would drive it:
// pointer and keyboard through XTest, looking at the screen's pixels, window outlines and the
// window manager's view of the windows. The demo platform's sites answer on the loopback ports
// the default build points at.
// GoogleTest before Xlib, whose macros (None, Bool) would clash with its names.
#include <gtest/gtest.h>

#include <X11/extensions/shape.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "desk.h"
#include "launcher.h"
#include "session.h"

namespace e2e {
namespace {

constexpr std::uint32_t kButtonFace = 0xF0F0F0;

// The part of the login browser that the black panel lets show (the browser reaches beyond it).
constexpr Box kLoginPageArea{52, 140, 996, 561};
// A blank spot of the login page, clear of its links and fields.
constexpr int kPageBlankX = 200, kPageBlankY = 650;

constexpr int kStartTimeoutMs = 30000;
constexpr int kPageTimeoutMs = 20000;

std::string required(const char* name) { return required_variable(name, "tests/e2e/run.sh"); }

// Where the launcher's description puts things, in launcher client coordinates.
const Box kCloseButton = launcher_button(required("E2E_SOURCE_DIR"), "关闭按钮").box;
const Box kMinimizeButton = launcher_button(required("E2E_SOURCE_DIR"), "最小化按钮").box;
const Box kOfficialSiteButton = launcher_button(required("E2E_SOURCE_DIR"), "图形按钮1").box;
const Box kRechargeButton = launcher_button(required("E2E_SOURCE_DIR"), "图形按钮2").box;
const Box kForumButton = launcher_button(required("E2E_SOURCE_DIR"), "图形按钮3").box;
const Box kCustomerServiceButton = launcher_button(required("E2E_SOURCE_DIR"), "图形按钮4").box;

// The launcher's background picture as the program embeds it.
const Shot& skin() {
  static const Shot s = Shot::load(required("E2E_SOURCE_DIR") + "/resources/pictures/launcher_skin.gif");
  return s;
}

// What the launcher's outline must be: every point of the skin that is not pure white.
std::vector<bool> expected_outline() { return mask_without(skin(), kWhite, kLauncherWidth, kLauncherHeight); }

// Requests the demo platform has logged ("SECONDS SITE METHOD TARGET") whose method and target
// begin with `what`, e.g. "GET /login/index.php".
int requests(const std::string& what) { return logged_requests(required("E2E_REQUEST_LOG"), what); }

// The demo platform's command: "start [options...]" or "stop".
bool platform(const std::string& command) { return std::system((required("E2E_PLATFORM") + " " + command).c_str()) == 0; }

// The engine's web processes started by the client process.
std::set<pid_t> engine_processes(pid_t client) {
  std::set<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    if (pid <= 0) continue;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long parent = 0;
    rest >> state >> parent;
    // The kernel keeps 15 characters of the name.
    if (parent == client && stat.substr(open + 1, close - open - 1) == "WebKitWebProces") out.insert(pid);
  }
  closedir(d);
  return out;
}

// Every entry of a folder, hidden ones too, with what any change to it would show: its inode,
// mode, size, modification time and bytes.
std::map<std::string, std::string> folder_state(const std::string& folder) {
  std::map<std::string, std::string> out;
  DIR* d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    std::ostringstream facts;
    facts << st.st_ino << ' ' << std::oct << st.st_mode << std::dec << ' ' << st.st_size << ' '
          << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << '\n';
    out[name] = facts.str() + read_file(path);
  }
  closedir(d);
  return out;
}

// What the hostile site's /attachment?name=NAME&size=SIZE carries (tests/e2e/hostile_site.py).
std::string attachment_bytes(const std::string& name, std::size_t size) {
  const std::string unit = "lumdera download " + name + "\n";
  std::string out;
  while (out.size() < size) out += unit;
  return out.substr(0, size);
}

// The title of the question where to save a download.
constexpr char kSaveDialog[] = "保存文件";

class Lumdera : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<Home>(required("E2E_WORK"));
    ASSERT_GT(skin().width, 0) << "the launcher's skin picture could not be decoded";
  }

  void TearDown() override {
    if (HasFailure()) shot("failed-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    client_.stop();
    // The next test finds the platform as the run started it.
    if (platform_changed_ && !platform("start")) std::fprintf(stderr, "the demo platform did not start again\n");
  }

  std::string log_path() const {
    return required("E2E_SHOTS") + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
  }

  void shot(const std::string& name) {
    const std::string path = required("E2E_SHOTS") + "/" + name + ".png";
    if (!desk_.grab().save_png(path)) std::fprintf(stderr, "could not save %s\n", path.c_str());
  }

  // Starts the client and waits for the launcher. `outline_at_first` gets the number of
  // rectangles of the launcher's outline as it was when the window manager took the window on.
  Window start(std::size_t* outline_at_first = nullptr) {
    Display* watch = XOpenDisplay(nullptr);
    XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
    XSync(watch, False);
    client_.start(required("E2E_CLIENT"), *home_, log_path());
    Window found = 0;
    wait_until(
        [&] {
          while (!found && XPending(watch)) {
            XEvent e;
            XNextEvent(watch, &e);
            if (e.type != ReparentNotify) continue;
            const Window w = e.xreparent.window;
            if (desk_.pid_of(w) != client_.pid()) continue;
            // Asked at once, before the window manager has shown it.
            if (outline_at_first) *outline_at_first = desk_.shape_rectangle_count(w, ShapeBounding);
            found = w;
          }
          if (!found) {
            const auto managed = desk_.managed_windows_of(client_.pid());
            if (!managed.empty()) found = managed.front();
          }
          return found != 0 && desk_.viewable(found);
        },
        kStartTimeoutMs, 10);
    XCloseDisplay(watch);
    launcher_ = found && desk_.viewable(found) ? found : 0;
    return launcher_;
  }

  Box launcher_box() { return desk_.box_of(launcher_); }

  void click_launcher(int x, int y, unsigned button = 1) {
    const Box b = launcher_box();
    desk_.click(b.x + x, b.y + y, button);
  }

  std::vector<bool> outline_of(Window w, int kind) { return desk_.shape_mask(w, kind, kLauncherWidth, kLauncherHeight); }

  // The login page has been drawn inside the panel and has settled.
  bool login_page_shown() {
    return wait_until(
        [&] {
          const Box b = launcher_box();
          const Shot first = desk_.grab();
          pause_ms(300);
          const Shot second = desk_.grab();
          std::set<std::uint32_t> colours;
          int black = 0, total = 0;
          for (int y = kLoginPageArea.y; y < kLoginPageArea.y + kLoginPageArea.height; y += 3) {
            for (int x = kLoginPageArea.x; x < kLoginPageArea.x + kLoginPageArea.width; x += 3) {
              const int sx = b.x + x, sy = b.y + y;
              if (sx < 0 || sy < 0 || sx >= first.width || sy >= first.height) continue;
              const std::uint32_t p = second.at(sx, sy);
              if (p != first.at(sx, sy)) return false;
              colours.insert(p);
              black += p == 0;
              ++total;
            }
          }
          return total > 0 && colours.size() > 40 && black * 2 < total;
        },
        kPageTimeoutMs, 200);
  }

  std::vector<Window> other_windows() {
    std::vector<Window> out;
    for (Window w : desk_.managed_windows_of(client_.pid())) {
      if (w != launcher_) out.push_back(w);
    }
    return out;
  }

  // Waits for the game window, the client's second managed window.
  Window game_window() {
    Window game = 0;
    wait_until(
        [&] {
          const auto others = other_windows();
          game = others.empty() ? 0 : others.front();
          return game && desk_.viewable(game);
        },
        kPageTimeoutMs);
    return game;
  }

  // Logs in with the keyboard, as a person who clicked into the page would.
  Window log_in() {
    click_launcher(kPageBlankX, kPageBlankY);
    desk_.key("Tab");
    desk_.type("player1");
    desk_.key("Tab");
    desk_.type("secret");
    shot("login-typed");
    desk_.key("Return");
    return game_window();
  }

  // The game browser's extent, found on the screen: the game window's client area is painted in
  // the button-face colour wherever the browser does not cover it.
  Box game_browser_on_screen(Window game) {
    const Box c = desk_.box_of(game);
    const Shot s = desk_.grab();
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < s.width && y < s.height; };
    int right = -1, bottom = -1;
    const int row = c.y + c.height / 2, column = c.x + c.width / 4;
    for (int x = c.x + c.width - 1; x >= c.x; --x) {
      if (inside(x, row) && s.at(x, row) != kButtonFace) {
        right = x;
        break;
      }
    }
    for (int y = c.y + c.height - 1; y >= c.y; --y) {
      if (inside(column, y) && s.at(column, y) != kButtonFace) {
        bottom = y;
        break;
      }
    }
    if (!inside(c.x, c.y) || s.at(c.x, c.y) == kButtonFace) return Box{};
    return Box{c.x, c.y, right - c.x + 1, bottom - c.y + 1};
  }

  // The game page is drawn over the whole browser, and the browser is sized as the game window's
  // size-changed handler sizes it.
  bool game_page_fills_browser(Window game) {
    const Box outer = desk_.box_of(desk_.frame_of(game));
    const Box browser = game_browser_on_screen(game);
    return browser.width == outer.width - 15 && browser.height == outer.height - 40;
  }

  // The hostile pages take the platform's place: `login` at the login address, `game` at the
  // game's (tests/e2e/pages).
  bool hostile(const std::string& login, const std::string& game = "game") {
    platform_changed_ = true;
    return platform("hostile --login " + login + " --game " + game);
  }

  // The client's managed windows of that name.
  std::vector<Window> windows_named(const std::string& name) {
    std::vector<Window> out;
    for (Window w : desk_.managed_windows_of(client_.pid())) {
      if (desk_.name_of(w) == name && desk_.viewable(w)) out.push_back(w);
    }
    return out;
  }
  bool save_dialog_shown(int timeout_ms) {
    return wait_until([&] { return !windows_named(kSaveDialog).empty(); }, timeout_ms);
  }
  bool save_dialog_gone(int timeout_ms) {
    return wait_until([&] { return windows_named(kSaveDialog).empty(); }, timeout_ms);
  }
  // The client's viewable windows, whatever their names.
  std::size_t viewable_windows() {
    std::size_t n = 0;
    for (Window w : desk_.managed_windows_of(client_.pid())) n += desk_.viewable(w);
    return n;
  }

  Desk desk_;
  std::unique_ptr<Home> home_;
  Client client_;
  Window launcher_ = 0;
  bool platform_changed_ = false;
};

TEST_F(Lumdera, LauncherAppearsCentredAndShapedFromItsFirstAppearance) {
  std::size_t outline_at_first = 0;
  ASSERT_NE(start(&outline_at_first), 0u) << "no launcher window appeared";
  EXPECT_GT(outline_at_first, 1u) << "the launcher was a plain rectangle when the window manager took it on";

  const Box b = launcher_box();
  expect_launcher_placed(desk_, launcher_);
  const auto icons = desk_.icon_sizes(launcher_);
  EXPECT_NE(std::find(icons.begin(), icons.end(), std::make_pair(64, 64)), icons.end())
      << "the launcher does not offer the 64x64 application icon";

  const std::vector<bool> expected = expected_outline();
  EXPECT_EQ(mismatches(outline_of(launcher_, ShapeBounding), expected), 0) << "drawn outline differs from the skin";
  EXPECT_EQ(mismatches(outline_of(launcher_, ShapeInput), expected), 0) << "pointer outline differs from the skin";
  for (int x = kLauncherWidth - 3; x < kLauncherWidth; ++x) {
    for (int y = 0; y < kLauncherHeight; ++y) {
      ASSERT_FALSE(expected[static_cast<std::size_t>(y) * kLauncherWidth + x]) << "skin is wider than expected";
    }
  }

  // A program behind the launcher gets the presses that fall on pure white points of the skin.
  ASSERT_TRUE(login_page_shown());
  const Window behind = desk_.create_press_catcher(b);
  pause_ms(300);
  shot("launcher-over-green");
  const Shot& k = skin();
  ASSERT_EQ(k.pixels[0], kWhite) << "the skin's corner is expected to be cut away";
  desk_.click(b.x + 0, b.y + 0);
  desk_.click(b.x + kLauncherWidth - 2, b.y + kLauncherHeight / 2);
  EXPECT_EQ(desk_.presses_on(behind), 2) << "presses outside the outline did not reach the window behind";
  // ...and none of those on the skin itself: a point of the gold frame, not a control.
  const int fx = 20, fy = 300;
  ASSERT_NE(k.pixels[static_cast<std::size_t>(fy) * k.width + fx], kWhite);
  desk_.click(b.x + fx, b.y + fy);
  EXPECT_EQ(desk_.presses_on(behind), 0) << "a press on the skin went through the launcher";
  desk_.destroy(behind);
}

TEST_F(Lumdera, PressAndDragOnThePanelStripMovesTheLauncherAndOnAButtonDoesNot) {
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  const Box before = launcher_box();
  desk_.drag(before.x + 50, before.y + 200, before.x + 50 - 60, before.y + 200 + 40);
  Box after{};
  EXPECT_TRUE(wait_until([&] { after = launcher_box(); return after.x != before.x || after.y != before.y; }, 3000));
  // The window manager may take the first step or two of the motion as the start of the move.
  EXPECT_NEAR(after.x - before.x, -60, 12);
  EXPECT_NEAR(after.y - before.y, 40, 12);
  EXPECT_EQ(after.width, kLauncherWidth);

  // The same gesture starting on a link button neither moves the window nor clicks the button
  // (the release is off the button).
  const Box still = launcher_box();
  desk_.drag(still.x + centre_x(kOfficialSiteButton), still.y + centre_y(kOfficialSiteButton),
             still.x + centre_x(kOfficialSiteButton) + 120, still.y + centre_y(kOfficialSiteButton) + 80);
  pause_ms(700);
  EXPECT_EQ(launcher_box(), still);
  EXPECT_TRUE(home_->opened_addresses().empty());
  shot("launcher-moved");
}

TEST_F(Lumdera, LoginPageShowsInTheLoginBrowserInsideTheBlackPanel) {
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown()) << "the login page did not appear in the panel";
  shot("launcher-login-page");
  const Box b = launcher_box();
  const Shot s = desk_.grab();
  const int row = b.y + 300;
  // The panel's left strip stays black; the page begins right of it (the browser sits at 4,-1).
  for (int x = 48; x <= 51; ++x) EXPECT_EQ(s.at(b.x + x, row), 0x000000u) << "panel strip at x=" << x;
  EXPECT_NE(s.at(b.x + 52, row), 0x000000u) << "the page does not start at the browser's left edge";
  // Below the browser the panel shows again, down to its bottom edge.
  for (int y = 702; y < 710; ++y) EXPECT_EQ(s.at(b.x + 600, b.y + y), 0x000000u) << "panel below browser, y=" << y;
  // The browser's top row is hidden under the panel's edge: the page starts at the panel's top.
  EXPECT_NE(s.at(b.x + 600, b.y + 140), 0x000000u);
}

TEST_F(Lumdera, RightClickOpensNoMenuOnTheGuardedLoginPageButOneOnTheGamePage) {
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  click_launcher(kPageBlankX, kPageBlankY, 3);
  pause_ms(1500);
  EXPECT_TRUE(desk_.popups_of(client_.pid()).empty()) << "a context menu opened on the login page";
  shot("login-page-after-right-click");
  desk_.key("Escape");

  // The guard stays with the login browser's document: the game page keeps its menu.
  const Window game = log_in();
  ASSERT_NE(game, 0u) << "the game window did not appear";
  const Box c = desk_.box_of(game);
  pause_ms(1500);
  desk_.click(c.x + c.width / 2, c.y + c.height / 2 + 150, 3);
  EXPECT_TRUE(wait_until([&] { return !desk_.popups_of(client_.pid()).empty(); }, 5000))
      << "no context menu on the unguarded game page: the check above proves nothing";
  shot("game-page-context-menu");
  desk_.key("Escape");
}

TEST_F(Lumdera, LoggingInOpensTheGameWindowMaximisedWithTheBrowserSizedToItsOuterSize) {
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  const Window game = log_in();
  ASSERT_NE(game, 0u) << "the game window did not appear";
  EXPECT_TRUE(wait_until([&] { return !desk_.viewable(launcher_); }, 5000)) << "the launcher stayed visible";
  EXPECT_TRUE(wait_until([&] {
    return desk_.has_state(game, "_NET_WM_STATE_MAXIMIZED_VERT") && desk_.has_state(game, "_NET_WM_STATE_MAXIMIZED_HORZ");
  }, 5000)) << "the game window is not maximised";
  EXPECT_NE(desk_.frame_of(game), game) << "the game window has no frame";

  auto browser_follows_outer_size = [&](Box& browser, Box& outer) {
    outer = desk_.box_of(desk_.frame_of(game));
    browser = game_browser_on_screen(game);
    return browser.width == outer.width - 15 && browser.height == outer.height - 40;
  };
  Box browser{}, outer{};
  EXPECT_TRUE(wait_until([&] { return browser_follows_outer_size(browser, outer); }, 10000));
  shot("game-maximised");
  // Both browsers keep cookies and cache in the program's own folders of this account.
  struct stat st {};
  EXPECT_EQ(stat((home_->path() + "/.local/share/zentapa-lumdera/cookies.sqlite").c_str(), &st), 0);
  EXPECT_EQ(stat((home_->path() + "/.cache/zentapa-lumdera").c_str(), &st), 0);
  EXPECT_EQ(outer.width, desk_.width());
  EXPECT_EQ(browser.width, outer.width - 15);
  EXPECT_EQ(browser.height, outer.height - 40);

  // Back to the normal placement the description gives.
  desk_.request_state(game, false, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
  EXPECT_TRUE(wait_until([&] {
    return browser_follows_outer_size(browser, outer) && outer == Box{50, 50, 1000, 800};
  }, 10000));
  shot("game-normal");
  EXPECT_EQ(outer, (Box{50, 50, 1000, 800}));
  EXPECT_EQ(browser.width, 985);
  EXPECT_EQ(browser.height, 760);
}

TEST_F(Lumdera, ClosingTheGameWindowShowsTheLauncherAgainUnchanged) {
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  const Box before = launcher_box();
  const Window game = log_in();
  ASSERT_NE(game, 0u);
  ASSERT_TRUE(wait_until([&] { return !desk_.viewable(launcher_); }, 5000));
  pause_ms(500);
  desk_.request_close(game);  // what the close box and Alt+F4 ask for
  EXPECT_TRUE(wait_until([&] { return other_windows().empty(); }, 10000)) << "the game window stayed";
  EXPECT_TRUE(wait_until([&] { return desk_.viewable(launcher_); }, 10000)) << "the launcher did not come back";
  EXPECT_TRUE(client_.running());
  EXPECT_EQ(launcher_box(), before);
  EXPECT_EQ(mismatches(outline_of(launcher_, ShapeBounding), expected_outline()), 0) << "outline lost on the way";
  EXPECT_EQ(mismatches(outline_of(launcher_, ShapeInput), expected_outline()), 0) << "outline lost on the way";
  pause_ms(500);
  shot("launcher-back");
  // The guard went with the login browser's new document and is still there.
  click_launcher(kPageBlankX, kPageBlankY, 3);
  pause_ms(1500);
  EXPECT_TRUE(desk_.popups_of(client_.pid()).empty()) << "a context menu opened on the login browser's page";
  desk_.key("Escape");
}

TEST_F(Lumdera, EachLaterGameWindowComesMaximisedWithTheGamePageAsTheFirstDid) {
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  Window game = log_in();
  ASSERT_NE(game, 0u);
  for (int round = 2; round <= 3; ++round) {
    const std::string which = " (game window " + std::to_string(round) + ")";
    ASSERT_TRUE(wait_until([&] { return game_page_fills_browser(game); }, kPageTimeoutMs)) << which;
    desk_.request_close(game);
    ASSERT_TRUE(wait_until([&] { return other_windows().empty(); }, 10000)) << "the game window stayed" << which;
    ASSERT_TRUE(wait_until([&] { return desk_.viewable(launcher_); }, 10000)) << which;
    pause_ms(500);
    const int asked = requests("GET /game/play.php");
    const int loaded = requests("GET /loaded?page=play");
    // The game link of the page the login left behind.
    click_launcher(kPageBlankX, kPageBlankY);
    desk_.key("Tab");
    desk_.key("Return");
    game = game_window();
    ASSERT_NE(game, 0u) << "no game window" << which;
    EXPECT_TRUE(wait_until([&] { return !desk_.viewable(launcher_); }, 5000)) << which;
    EXPECT_TRUE(wait_until([&] {
      return desk_.has_state(game, "_NET_WM_STATE_MAXIMIZED_VERT") && desk_.has_state(game, "_NET_WM_STATE_MAXIMIZED_HORZ");
    }, 5000)) << "not maximised" << which;
    EXPECT_TRUE(wait_until([&] { return requests("GET /loaded?page=play") > loaded; }, kPageTimeoutMs)) << which;
    EXPECT_EQ(requests("GET /game/play.php"), asked + 1) << which;
    EXPECT_TRUE(wait_until([&] { return game_page_fills_browser(game); }, kPageTimeoutMs))
        << "the game page did not fill the game window" << which;
    EXPECT_EQ(desk_.box_of(desk_.frame_of(game)).width, desk_.width()) << which;
  }
  shot("third-game-window");
  // Its normal placement is the description's, as for the first.
  desk_.request_state(game, false, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
  EXPECT_TRUE(wait_until([&] {
    return game_page_fills_browser(game) && desk_.box_of(desk_.frame_of(game)) == Box{50, 50, 1000, 800};
  }, 10000));
}

TEST_F(Lumdera, ChoosingAServerInTheFrameStartsTheGame) {
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  // Username, password, the login button, then the server list link.
  click_launcher(kPageBlankX, kPageBlankY);
  for (int i = 0; i < 4; ++i) desk_.key("Tab");
  desk_.key("Return");
  pause_ms(2500);
  shot("server-list");
  EXPECT_TRUE(other_windows().empty()) << "the game started before a server was chosen";
  // The back link, then into the frame: the first server, then the second.
  for (int i = 0; i < 3; ++i) desk_.key("Tab");
  desk_.key("Return");
  const Window game = game_window();
  ASSERT_NE(game, 0u) << "choosing a server in the frame did not start the game";
  EXPECT_TRUE(wait_until([&] { return !desk_.viewable(launcher_); }, 5000));
  EXPECT_TRUE(wait_until([&] { return game_page_fills_browser(game); }, kPageTimeoutMs))
      << "the game page did not appear in the game window";
  shot("game-from-frame");
  pause_ms(1000);
  EXPECT_TRUE(game_page_fills_browser(game)) << "the game page went away again";
}

TEST_F(Lumdera, LinkButtonsHandTheirAddressesToTheDesktopsWebHandler) {
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  struct Link {
    Box button;
    const char* address;
  };
  const Link links[] = {
      {kOfficialSiteButton, "http://127.0.0.1:18080/"},
      {kRechargeButton, "http://127.0.0.1:18081/?payway=1&name=lmdr"},
      {kForumButton, "http://127.0.0.1:18080/"},
      {kCustomerServiceButton, "http://127.0.0.1:18082/msgrd?v=3&uin=800012345&site=qq&menu=yes"},
  };
  std::vector<std::string> expected;
  for (const Link& l : links) {
    click_launcher(centre_x(l.button), centre_y(l.button));
    expected.push_back(l.address);
    EXPECT_TRUE(wait_until([&] { return home_->opened_addresses().size() >= expected.size(); }, 8000))
        << "nothing opened for " << l.address;
  }
  EXPECT_EQ(home_->opened_addresses(), expected);

  // The minimise button iconifies the launcher; the program goes on.
  click_launcher(centre_x(kMinimizeButton), centre_y(kMinimizeButton));
  EXPECT_TRUE(wait_until([&] { return desk_.iconic(launcher_) || desk_.has_state(launcher_, "_NET_WM_STATE_HIDDEN"); }, 5000));
  EXPECT_TRUE(client_.running());
  // Back from the task bar, with its outline as before.
  desk_.request_activate(launcher_);
  EXPECT_TRUE(wait_until([&] { return desk_.viewable(launcher_); }, 5000)) << "the launcher did not come back";
  EXPECT_EQ(mismatches(outline_of(launcher_, ShapeBounding), expected_outline()), 0);
  EXPECT_EQ(mismatches(outline_of(launcher_, ShapeInput), expected_outline()), 0);
}

TEST_F(Lumdera, DesktopEntryIsWrittenOnceAndThenLeftAlone) {
  const std::string entry = home_->desktop() + "/ZentapaLumdera.desktop";
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { struct stat st {}; return stat(entry.c_str(), &st) == 0; }, 5000));
  const std::string text = read_file(entry);
  char real[PATH_MAX];
  ASSERT_NE(realpath(required("E2E_CLIENT").c_str(), real), nullptr);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nName=ZentapaLumdera\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"" + std::string(real) + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=zentapa-lumdera\n"), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(stat(entry.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  click_launcher(centre_x(kCloseButton), centre_y(kCloseButton));
  ASSERT_EQ(client_.wait_exit(15000), 0);

  // A person's own change to the entry survives the next start.
  const std::string changed = text + "# kept by its owner\n";
  ASSERT_TRUE(write_file(entry, changed, 0755));
  struct stat before {};
  ASSERT_EQ(stat(entry.c_str(), &before), 0);
  launcher_ = 0;
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  EXPECT_EQ(read_file(entry), changed);
  struct stat after {};
  ASSERT_EQ(stat(entry.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(Lumdera, CloseButtonEndsTheProgramWithExitCodeZero) {
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  click_launcher(centre_x(kCloseButton), centre_y(kCloseButton));
  const std::optional<int> status = client_.wait_exit(15000);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, 0);
}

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
  const std::string site = "http://127.0.0.1:18080/";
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

// --- the browser as a safe place -----------------------------------------------------------------

// Where the hostile pages' halves are, in launcher client coordinates.
constexpr int kPageLeftHalfX = kLoginPageArea.x + kLoginPageArea.width / 4;
constexpr int kPageRightHalfX = kLoginPageArea.x + kLoginPageArea.width * 3 / 4;
constexpr int kPageMiddleY = kLoginPageArea.y + kLoginPageArea.height / 2;

const std::string kPlayersReport = "the player's own report, not to be lost\n";

// How a page starts a download.
enum class DownloadFrom { kPageLink, kHiddenFrame, kGamePageMenu };

class LumderaDownload : public Lumdera, public ::testing::WithParamInterface<DownloadFrom> {};

TEST_P(LumderaDownload, AsksWhereToSaveAndCancelLeavesTheFolderAsItWas) {
  const DownloadFrom from = GetParam();
  // A file of the name the download suggests is there already, and one more.
  ASSERT_TRUE(write_file(home_->downloads() + "/report.txt", kPlayersReport));
  ASSERT_TRUE(write_file(home_->downloads() + "/notes.txt", "other\n"));
  const auto before = folder_state(home_->downloads());
  const int attachments = requests("GET /attachment");
  ASSERT_TRUE(hostile(from == DownloadFrom::kPageLink      ? "downloads"
                      : from == DownloadFrom::kHiddenFrame ? "download_frame"
                                                           : "to_game"));
  const int logins = requests("GET /login/index.php");
  const int game_beats = requests("GET /report?page=game");
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return requests("GET /login/index.php") > logins; }, kPageTimeoutMs));
  if (from == DownloadFrom::kPageLink) {
    pause_ms(1500);
    click_launcher(kPageLeftHalfX, kPageMiddleY);
  } else if (from == DownloadFrom::kGamePageMenu) {
    const Window game = game_window();
    ASSERT_NE(game, 0u);
    ASSERT_TRUE(wait_until([&] { return requests("GET /report?page=game") > game_beats + 2; }, kPageTimeoutMs));
    const Box c = desk_.box_of(game);
    desk_.click(centre_x(c), centre_y(c), 3);
    ASSERT_TRUE(wait_until([&] { return !desk_.popups_of(client_.pid()).empty(); }, 5000)) << "no context menu";
    shot("download-context-menu");
    // Open Link, Open Link in New Window, Download Linked File.
    for (int i = 0; i < 3; ++i) desk_.key("Down");
    desk_.key("Return");
  }
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs)) << "the download did not ask where to save";
  pause_ms(500);
  shot(std::string("save-dialog-") + ::testing::PrintToString(static_cast<int>(from)));
  EXPECT_EQ(requests("GET /attachment"), attachments + 1);
  desk_.key("Escape");
  EXPECT_TRUE(save_dialog_gone(5000));
  pause_ms(1500);
  EXPECT_EQ(folder_state(home_->downloads()), before) << "the folder changed without the player's yes";
  EXPECT_TRUE(windows_named(kSaveDialog).empty()) << "asked again";
  EXPECT_TRUE(client_.running());
}

INSTANTIATE_TEST_SUITE_P(Sources, LumderaDownload,
                         ::testing::Values(DownloadFrom::kPageLink, DownloadFrom::kHiddenFrame, DownloadFrom::kGamePageMenu),
                         [](const ::testing::TestParamInfo<DownloadFrom>& info) {
                           switch (info.param) {
                             case DownloadFrom::kPageLink: return "PageLink";
                             case DownloadFrom::kHiddenFrame: return "HiddenFrame";
                             case DownloadFrom::kGamePageMenu: return "GamePageMenu";
                           }
                           return "";
                         });

TEST_F(Lumdera, SavingWritesTheChosenFileAndReplacesOneOnlyAfterTheQuestion) {
  const std::string folder = home_->downloads();
  ASSERT_TRUE(write_file(folder + "/report.txt", kPlayersReport));
  ASSERT_TRUE(hostile("downloads"));
  const int logins = requests("GET /login/index.php");
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return requests("GET /login/index.php") > logins; }, kPageTimeoutMs));
  pause_ms(1500);

  // A new name: the question starts in the Downloads folder with the page's name, and Save
  // writes the download there, under that name alone.
  click_launcher(kPageRightHalfX, kPageMiddleY);
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs));
  pause_ms(500);
  desk_.key("Return");
  const std::string saved = folder + "/new-report.bin";
  EXPECT_TRUE(wait_until([&] { return read_file(saved).size() == 200000; }, 10000)) << "nothing saved";
  EXPECT_EQ(read_file(saved), attachment_bytes("new-report.bin", 200000));
  pause_ms(500);
  std::set<std::string> names;
  for (const auto& [name, facts] : folder_state(folder)) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"new-report.bin", "report.txt"}));

  // The player's file of the same name: the dialog asks before it replaces it, and no keeps it.
  const auto before = folder_state(folder);
  click_launcher(kPageLeftHalfX, kPageMiddleY);
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs));
  pause_ms(500);
  const std::size_t with_dialog = viewable_windows();
  desk_.key("Return");
  ASSERT_TRUE(wait_until([&] { return viewable_windows() > with_dialog; }, 5000)) << "replaced without asking";
  pause_ms(500);
  shot("save-dialog-asks-before-replacing");
  desk_.key("Escape");
  EXPECT_TRUE(wait_until([&] { return viewable_windows() == with_dialog; }, 5000));
  desk_.key("Escape");
  EXPECT_TRUE(save_dialog_gone(5000));
  pause_ms(1500);
  EXPECT_EQ(folder_state(folder), before);

  // Yes to both questions: the download takes the file's place, and nothing else is left.
  click_launcher(kPageLeftHalfX, kPageMiddleY);
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs));
  pause_ms(500);
  desk_.key("Return");
  ASSERT_TRUE(wait_until([&] { return viewable_windows() > with_dialog; }, 5000));
  pause_ms(300);
  desk_.key("Return");
  EXPECT_TRUE(wait_until([&] { return read_file(folder + "/report.txt") == attachment_bytes("report.txt", 4096); }, 10000));
  names.clear();
  for (const auto& [name, facts] : folder_state(folder)) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"new-report.bin", "report.txt"}));
}

TEST_F(Lumdera, APageThatStartsFiftyDownloadsAsksOnceAndWritesNothing) {
  ASSERT_TRUE(hostile("download_flood"));
  const int attachments = requests("GET /attachment");
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs));
  // The others arrive while the question is open, and are refused.
  EXPECT_TRUE(wait_until([&] { return requests("GET /attachment") - attachments >= 50; }, 10000))
      << requests("GET /attachment") - attachments << " of the page's downloads were asked for";
  pause_ms(1500);
  shot("download-flood");
  EXPECT_EQ(windows_named(kSaveDialog).size(), 1u);
  desk_.key("Escape");
  EXPECT_TRUE(save_dialog_gone(5000));
  pause_ms(2000);
  EXPECT_TRUE(windows_named(kSaveDialog).empty()) << "a refused download asked after all";
  EXPECT_TRUE(folder_state(home_->downloads()).empty());
  EXPECT_TRUE(client_.running());
}

TEST_F(Lumdera, AWindowFloodReachesTheDesktopsBrowserOnceASecondAndTenTimesAMinute) {
  ASSERT_TRUE(hostile("window_flood"));
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return !home_->opened_addresses().empty(); }, kPageTimeoutMs));
  pause_ms(4500);
  const std::size_t early = home_->opened_addresses().size();
  EXPECT_GE(early, 3u);
  EXPECT_LE(early, 6u) << "more than one a second";
  EXPECT_TRUE(wait_until([&] { return home_->opened_addresses().size() >= 10; }, 15000));
  pause_ms(3000);
  const std::vector<std::string> opened = home_->opened_addresses();
  EXPECT_EQ(opened.size(), 10u) << "more than ten a minute";
  for (const std::string& a : opened) EXPECT_EQ(a.rfind("http://127.0.0.1:18080/?flood=", 0), 0u) << a;
  EXPECT_TRUE(other_windows().empty()) << "the client opened a window of its own";
  EXPECT_TRUE(client_.running());
}

// The ids the page of that name reported itself with (each load has a new one), in order, in the
// request log from byte `from` on.
std::vector<std::string> page_ids(const std::string& page, std::size_t from) {
  std::vector<std::string> ids;
  std::istringstream in(read_file(required("E2E_REQUEST_LOG")).substr(from));
  const std::string key = "/report?page=" + page + "&id=";
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    const std::string id = line.substr(at + key.size(), line.find('&', at + key.size()) - at - key.size());
    if (ids.empty() || ids.back() != id) ids.push_back(id);
  }
  return ids;
}

TEST_F(Lumdera, RedirectsToAFileLeaveTheSharedEngineAndBothPagesAsTheyWere) {
  ASSERT_TRUE(hostile("redirects", "redirects"));
  const std::size_t log_from = read_file(required("E2E_REQUEST_LOG")).size();
  const int logins = requests("GET /login/index.php"), plays = requests("GET /game/play.php");
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return requests("GET /to-file?login-top") > 0; }, kPageTimeoutMs));
  const std::set<pid_t> engines = engine_processes(client_.pid());
  ASSERT_FALSE(engines.empty());
  EXPECT_EQ(requests("GET /to-file?login-frame"), 1);
  const Window game = game_window();
  ASSERT_NE(game, 0u) << "the login page did not live on to start the game";
  ASSERT_TRUE(wait_until([&] { return requests("GET /to-file?game-top") > 0; }, kPageTimeoutMs));
  EXPECT_EQ(requests("GET /to-file?game-frame"), 1);
  const int beats = requests("GET /report?page=game");
  pause_ms(2000);
  EXPECT_GT(requests("GET /report?page=game"), beats) << "the game page went quiet";
  EXPECT_EQ(engine_processes(client_.pid()), engines) << "the engine process went";
  // Each page was loaded once and kept its state: one id from first to last.
  EXPECT_EQ(requests("GET /login/index.php"), logins + 1);
  EXPECT_EQ(requests("GET /game/play.php"), plays + 1);
  EXPECT_EQ(page_ids("login", log_from).size(), 1u);
  EXPECT_EQ(page_ids("game", log_from).size(), 1u);
  shot("after-redirects-to-a-file");
  EXPECT_TRUE(client_.running());
}

// The resident memory of a process in bytes, 0 once it is gone.
std::uint64_t resident_bytes(pid_t pid) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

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
      60000, 100);
  EXPECT_TRUE(ended) << "the engine grew to " << most / (1024 * 1024) << " MB and lives on";
  // The limit is 2 GB, looked at every second.
  EXPECT_LT(most, 3800ull * 1024 * 1024) << "the engine grew to " << most / (1024 * 1024) << " MB";
  EXPECT_TRUE(wait_until([&] { return requests("GET /report?page=memory") > loads + 1; }, kPageTimeoutMs))
      << "the page was not loaded again after its engine's end";
  EXPECT_TRUE(client_.running());
}

TEST_F(Lumdera, ThePagesStorageHasAQuotaTheEngineEnforces) {
  ASSERT_TRUE(hostile("storage"));
  ASSERT_NE(start(), 0u);
  std::string report;
  ASSERT_TRUE(wait_until(
      [&] {
        std::istringstream in(read_file(required("E2E_REQUEST_LOG")));
        for (std::string line; std::getline(in, line);) {
          if (line.find("/report?page=storage&") != std::string::npos) report = line.substr(line.find("mb="));
        }
        return !report.empty();
      },
      60000))
      << "the page never said how far it got";
  const int stored = std::atoi(report.c_str() + 3);
  EXPECT_NE(report.find("error=QuotaExceededError"), std::string::npos) << report;
  EXPECT_LE(stored, 50) << report;
  EXPECT_GT(stored, 0) << "nothing could be stored at all: " << report;
}

// What a hostile page reported of itself, "KEY=VALUE", in order, from byte `from` of the log on.
std::vector<std::string> page_reports(const std::string& page, const std::string& key, std::size_t from) {
  std::vector<std::string> out;
  std::istringstream in(read_file(required("E2E_REQUEST_LOG")).substr(from));
  const std::string prefix = "/report?page=" + page + "&" + key + "=";
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(prefix);
    if (at != std::string::npos) out.push_back(line.substr(at + prefix.size()));
  }
  return out;
}

TEST_F(Lumdera, TheLoginPageGetsNeitherFullScreenNorThePointerAndTheGamePageBothUntilEscape) {
  ASSERT_TRUE(hostile("full_screen", "full_screen"));
  const std::size_t log_from = read_file(required("E2E_REQUEST_LOG")).size();
  const int logins = requests("GET /login/index.php");
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return requests("GET /login/index.php") > logins; }, kPageTimeoutMs));
  pause_ms(1500);
  const Box placed = launcher_box();
  click_launcher(kPageLeftHalfX, kPageMiddleY);
  EXPECT_TRUE(wait_until([&] { return page_reports("login", "fullscreen", log_from).size() == 1 &&
                                      page_reports("login", "pointerlock", log_from).size() == 1; }, 5000));
  EXPECT_EQ(page_reports("login", "fullscreen", log_from), std::vector<std::string>{"refused"});
  EXPECT_EQ(page_reports("login", "pointerlock", log_from), std::vector<std::string>{"refused"});
  EXPECT_EQ(launcher_box(), placed);
  EXPECT_FALSE(desk_.has_state(launcher_, "_NET_WM_STATE_FULLSCREEN"));

  // The page goes on to the game, whose window may be taken whole, and the pointer with it.
  const Window game = game_window();
  ASSERT_NE(game, 0u);
  pause_ms(1500);
  const Box c = desk_.box_of(game);
  desk_.click(centre_x(c), centre_y(c));
  EXPECT_TRUE(wait_until([&] { return desk_.has_state(game, "_NET_WM_STATE_FULLSCREEN"); }, 5000));
  EXPECT_TRUE(wait_until([&] { return page_reports("game", "pointerlock", log_from).size() == 1; }, 5000));
  EXPECT_EQ(page_reports("game", "fullscreen", log_from), std::vector<std::string>{"on"});
  EXPECT_EQ(page_reports("game", "pointerlock", log_from), std::vector<std::string>{"on"});
  shot("game-page-full-screen");
  // Escape gives both back, as the engine has it.
  desk_.key("Escape");
  EXPECT_TRUE(wait_until([&] { return !desk_.has_state(game, "_NET_WM_STATE_FULLSCREEN"); }, 5000));
  if (page_reports("game", "pointerlock", log_from).size() < 2) desk_.key("Escape");
  EXPECT_TRUE(wait_until([&] { return page_reports("game", "pointerlock", log_from).size() == 2; }, 5000));
  EXPECT_EQ(page_reports("game", "fullscreen", log_from), (std::vector<std::string>{"on", "off"}));
  EXPECT_EQ(page_reports("game", "pointerlock", log_from), (std::vector<std::string>{"on", "off"}));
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
