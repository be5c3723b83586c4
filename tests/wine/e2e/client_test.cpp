// The Windows client under Wine, driven through X as a person would: pointer and keyboard through
// XTest, the screen's pixels, the window outlines and the window manager's view of the windows.
// Run by tests/wine/e2e.sh inside tests/wine/run.sh, which gives every run a fresh prefix.
//
// Wine has no HTML engine: its WebBrowser component is created and in-place activates but shows
// no page. The WineLauncher tests run the client with it; the StandIn tests run the same program
// with the stand-in component of platform/win32/tests in its place, to log in, open the game
// window, type into the pages and put the guard on a document window.
// GoogleTest before Xlib, whose macros (None, Bool) would clash with its names.
#include <gtest/gtest.h>

#include <X11/extensions/shape.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desk.h"
#include "launcher.h"
#include "session.h"

namespace e2e {
namespace {

// Points of the black panel that the login browser leaves uncovered: its left strip and the
// strip below the browser.
constexpr int kPanelLeftStripX = 49, kPanelLeftStripY = 300;
constexpr int kPanelBottomStripX = 600, kPanelBottomStripY = 705;

// A first start in a fresh prefix sets up the component system and fonts; later ones are quicker.
constexpr int kStartTimeoutMs = 90000;

std::string required(const char* name) { return required_variable(name, "tests/wine/e2e.sh"); }

// Where the launcher's description puts things, in launcher client coordinates.
using Button = LauncherButton;
const Button& kCloseButton = launcher_button(required("E2E_SOURCE_DIR"), "关闭按钮");
const Button& kMinimizeButton = launcher_button(required("E2E_SOURCE_DIR"), "最小化按钮");
const Button& kOfficialSiteButton = launcher_button(required("E2E_SOURCE_DIR"), "图形按钮1");
const Button& kRechargeButton = launcher_button(required("E2E_SOURCE_DIR"), "图形按钮2");
const Button& kForumButton = launcher_button(required("E2E_SOURCE_DIR"), "图形按钮3");
const Button& kCustomerServiceButton = launcher_button(required("E2E_SOURCE_DIR"), "图形按钮4");

// A picture of the repository, decoded independently of the program's decoders.
Shot decode(const std::string& name) { return Shot::load(required("E2E_SOURCE_DIR") + "/resources/" + name); }

const Shot& skin() {
  static const Shot s = decode("pictures/launcher_skin.gif");
  return s;
}

// What the launcher's outline must be: every point of the skin that is not pure white.
std::vector<bool> expected_outline() { return mask_without(skin(), kWhite, kLauncherWidth, kLauncherHeight); }

int channel_difference(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return most;
}

// The Windows path of a file under Wine's Z: drive, as GetModuleFileName gives it.
std::string windows_path(const std::string& unix_path) {
  char real[PATH_MAX];
  if (!realpath(unix_path.c_str(), real)) return {};
  std::string out = "Z:" + std::string(real);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The Windows program as one wine process: its _NET_WM_PID is this process's id. Its group
// is left as it is when it has ended.
class WineProgram : public Process {
 public:
  WineProgram() : Process(Ending{.poll_ms = 50, .grace_ms = 5000, .group_too = false}) {}

  void start(const std::string& exe, const std::string& log, const std::string& path_first,
             std::vector<std::string> own_environment = {}) {
    const char* path = std::getenv("PATH");
    own_environment.push_back("PATH=" + path_first + ":" + std::string(path ? path : "/usr/bin:/bin"));
    Process::start({"wine", exe}, environment_with(own_environment), log);
  }
};

class WineLauncher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Wine hands http addresses to winebrowser, which runs xdg-open: this one records them.
    const std::string run = required("WINE_RUN_DIR");
    mkdir((run + "/recorder").c_str(), 0755);
    const std::string recorder = run + "/recorder/xdg-open";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << run << "/opened-addresses.txt'\n";
    chmod(recorder.c_str(), 0755);
  }

  void SetUp() override {
    ASSERT_GT(skin().width, 0) << "the launcher's skin picture could not be decoded";
    std::remove(addresses_file().c_str());
  }

