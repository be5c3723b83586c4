// What the end-to-end tests of the gtk client share: the client under a real X server and window
// manager, driven as a person would drive it (pointer and keyboard through XTest, the screen's
// pixels, window outlines and the window manager's view of the windows), with the demo
// platform's sites on the loopback ports the client under test is built for.
#pragma once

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


inline constexpr std::uint32_t kButtonFace = 0xF0F0F0;

// The part of the login browser that the black panel lets show (the browser reaches beyond it).
inline constexpr Box kLoginPageArea{52, 140, 996, 561};
// A blank spot of the login page, clear of its links and fields.
inline constexpr int kPageBlankX = 200, kPageBlankY = 650;

inline constexpr int kStartTimeoutMs = 30000;
inline constexpr int kPageTimeoutMs = 20000;

inline std::string required(const char* name) { return required_variable(name, "tests/e2e/run.sh"); }

// The sites the client is built for, "http://HOST:PORT" (tests/e2e/run.sh reads them from the build).
inline std::string official_site() { return "http://" + required("E2E_OFFICIAL_SITE_HOST"); }
inline std::string recharge_site() { return "http://" + required("E2E_RECHARGE_SITE_HOST"); }
inline std::string contact_site() { return "http://" + required("E2E_CONTACT_SERVICE_HOST"); }

// Where the launcher's description puts things, in launcher client coordinates.
inline const Box kCloseButton = launcher_button(required("E2E_SOURCE_DIR"), "关闭按钮").box;
inline const Box kMinimizeButton = launcher_button(required("E2E_SOURCE_DIR"), "最小化按钮").box;
inline const Box kOfficialSiteButton = launcher_button(required("E2E_SOURCE_DIR"), "图形按钮1").box;
inline const Box kRechargeButton = launcher_button(required("E2E_SOURCE_DIR"), "图形按钮2").box;
inline const Box kForumButton = launcher_button(required("E2E_SOURCE_DIR"), "图形按钮3").box;
inline const Box kCustomerServiceButton = launcher_button(required("E2E_SOURCE_DIR"), "图形按钮4").box;

// The launcher's background picture as the program embeds it.
inline const Shot& skin() {
  static const Shot s = Shot::load(required("E2E_SOURCE_DIR") + "/resources/pictures/launcher_skin.gif");
  return s;
}

// What the launcher's outline must be: every point of the skin that is not pure white.
inline std::vector<bool> expected_outline() { return mask_without(skin(), kWhite, kLauncherWidth, kLauncherHeight); }

// Requests the demo platform has logged ("SECONDS SITE METHOD TARGET") whose method and target
// begin with `what`, e.g. "GET /login/index.php".
inline int requests(const std::string& what) { return logged_requests(required("E2E_REQUEST_LOG"), what); }

// The demo platform's command: "start [options...]" or "stop".
inline bool platform(const std::string& command) { return std::system((required("E2E_PLATFORM") + " " + command).c_str()) == 0; }

// The engine's web processes started by the client process.
inline std::set<pid_t> engine_processes(pid_t client) {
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
inline std::map<std::string, std::string> folder_state(const std::string& folder) {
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
inline std::string attachment_bytes(const std::string& name, std::size_t size) {
  const std::string unit = "lumdera download " + name + "\n";
  std::string out;
  while (out.size() < size) out += unit;
  return out.substr(0, size);
}

// The title of the question where to save a download.
inline constexpr char kSaveDialog[] = "保存文件";

class Lumdera : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<Home>(required("E2E_WORK"));
    ASSERT_GT(skin().width, 0) << "the launcher's skin picture could not be decoded";
  }

  void TearDown() override {
    if (HasFailure()) shot("failed-" + test_name());
    client_.stop();
    // The next test finds the platform as the run started it.
    if (platform_changed_ && !platform("start")) std::fprintf(stderr, "the demo platform did not start again\n");
  }

  // The running test's name as a file name: a parameterised test's holds a '/'.
  static std::string test_name() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
  }

  std::string log_path() const { return required("E2E_SHOTS") + "/" + test_name() + ".log"; }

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

  // The client's own page of a failed load covers the login page's area (its background is the
  // colour below), and has settled.
  static constexpr std::uint32_t kOwnPageBackground = 0x20242B;
  bool own_page_shown(int timeout_ms = kPageTimeoutMs) {
    return wait_until(
        [&] {
          const Box b = launcher_box();
          const Shot s = desk_.grab();
          int ours = 0, total = 0;
          for (int y = kLoginPageArea.y; y < kLoginPageArea.y + kLoginPageArea.height; y += 7) {
            for (int x = kLoginPageArea.x; x < kLoginPageArea.x + kLoginPageArea.width; x += 7) {
              const int sx = b.x + x, sy = b.y + y;
              if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) continue;
              ours += s.at(sx, sy) == kOwnPageBackground;
              ++total;
            }
          }
          return total > 0 && ours * 10 > total * 8;
        },
        timeout_ms, 100);
  }

  // The page's text as the player can copy it: all of it selected and copied, then the
  // selection dropped again.
  std::string page_text() {
    click_launcher(kPageBlankX, kPageBlankY);
    desk_.key("a", "Control_L");
    desk_.key("c", "Control_L");
    const std::string text = desk_.clipboard_text();
    click_launcher(kPageBlankX, kPageBlankY);
    return text;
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

  // The game page's extent, found on the screen: the game window's client area is painted in
  // the button-face colour wherever the browser does not cover it. Each side is looked for from
  // the client area's edge inwards, along the middle row and a column a quarter in.
  Box game_page_on_screen(Window game) {
    const Box c = desk_.box_of(game);
    const Shot s = desk_.grab();
    auto page = [&](int x, int y) { return x >= 0 && y >= 0 && x < s.width && y < s.height && s.at(x, y) != kButtonFace; };
    const int row = c.y + c.height / 2, column = c.x + c.width / 4;
    int left = c.x + c.width, right = c.x - 1, top = c.y + c.height, bottom = c.y - 1;
    for (int x = c.x; x < c.x + c.width && left == c.x + c.width; ++x) if (page(x, row)) left = x;
    for (int x = c.x + c.width - 1; x >= c.x && right == c.x - 1; --x) if (page(x, row)) right = x;
    for (int y = c.y; y < c.y + c.height && top == c.y + c.height; ++y) if (page(column, y)) top = y;
    for (int y = c.y + c.height - 1; y >= c.y && bottom == c.y - 1; --y) if (page(column, y)) bottom = y;
    if (right < left || bottom < top) return Box{};
    return Box{left, top, right - left + 1, bottom - top + 1};
  }

  // The widest band of the window's background that the game page leaves at any side of the
  // game window's client area (the whole width when no page is seen).
  int game_page_band(Window game) {
    const Box c = desk_.box_of(game);
    const Box p = game_page_on_screen(game);
    if (p.width == 0) return std::max(c.width, c.height);
    return std::max({p.x - c.x, p.y - c.y, c.x + c.width - (p.x + p.width), c.y + c.height - (p.y + p.height)});
  }

  // The game page is drawn over the whole browser, and the browser fills the game window's
  // client area, whatever the window manager's frame around it.
  bool game_page_fills_browser(Window game) { return game_page_band(game) <= 1; }

  // The hostile pages take the platform's place: `login` at the login address, `game` at the
  // game's (tests/e2e/pages); `options` are more of tests/e2e/hostile_site.py's.
  bool hostile(const std::string& login, const std::string& game = "game", const std::string& options = "") {
    platform_changed_ = true;
    return platform("hostile --login " + login + " --game " + game + (options.empty() ? "" : " " + options));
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

}  // namespace e2e
