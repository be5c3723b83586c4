// The gtk client end to end: the launcher, the hand-off to the game window, the game window, the
// buttons, the desktop entry and the program's end (lumdera.h has the fixture).
// GoogleTest before Xlib (through lumdera.h), whose macros (None, Bool) would clash with its names.
#include "lumdera.h"

namespace e2e {
namespace {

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

TEST_F(Lumdera, LoggingInOpensTheGameWindowMaximisedWithTheGamePageFillingItAtEverySize) {
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  const Window game = log_in();
  ASSERT_NE(game, 0u) << "the game window did not appear";
  EXPECT_TRUE(wait_until([&] { return !desk_.viewable(launcher_); }, 5000)) << "the launcher stayed visible";
  EXPECT_TRUE(wait_until([&] {
    return desk_.has_state(game, "_NET_WM_STATE_MAXIMIZED_VERT") && desk_.has_state(game, "_NET_WM_STATE_MAXIMIZED_HORZ");
  }, 5000)) << "the game window is not maximised";
  EXPECT_NE(desk_.frame_of(game), game) << "the game window has no frame";

  EXPECT_TRUE(wait_until([&] { return game_page_fills_browser(game); }, 10000));
  shot("game-maximised");
  EXPECT_LE(game_page_band(game), 1) << "a band of the background around the maximised game page";
  // Both browsers keep cookies and cache in the program's own folders of this account.
  struct stat st {};
  EXPECT_EQ(stat((home_->path() + "/.local/share/zentapa-lumdera/cookies.sqlite").c_str(), &st), 0);
  EXPECT_EQ(stat((home_->path() + "/.cache/zentapa-lumdera").c_str(), &st), 0);
  EXPECT_EQ(desk_.box_of(desk_.frame_of(game)).width, desk_.width());

  // Back to the normal placement the description gives: the frame drawn at its corner, around
  // the client area a 1000 x 800 window has inside a Windows frame.
  desk_.request_state(game, false, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
  auto normal_placement = [&] {
    const Box frame = desk_.box_of(desk_.frame_of(game)), client = desk_.box_of(game);
    return frame.x == 50 && frame.y == 50 && client.width == 985 && client.height == 760;
  };
  EXPECT_TRUE(wait_until([&] { return normal_placement() && game_page_fills_browser(game); }, 10000));
  shot("game-normal");
  EXPECT_TRUE(normal_placement());
  EXPECT_LE(game_page_band(game), 1) << "a band of the background around the restored game page";

  // The page follows the frame while it is dragged, at each step of the drag.
  const Box frame = desk_.box_of(desk_.frame_of(game));
  const int grip_x = frame.x + frame.width - 3, grip_y = frame.y + frame.height - 2;
  desk_.move(grip_x, grip_y);
  pause_ms(200);
  desk_.button(1, true);
  pause_ms(400);
  // The window manager takes the first motion as the start of the drag.
  desk_.move(grip_x - 4, grip_y - 4);
  pause_ms(300);
  Box before = desk_.box_of(game);
  for (int step = 1; step <= 3; ++step) {
    desk_.move(grip_x - 60 * step, grip_y - 40 * step);
    const bool followed = wait_until([&] {
      const Box now = desk_.box_of(game);
      return now.width < before.width && now.height < before.height && game_page_fills_browser(game);
    }, 5000);
    EXPECT_TRUE(followed) << "the page did not fill the window at step " << step << " of the drag (band "
                          << game_page_band(game) << " px)";
    if (step == 2) shot("game-while-dragged");
    before = desk_.box_of(game);
  }
  desk_.button(1, false);
  EXPECT_TRUE(wait_until([&] { return game_page_fills_browser(game); }, 5000)) << "band " << game_page_band(game);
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
    const Box frame = desk_.box_of(desk_.frame_of(game)), client = desk_.box_of(game);
    return game_page_fills_browser(game) && frame.x == 50 && frame.y == 50 && client.width == 985 && client.height == 760;
  }, 10000));
  shot("kept-game-window-normal");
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

struct Link {
  Box button;
  std::string address;
};

std::vector<Link> link_buttons() {
  return {
      {kOfficialSiteButton, official_site() + "/"},
      {kRechargeButton, recharge_site() + "/?payway=1&name=lmdr"},
      {kForumButton, official_site() + "/"},
      {kCustomerServiceButton,
       contact_site() + "/msgrd?v=3&uin=" + required("E2E_CUSTOMER_SERVICE_QQ") + "&site=qq&menu=yes"},
  };
}

TEST_F(Lumdera, LinkButtonsHandTheirAddressesToTheDesktopsWebHandler) {
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  std::vector<std::string> expected;
  for (const Link& l : link_buttons()) {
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

TEST_F(Lumdera, LinkButtonsReachTheBrowserAlternativeOnADesktopWithoutAWebHandler) {
  home_->keep_only_browser_alternative();
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  std::vector<std::string> expected;
  // Each click of the player's opens its address, however quick the clicks: they are no page's
  // requests, which are rationed.
  for (int round = 0; round < 2; ++round) {
    for (const Link& l : link_buttons()) {
      click_launcher(centre_x(l.button), centre_y(l.button));
      expected.push_back(l.address);
    }
  }
  EXPECT_TRUE(wait_until([&] { return home_->opened_addresses().size() >= expected.size(); }, 10000))
      << home_->opened_addresses().size() << " of " << expected.size() << " opened";
  std::vector<std::string> opened = home_->opened_addresses(), sorted = expected;
  // The programs run side by side: they may record in another order than the clicks'.
  std::sort(opened.begin(), opened.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(opened, sorted);
  EXPECT_EQ(read_file(log_path()).find("cannot open"), std::string::npos) << read_file(log_path());

  // With no browser at all, one line says so, with the address and what was tried.
  ASSERT_EQ(unlink((home_->path() + "/bin/x-www-browser").c_str()), 0);
  click_launcher(centre_x(kRechargeButton), centre_y(kRechargeButton));
  const std::string said = "cannot open " + recharge_site() + "/?payway=1&name=lmdr: ";
  EXPECT_TRUE(wait_until([&] { return read_file(log_path()).find(said) != std::string::npos; }, 10000))
      << read_file(log_path());
  pause_ms(1000);
  const std::string log = read_file(log_path());
  const std::size_t at = log.find(said);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(log.find(said, at + 1), std::string::npos) << "said more than once:\n" << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  for (const char* tried : {"default handler", "xdg-open: not installed", "x-www-browser: not installed",
                            "sensible-browser: not installed"}) {
    EXPECT_NE(line.find(tried), std::string::npos) << tried << " not in: " << line;
  }
  EXPECT_EQ(home_->opened_addresses().size(), expected.size());
  EXPECT_TRUE(client_.running());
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

}  // namespace
}  // namespace e2e