  void TearDown() override {
    if (HasFailure()) shot("failed-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    program_.stop();
  }

  static std::string addresses_file() { return required("WINE_RUN_DIR") + "/opened-addresses.txt"; }

  std::vector<std::string> opened_addresses() { return lines_of(addresses_file()); }

  std::string log_path() const {
    return required("E2E_SHOTS") + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
  }

  void shot(const std::string& name) {
    const std::string path = required("E2E_SHOTS") + "/" + name + ".png";
    if (!desk_.grab().save_png(path)) std::fprintf(stderr, "could not save %s\n", path.c_str());
  }

  // Starts the program and waits for its first window to be shown.
  Window start(const std::string& exe, std::vector<std::string> own_environment = {}) {
    program_.start(exe, log_path(), required("WINE_RUN_DIR") + "/recorder", std::move(own_environment));
    Window found = 0;
    wait_until(
        [&] {
          const auto managed = desk_.managed_windows_of(program_.pid());
          found = managed.empty() ? 0 : managed.front();
          return (found != 0 && desk_.viewable(found)) || !program_.running();
        },
        kStartTimeoutMs, 50);
    return found && desk_.viewable(found) ? found : 0;
  }

  Window start_launcher() {
    launcher_ = start(required("E2E_CLIENT"));
    // Let the first paint of the skin and the buttons settle.
    if (launcher_) pause_ms(1500);
    return launcher_;
  }

  Box launcher_box() { return desk_.box_of(launcher_); }

  void click_launcher(int x, int y) {
    const Box b = launcher_box();
    desk_.click(b.x + x, b.y + y);
  }

  std::vector<bool> bounding_outline() { return desk_.shape_mask(launcher_, ShapeBounding, kLauncherWidth, kLauncherHeight); }

  // Differences between the screen and what the launcher must show: the skin where no control
  // is, and each button's picture from its top left corner on black.
  struct Drawing {
    int skin_points = 0, skin_wrong = 0;
    int button_points = 0, button_far_off = 0;
    double button_mean_difference = 0;
  };
  Drawing compare_drawing(const Shot& s, const Box& b) {
    Drawing d;
    const Shot& k = skin();
    // The skin's top band, above every control.
    for (int y = 0; y < 45; ++y) {
      for (int x = 0; x < k.width; ++x) {
        if (k.at(x, y) == kWhite) continue;
        ++d.skin_points;
        d.skin_wrong += s.at(b.x + x, b.y + y) != k.at(x, y);
      }
    }
    long total = 0;
    for (const Button& button : launcher_buttons(required("E2E_SOURCE_DIR"))) {
      const Shot p = decode(button.picture);
      for (int y = 0; y < button.box.height; ++y) {
        for (int x = 0; x < button.box.width; ++x) {
          const std::uint32_t want = x < p.width && y < p.height ? p.at(x, y) : 0x000000;
          const int diff = channel_difference(s.at(b.x + button.box.x + x, b.y + button.box.y + y), want);
          ++d.button_points;
          total += diff;
          d.button_far_off += diff > 24;
        }
      }
    }
    d.button_mean_difference = d.button_points ? static_cast<double>(total) / d.button_points : 0;
    return d;
  }

  Desk desk_;
  WineProgram program_;
  Window launcher_ = 0;
};

TEST_F(WineLauncher, LauncherAppearsCentredShapedAndDrawnWithItsButtons) {
  ASSERT_NE(start_launcher(), 0u) << "no launcher window appeared";
  const Box b = launcher_box();
  expect_launcher_placed(desk_, launcher_);
  EXPECT_EQ(desk_.box_of(desk_.frame_of(launcher_)), b) << "the window manager decorated the borderless launcher";
  const auto icons = desk_.icon_sizes(launcher_);
  EXPECT_FALSE(icons.empty()) << "the launcher offers no icon";
  for (const auto& [w, h] : icons) std::printf("the launcher offers a %dx%d icon\n", w, h);

  EXPECT_EQ(mismatches(bounding_outline(), expected_outline()), 0) << "the outline differs from the skin";

  shot("launcher");
  const Drawing d = compare_drawing(desk_.grab(), b);
  EXPECT_GT(d.skin_points, 10000);
  EXPECT_EQ(d.skin_wrong, 0) << "the skin is not drawn as the picture is";
  EXPECT_LT(d.button_mean_difference, 3.0) << "the buttons do not show their pictures";
  EXPECT_LT(d.button_far_off, d.button_points / 100)
      << "the buttons do not show their pictures: " << d.button_far_off << " of " << d.button_points << " points";
  // The panel's strips stay black around the browser.
  const Shot s = desk_.grab();
  EXPECT_EQ(s.at(b.x + kPanelLeftStripX, b.y + kPanelLeftStripY), 0x000000u);
  EXPECT_EQ(s.at(b.x + kPanelBottomStripX, b.y + kPanelBottomStripY), 0x000000u);

  // A program behind the launcher gets the presses on pure white points of the skin, and none
  // of those on the skin itself.
  const Window behind = desk_.create_press_catcher(b);
  pause_ms(500);
  const Shot& k = skin();
  ASSERT_EQ(k.at(0, 0), kWhite) << "the skin's corner is expected to be cut away";
  desk_.click(b.x + 0, b.y + 0);
  desk_.click(b.x + kLauncherWidth - 2, b.y + kLauncherHeight / 2);
  EXPECT_EQ(desk_.presses_on(behind), 2) << "presses outside the outline did not reach the window behind";
  const int fx = 20, fy = 300;
  ASSERT_NE(k.at(fx, fy), kWhite);
  desk_.click(b.x + fx, b.y + fy);
  pause_ms(300);
  EXPECT_EQ(desk_.presses_on(behind), 0) << "a press on the skin went through the launcher";
  shot("launcher-over-green");
  desk_.destroy(behind);
}

TEST_F(WineLauncher, DraggingThePanelStripsMovesTheLauncher) {
  ASSERT_NE(start_launcher(), 0u);
  struct Drag {
    int x, y, dx, dy;
  };
  const Drag drags[] = {{kPanelLeftStripX, kPanelLeftStripY, -60, 40}, {kPanelBottomStripX, kPanelBottomStripY, 70, -50}};
  for (const Drag& g : drags) {
    const Box before = launcher_box();
    desk_.drag(before.x + g.x, before.y + g.y, before.x + g.x + g.dx, before.y + g.y + g.dy);
    Box after{};
    EXPECT_TRUE(wait_until([&] { after = launcher_box(); return after.x != before.x || after.y != before.y; }, 5000))
        << "a drag from " << g.x << "," << g.y << " did not move the launcher";
    pause_ms(500);
    after = launcher_box();
    // The window manager may take the first step or two of the motion as the start of the move.
    EXPECT_NEAR(after.x - before.x, g.dx, 12) << "from " << g.x << "," << g.y;
    EXPECT_NEAR(after.y - before.y, g.dy, 12) << "from " << g.x << "," << g.y;
    EXPECT_EQ(after.width, kLauncherWidth);
  }
  EXPECT_EQ(mismatches(bounding_outline(), expected_outline()), 0) << "the outline was lost on the way";
  shot("launcher-moved");
}

TEST_F(WineLauncher, LinkButtonsHandTheirAddressesToTheShellAndMinimiseIconifies) {
  ASSERT_NE(start_launcher(), 0u);
  const std::string official = "http://" + required("E2E_OFFICIAL_SITE_HOST") + "/";
  const std::string recharge = "http://" + required("E2E_RECHARGE_SITE_HOST") + "/?payway=1&name=lmdr";
  const std::string contact = "http://" + required("E2E_CONTACT_SERVICE_HOST") + "/msgrd?v=3&uin=" +
                              required("E2E_CUSTOMER_SERVICE_QQ") + "&site=qq&menu=yes";
  struct Link {
    Button button;
    std::string address;
  };
  const Link links[] = {{kOfficialSiteButton, official},
                        {kRechargeButton, recharge},
                        {kForumButton, official},
                        {kCustomerServiceButton, contact}};
  std::vector<std::string> expected;
  for (const Link& l : links) {
    click_launcher(centre_x(l.button.box), centre_y(l.button.box));
    expected.push_back(l.address);
    EXPECT_TRUE(wait_until([&] { return opened_addresses().size() >= expected.size(); }, 20000))
        << "nothing reached the shell for " << l.address;
  }
  EXPECT_EQ(opened_addresses(), expected);

  click_launcher(centre_x(kMinimizeButton.box), centre_y(kMinimizeButton.box));
  EXPECT_TRUE(wait_until([&] { return desk_.iconic(launcher_) || desk_.has_state(launcher_, "_NET_WM_STATE_HIDDEN"); }, 5000))
      << "the minimise button did not iconify the launcher";
  EXPECT_TRUE(program_.running());
  desk_.request_activate(launcher_);
  EXPECT_TRUE(wait_until([&] { return desk_.viewable(launcher_); }, 5000)) << "the launcher did not come back";
  pause_ms(500);
  EXPECT_EQ(mismatches(bounding_outline(), expected_outline()), 0) << "the outline was lost on the way";
  shot("launcher-restored");
}

// What AccessibilityProbe.exe (tests/wine/accessibility_probe.cpp), run beside the client as a
// screen reader runs, says of the launcher's picture buttons: its exit status and its lines, split
// at the tabs.
struct Probed {
  std::optional<int> status;
  std::vector<std::vector<std::string>> rows;
};

Probed probe(const std::vector<std::string>& args, const std::string& log) {
  Process p;
  std::vector<std::string> argv{"wine", required("E2E_ACCESSIBILITY_PROBE")};
  argv.insert(argv.end(), args.begin(), args.end());
  p.start(argv, environment_with({}), log);
  Probed out;
  out.status = p.wait_exit(60000);
  for (const std::string& line : lines_of(log)) {
    if (line.find('\t') == std::string::npos) continue;  // Wine's own words, and the probe's on failure
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
      fields.push_back(line.substr(from, tab - from));
    }
    fields.push_back(line.substr(from));
    out.rows.push_back(fields);
  }
  return out;
}

// From another process, as a screen reader reads it: each picture button is a push button named
// as a person hears it, in its place on the screen, whose default action is a click.
TEST_F(WineLauncher, EachButtonIsANamedPushButtonToTheAccessibilityInterfaceAndMinimisePresses) {
  ASSERT_NE(start_launcher(), 0u);
  const Box b = launcher_box();
  const std::pair<const Button*, const char*> named[] = {
      {&kCloseButton, "关闭"},          {&kMinimizeButton, "最小化"},    {&kOfficialSiteButton, "官方网站"},
      {&kRechargeButton, "充值中心"}, {&kForumButton, "游戏论坛"}, {&kCustomerServiceButton, "客服中心"},
  };
  const std::string shots = required("E2E_SHOTS");
  const Probed listed = probe({"list"}, shots + "/accessibility-probe-list.log");
  ASSERT_EQ(listed.status, 0) << "the probe could not read the buttons (" << shots << "/accessibility-probe-list.log)";
  constexpr int kPushButtonRole = 43;  // ROLE_SYSTEM_PUSHBUTTON
  for (const auto& [button, name] : named) {
    SCOPED_TRACE(name);
    const auto row = std::find_if(listed.rows.begin(), listed.rows.end(),
                                  [&](const auto& r) { return !r.empty() && r[0] == name; });
    ASSERT_NE(row, listed.rows.end()) << "no button of that name";
    ASSERT_EQ(row->size(), 7u);
    EXPECT_EQ(std::stoi((*row)[1]), kPushButtonRole);
    const Box place{std::stoi((*row)[2]), std::stoi((*row)[3]), std::stoi((*row)[4]), std::stoi((*row)[5])};
    const Box& own = button->box;
    EXPECT_EQ(place, (Box{b.x + own.x, b.y + own.y, own.width, own.height}));
    EXPECT_EQ((*row)[6], "按下");
  }
  EXPECT_EQ(listed.rows.size(), std::size(named)) << "other picture buttons, or one listed twice";

  const Probed pressed = probe({"press", "最小化"}, shots + "/accessibility-probe-press.log");
  ASSERT_EQ(pressed.status, 0) << "the probe could not press the button";
  EXPECT_TRUE(wait_until([&] { return desk_.iconic(launcher_) || desk_.has_state(launcher_, "_NET_WM_STATE_HIDDEN"); }, 5000))
      << "the minimise button's action did not iconify the launcher";
  EXPECT_TRUE(program_.running());
}

// The prefix user's desktop folder, as the prefix links it: there is one user besides Public.
std::string prefix_desktop() {
  const std::string users = required("WINEPREFIX") + "/drive_c/users";
  std::string user;
  if (DIR* d = opendir(users.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "Public") user = name;
    }
    closedir(d);
  }
  return users + "/" + user + "/Desktop";
}

struct ShellLink {
  bool valid = false;
  std::uint32_t flags = 0;
  std::uint32_t show_command = 0;
  std::string bytes;
};

// The fixed header of a shell link file and the flags of what follows it.
ShellLink parse_shell_link(const std::string& bytes) {
  static const unsigned char kClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  ShellLink l;
  l.bytes = bytes;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  if (bytes.size() < 0x4C || u32(0) != 0x4C || std::memcmp(bytes.data() + 4, kClsid, 16) != 0) return l;
  l.valid = true;
  l.flags = u32(20);
  l.show_command = u32(60);
  return l;
}

constexpr std::uint32_t kHasName = 0x4, kHasWorkingDir = 0x10, kHasArguments = 0x20;

TEST_F(WineLauncher, ShortcutIsWrittenOnceAndASecondStartLeavesItUnchanged) {
  const std::string home_shortcut = required("HOME") + "/Desktop/ZentapaLumdera.lnk";
  const std::string prefix_shortcut = prefix_desktop() + "/ZentapaLumdera.lnk";
  std::remove(home_shortcut.c_str());

  ASSERT_NE(start_launcher(), 0u);
  struct stat first {};
  ASSERT_TRUE(wait_until([&] { return stat(home_shortcut.c_str(), &first) == 0; }, 10000))
      << "no shortcut in " << home_shortcut;
  struct stat through_prefix {};
  ASSERT_EQ(stat(prefix_shortcut.c_str(), &through_prefix), 0) << prefix_shortcut;
  EXPECT_EQ(through_prefix.st_ino, first.st_ino) << "the prefix's desktop folder is not the home's";

  const ShellLink link = parse_shell_link(read_file(home_shortcut));
  ASSERT_TRUE(link.valid) << "not a shell link";
  EXPECT_EQ(link.show_command, 5u);
  EXPECT_EQ(link.flags & (kHasName | kHasWorkingDir | kHasArguments), 0u) << "optional texts were set";
  const std::string target = windows_path(required("E2E_CLIENT"));
  EXPECT_NE(lower(link.bytes).find(lower(target)), std::string::npos) << "the shortcut does not point at " << target;

  click_launcher(centre_x(kCloseButton.box), centre_y(kCloseButton.box));
  ASSERT_EQ(program_.wait_exit(20000), 0) << "the close button did not end the program with 0";

  pause_ms(1100);  // a rewrite would show in the modification time
  ASSERT_NE(start_launcher(), 0u);
  pause_ms(2000);
  struct stat second {};
  ASSERT_EQ(stat(home_shortcut.c_str(), &second), 0);
  EXPECT_EQ(read_file(home_shortcut), link.bytes) << "the second start changed the shortcut";
  EXPECT_EQ(second.st_ino, first.st_ino);
  EXPECT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
  EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
  click_launcher(centre_x(kCloseButton.box), centre_y(kCloseButton.box));
  EXPECT_EQ(program_.wait_exit(20000), 0);
}

// Run from a folder whose name code page 936 cannot hold (nor 1252), the program still knows where
// it is: its shortcut names the copy that runs, its folder's name as the file system has it.
TEST_F(WineLauncher, FromAFolderNoCodePageHoldsTheShortcutPointsAtTheCopyThatRuns) {
  const std::string korean = "\xEA\xB2\x8C\xEC\x9E\x84 \xEB\xAA\xA9\xEB\xA1\x9D";  // UTF-8, as the file system names it
  const std::string folder = required("WINE_RUN_DIR") + "/" + korean;
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
  const std::string copy = folder + "/ZentapaLumdera.exe";
  {
    std::ofstream out(copy, std::ios::binary);
    out << read_file(required("E2E_CLIENT"));
  }
  const std::string home_shortcut = required("HOME") + "/Desktop/ZentapaLumdera.lnk";
  std::remove(home_shortcut.c_str());

  launcher_ = start(copy);
  ASSERT_NE(launcher_, 0u) << "the copy showed no launcher";
  struct stat made {};
  ASSERT_TRUE(wait_until([&] { return stat(home_shortcut.c_str(), &made) == 0; }, 10000)) << "no shortcut";
  const ShellLink link = parse_shell_link(read_file(home_shortcut));
  ASSERT_TRUE(link.valid) << "not a shell link";
  // The folder's name in UTF-16, as the link's item list holds the target's path.
  const std::string folder_utf16 = std::string("\x8C\xAC\x84\xC7\x20\x00\xA9\xBA\x5D\xB8", 10);
  EXPECT_NE(link.bytes.find(folder_utf16), std::string::npos) << "the shortcut does not name the folder it runs from";
  click_launcher(centre_x(kCloseButton.box), centre_y(kCloseButton.box));
  EXPECT_EQ(program_.wait_exit(20000), 0);
  std::remove(home_shortcut.c_str());
}

TEST_F(WineLauncher, BrokenDescriptionShowsTheMessageBoxAndEndsWith255) {
  const Window box = start(required("E2E_BROKEN_CLIENT"));
  ASSERT_NE(box, 0u) << "no message box appeared";
  EXPECT_EQ(desk_.name_of(box), "Lumdera");
  EXPECT_LT(desk_.box_of(box).width, kLauncherWidth) << "a launcher appeared, not the message box";
  EXPECT_NE(desk_.frame_of(box), box) << "the message box has no title bar";
  EXPECT_TRUE(program_.running()) << "the program did not wait for the message box";
  shot("fatal-message-box");
  desk_.request_activate(box);
  pause_ms(500);
  desk_.key("Return");
  const std::optional<int> status = program_.wait_exit(20000);
  ASSERT_TRUE(status.has_value()) << "Return did not dismiss the message box";
  EXPECT_EQ(*status, 255);
}

// --- the real program on the stand-in component ------------------------------------------------

// What of these runs is the stand-in's and what is real, said once in the output.
constexpr char kOnTheStandIn[] =
    "[ stand-in ] The tests below run the real program (tk::run with its handlers and window descriptions,\n"
    "[ stand-in ] the win32 backend and its OLE container) under Wine with the stand-in WebBrowser component of\n"
    "[ stand-in ] platform/win32/tests/fake_web_browser.h, through tests/wine/stand_in_client.cpp. On the stand-in:\n"
    "[ stand-in ] the component's window nesting (Shell Embedding, Shell DocObject View, Internet Explorer_Server),\n"
    "[ stand-in ] its BeforeNavigate2 inside Navigate, the documents it commits (NavigateComplete2, DocumentComplete,\n"
    "[ stand-in ] a new document window for each), and the pages with their scripts (Return on a login page logs in,\n"
    "[ stand-in ] N opens the next login page, W asks for windows without end; it opens a window itself for each\n"
    "[ stand-in ] request not cancelled). Real: every window and its placement, the message loop, activation\n"
    "[ stand-in ] and the keyboard focus, the guard's subclassing and re-arm timer, and the X input.\n";

// The colour the stand-in paints its pages in.
constexpr std::uint32_t kStandInPage = 0xE8F0FF;
// A point of the login browser's page, in launcher client coordinates.
constexpr int kLoginPageX = 550, kLoginPageY = 420;

class StandIn : public WineLauncher {
 protected:
  static void SetUpTestSuite() {
    WineLauncher::SetUpTestSuite();
    std::printf("%s", kOnTheStandIn);
  }

  void SetUp() override {
    WineLauncher::SetUp();
    events_ = required("WINE_RUN_DIR") + "/stand-in-events.txt";
    std::ofstream(events_).close();
  }

  void TearDown() override {
    if (HasFailure()) {
      std::printf("what the stand-in saw:\n");
      for (const std::string& line : events()) std::printf("  %s\n", line.c_str());
    }
    WineLauncher::TearDown();
  }

  // The launcher with the login page shown in it.
  Window start_stand_in() {
    launcher_ = start(required("E2E_STAND_IN_CLIENT"), {"LUMDERA_STAND_IN_LOG=" + windows_path(events_)});
    if (!launcher_ || !logged("browser 1: DocumentComplete", 0)) return 0;
    pause_ms(1000);
    return launcher_;
  }

  std::vector<std::string> events() { return lines_of(events_); }
  std::size_t mark() { return events().size(); }
  // Whether `line` is among the events after the first `from` within the time.
  bool logged(const std::string& line, std::size_t from, int timeout_ms = 10000) {
    return wait_until(
        [&] {
          const std::vector<std::string> all = events();
          return std::find(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end(), line) !=
                 all.end();
        },
        timeout_ms);
  }
  // Events after the first `from` that begin with `prefix`.
  std::vector<std::string> since(std::size_t from, const std::string& prefix) {
    std::vector<std::string> out;
    const std::vector<std::string> all = events();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].rfind(prefix, 0) == 0) out.push_back(all[i]);
    }
    return out;
  }

  std::string site() { return "http://" + required("E2E_OFFICIAL_SITE_HOST"); }
  std::string play_address() { return site() + "/game/play.php?server=1&game=lmdr&token=stand-in"; }

  // The player logs in: the login page's Return sends it to the game. Returns the game window.
  Window log_in() {
    click_launcher(kLoginPageX, kLoginPageY);
    desk_.key("Return");
    return game_window();
  }

  // The program's other window once it is shown; 0 when none comes.
  Window game_window() {
    Window game = 0;
    wait_until(
        [&] {
          for (Window w : desk_.managed_windows_of(program_.pid())) {
            if (w != launcher_ && desk_.viewable(w)) game = w;
          }
          return game != 0;
        },
        20000);
    if (game) pause_ms(1000);
    return game;
  }

  void close_with_its_button() {
    click_launcher(centre_x(kCloseButton.box), centre_y(kCloseButton.box));
    EXPECT_EQ(program_.wait_exit(20000), 0) << "the close button did not end the program with 0";
  }

  std::string events_;
};

TEST_F(StandIn, TheLoginPageHandsOffToTheGameWindowAndClosingItBringsTheLauncherBack) {
  ASSERT_NE(start_stand_in(), 0u) << "no launcher with its login page";
  const std::string login = site() + "/login/index.php";
  // The component asks before it opens the login page, from inside the toolkit's Navigate, while
  // the launcher is being built: no handler hears of it and it goes ahead.
  const std::vector<std::string> start = events();
  const std::vector<std::string> expected_start = {"browser 1: made", "browser 1: Navigate " + login,
                                                   "browser 1: BeforeNavigate2", "browser 1: let through " + login};
  ASSERT_GE(start.size(), expected_start.size());
  EXPECT_EQ(std::vector<std::string>(start.begin(), start.begin() + 4), expected_start);
  EXPECT_TRUE(logged("browser 1: shows " + login, 0));
  const Box b = launcher_box();
  EXPECT_EQ(desk_.grab().at(b.x + kLoginPageX, b.y + kLoginPageY), kStandInPage) << "the login page is not in the panel";
  shot("stand-in-login-page");

  std::size_t from = mark();
  const Window game = log_in();
  ASSERT_NE(game, 0u) << "no game window after the login page sent the player to the game";
  EXPECT_TRUE(logged("browser 1: cancelled " + play_address(), from)) << "the login browser went to the game itself";
  EXPECT_TRUE(logged("browser 2: Navigate " + play_address(), from));
  EXPECT_TRUE(logged("browser 2: shows " + play_address(), from));
  EXPECT_TRUE(wait_until([&] { return !desk_.viewable(launcher_); }, 5000)) << "the launcher stayed";
  EXPECT_TRUE(wait_until([&] {
    return desk_.has_state(game, "_NET_WM_STATE_MAXIMIZED_VERT") && desk_.has_state(game, "_NET_WM_STATE_MAXIMIZED_HORZ");
  }, 5000)) << "the game window is not maximised";
  pause_ms(500);
  const Box g = desk_.box_of(game);
  EXPECT_EQ(desk_.grab().at(g.x + g.width / 4, g.y + g.height / 4), kStandInPage) << "the game page is not in the game window";
  EXPECT_GT(g.width, 1000);
  // The game page has the keyboard at once: the player's first key reaches it without a click.
  EXPECT_TRUE(logged("browser 2: UI-activates", from)) << "the game page was never given the focus";
  from = mark();
  desk_.type("g");
  EXPECT_TRUE(logged("browser 2: page got WM_CHAR " + std::to_string(static_cast<int>('g')), from, 3000))
      << "the first key in the game window reached no page";
  shot("stand-in-game-window");

  from = mark();
  desk_.request_close(game);
  EXPECT_TRUE(wait_until([&] { return desk_.viewable(launcher_); }, 10000)) << "the launcher did not come back";
  EXPECT_TRUE(logged("browser 2: Close", from)) << "the game browser was not closed with its window";
  EXPECT_TRUE(wait_until([&] { return desk_.managed_windows_of(program_.pid()).size() == 1; }, 10000));
  EXPECT_TRUE(program_.running());
  pause_ms(500);
  EXPECT_TRUE(since(from, "browser 1: Navigate").empty()) << "the login browser left the page it showed";
  EXPECT_EQ(desk_.grab().at(b.x + kLoginPageX, b.y + kLoginPageY), kStandInPage);
  shot("stand-in-launcher-back");
  close_with_its_button();
}

// After every switch of windows the keys go to the page that had them, not to the window around
// it: to another program and back with Alt+Tab or the task bar, minimised and restored, into the
// game window and back out of it when it closes.
TEST_F(StandIn, KeysReachThePageThatHadThemAfterEverySwitchOfWindows) {
  ASSERT_NE(start_stand_in(), 0u) << "no launcher with its login page";
  const Window other = desk_.create_other_program_window(Box{100, 60, 300, 200}, "another program");
  char next = 'a';
  // Types one letter and says which page got it, if one did.
  auto typed_into = [&]() -> std::string {
    const std::size_t from = mark();
    const char letter[2] = {next++, '\0'};
    desk_.type(letter);
    const std::string got = " page got WM_CHAR " + std::to_string(static_cast<int>(letter[0]));
    for (const char* page : {"browser 1:", "browser 2:"}) {
      if (logged(page + got, from, 1500)) return page;
    }
    return "no page";
  };
  // The window manager has made the window active (or another one), and the browser's object
  // was told of its frame's activation.
  auto switched = [&](Window w, bool to_it, const char* browser, std::size_t from) {
    EXPECT_TRUE(wait_until([&] { return (desk_.active_window() == w) == to_it; }, 10000))
        << (to_it ? "the window did not become active" : "the window stayed active");
    pause_ms(500);
    EXPECT_TRUE(logged(std::string(browser) + (to_it ? " OnFrameWindowActivate(TRUE)" : " OnFrameWindowActivate(FALSE)"),
                       from, 2000))
        << "the browser's object was not told";
  };

  click_launcher(kLoginPageX, kLoginPageY);
  // The new window of another program took the focus when it was mapped; the press brought the
  // launcher back and the page took the focus.
  ASSERT_TRUE(logged("browser 1: page got WM_LBUTTONDOWN 1", 0));
  pause_ms(500);
  ASSERT_EQ(typed_into(), "browser 1:");

  struct Switch {
    const char* what;
    std::function<void()> away, back;
  };
  const Switch switches[] = {
      {"Alt+Tab", [&] { desk_.key("Tab", "Alt_L", 300); }, [&] { desk_.key("Tab", "Alt_L", 300); }},
      {"the task bar", [&] { desk_.request_activate(other); }, [&] { desk_.request_activate(launcher_); }},
      {"minimised and restored", [&] { click_launcher(centre_x(kMinimizeButton.box), centre_y(kMinimizeButton.box)); },
       [&] { desk_.request_activate(launcher_); }},
  };
  for (const Switch& sw : switches) {
    SCOPED_TRACE(sw.what);
    std::size_t from = mark();
    sw.away();
    switched(launcher_, false, "browser 1:", from);
    EXPECT_EQ(typed_into(), "no page") << "a key reached the page of an inactive window";
    from = mark();
    sw.back();
    switched(launcher_, true, "browser 1:", from);
    EXPECT_EQ(typed_into(), "browser 1:") << "the key did not reach the page that had the focus";
  }

  // Into the game window, away from it and back, and out of it when it closes.
  const Window game = log_in();
  ASSERT_NE(game, 0u) << "no game window";
  const Box g = desk_.box_of(game);
  desk_.click(centre_x(g), centre_y(g));
  ASSERT_TRUE(logged("browser 2: page got WM_LBUTTONDOWN 1", 0));
  pause_ms(500);
  EXPECT_EQ(typed_into(), "browser 2:");
  std::size_t from = mark();
  desk_.key("Tab", "Alt_L", 300);
  switched(game, false, "browser 2:", from);
  from = mark();
  desk_.key("Tab", "Alt_L", 300);
  switched(game, true, "browser 2:", from);
  EXPECT_EQ(typed_into(), "browser 2:") << "the key did not reach the game page after a switch";

  from = mark();
  desk_.request_close(game);
  ASSERT_TRUE(wait_until([&] { return desk_.viewable(launcher_); }, 10000)) << "the launcher did not come back";
  switched(launcher_, true, "browser 1:", from);
  EXPECT_EQ(typed_into(), "browser 1:") << "the key did not reach the login page after the game window closed";
  shot("stand-in-keys");
  desk_.destroy(other);
  close_with_its_button();
}

// The right-button release and the context-menu message never reach the guarded document window;
// the press does. The guard follows the login browser to each new document window, and stays on it
// while the game page, offered later, shows its own menu.
TEST_F(StandIn, TheGuardKeepsTheLoginPagesMenuClosedOnEachNewDocument) {
  ASSERT_NE(start_stand_in(), 0u) << "no launcher with its login page";
  const Box b = launcher_box();
  auto right_click_shows = [&](const char* browser, int x, int y) {
    const std::size_t from = mark();
    desk_.click(x, y, 3);
    EXPECT_TRUE(logged(std::string(browser) + " page got WM_RBUTTONDOWN 2", from)) << "the press did not reach the page";
    pause_ms(700);
    std::vector<std::string> got;
    for (const char* m : {" page got WM_RBUTTONUP", " page got WM_CONTEXTMENU"}) {
      for (const std::string& e : since(from, browser + std::string(m))) got.push_back(e);
    }
    return got;
  };
  EXPECT_EQ(right_click_shows("browser 1:", b.x + kLoginPageX, b.y + kLoginPageY), std::vector<std::string>{})
      << "the login page's menu opened";

  std::size_t from = mark();
  click_launcher(kLoginPageX, kLoginPageY);
  desk_.key("n");
  ASSERT_TRUE(logged("browser 1: shows " + site() + "/login/next.php", from)) << "the next login page did not come";
  pause_ms(500);  // past the guard's re-arm ticks
  EXPECT_EQ(right_click_shows("browser 1:", b.x + kLoginPageX, b.y + kLoginPageY), std::vector<std::string>{})
      << "the new document's menu opened";

  const Window game = log_in();
  ASSERT_NE(game, 0u) << "no game window";
  const Box g = desk_.box_of(game);
  EXPECT_FALSE(right_click_shows("browser 2:", centre_x(g), centre_y(g)).empty())
      << "the game page's menu was kept closed, with the guard still on the login page";
  desk_.request_close(game);
  ASSERT_TRUE(wait_until([&] { return desk_.viewable(launcher_); }, 10000)) << "the launcher did not come back";
  pause_ms(500);
  EXPECT_EQ(right_click_shows("browser 1:", b.x + kLoginPageX, b.y + kLoginPageY), std::vector<std::string>{})
      << "the login page's menu opened after the game window closed";
  close_with_its_button();
}

// A page's windows go to the desktop's web browser, web pages only and a few at most: the page's
// Ctrl+N, then a flood of window.open calls on web pages and other schemes. The stand-in opens
// whatever request it is not told to cancel in a window of its own.
TEST_F(StandIn, APagesWindowsGoToTheDesktopsBrowserWebPagesOnlyAndAFewAtMost) {
  ASSERT_NE(start_stand_in(), 0u) << "no launcher with its login page";
  const std::string login = site() + "/login/index.php";
  click_launcher(kLoginPageX, kLoginPageY);
  pause_ms(500);
  desk_.key("n", "Control_L");
  ASSERT_TRUE(wait_until([&] { return !opened_addresses().empty(); }, 20000)) << "Ctrl+N opened nothing";
  EXPECT_EQ(opened_addresses(), std::vector<std::string>{login});
  pause_ms(1500);  // past the spacing between two windows

  const std::size_t from = mark();
  desk_.key("w");
  ASSERT_TRUE(wait_until([&] { return since(from, "browser 1: NewWindow3").size() >= 80; }, 20000))
      << "the page's flood did not come";
  pause_ms(3000);  // what the shell was given reaches the recorder
  const std::vector<std::string> opened = opened_addresses();
  ASSERT_GE(opened.size(), 2u) << "no page of the flood opened";
  EXPECT_LE(opened.size(), 10u) << "more windows than the ration";
  for (std::size_t i = 1; i < opened.size(); ++i) {
    EXPECT_EQ(opened[i].rfind(site() + "/popup/", 0), 0u) << opened[i] << " is not one of the page's web pages";
  }
  EXPECT_TRUE(since(0, "browser 1: opens its own window").empty()) << "the component opened windows of its own";
  EXPECT_TRUE(since(from, "browser 1: Navigate").empty()) << "the login page was left";
  close_with_its_button();
}

// With the login browser showing no document when the game page completes, the guard goes onto
// the game page, and then away with the game window: torn down inside its WM_DESTROY, with the
// guard's procedure on its document window and a re-arm timer whose ticks find no window.
TEST_F(StandIn, TheGuardOnTheGamePageGoesWithTheGameWindow) {
  ASSERT_NE(start_stand_in(), 0u) << "no launcher with its login page";
  const std::size_t from = mark();
  click_launcher(kLoginPageX, kLoginPageY);
  desk_.key("x");  // the login page leaves no document behind and logs in a moment later
  ASSERT_TRUE(logged("browser 1: drops its document", from));
  const Window game = game_window();
  ASSERT_NE(game, 0u) << "no game window";
  ASSERT_TRUE(logged("browser 2: DocumentComplete", from));
  const Box g = desk_.box_of(game);
  const std::size_t clicked = mark();
  desk_.click(g.x + g.width / 4, g.y + g.height / 4, 3);
  EXPECT_TRUE(logged("browser 2: page got WM_RBUTTONDOWN 2", clicked)) << "the press did not reach the game page";
  pause_ms(700);
  EXPECT_TRUE(since(clicked, "browser 2: page got WM_RBUTTONUP").empty()) << "the guard is not on the game page";
  EXPECT_TRUE(since(clicked, "browser 2: page got WM_CONTEXTMENU").empty()) << "the game page's menu opened";

  desk_.request_close(game);
  ASSERT_TRUE(wait_until([&] { return desk_.viewable(launcher_); }, 10000)) << "the launcher did not come back";
  EXPECT_TRUE(logged("browser 2: Close", clicked));
  pause_ms(1000);  // the re-arm timer ticks with its host gone
  EXPECT_TRUE(program_.running()) << "the program did not survive the game window's end";
  shot("stand-in-guard-gone-with-the-game");
  close_with_its_button();
}

}  // namespace
}  // namespace e2e
