// The launcher's buttons: close, minimise and the four links.
#include "tests/fixture.h"

namespace test {
namespace {

using Buttons = Client;

// Both clicks fall in one step, and the launcher must still be loaded and visible after them, so
// closing is put off until the step has ended. The log is then searched for exactly one "destroyed
// Lumdera", which a second click acted on separately would break. Plain run() is enough here
// because the clicks themselves end the program.
TEST_F(Buttons, CloseTakesTheLauncherOnTheNextTurnOnceHoweverOftenItIsClicked) {
  then([this] {
    click_control(launcher::kCloseButton);
    click_control(launcher::kCloseButton);
    EXPECT_TRUE(tk::is_loaded(launcher::kWindow));
    EXPECT_TRUE(tk::visible(launcher::kWindow));
  });
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(sim.top_levels().empty());
  EXPECT_EQ(std::count(sim.log().begin(), sim.log().end(), "destroyed Lumdera"), 1);
}

TEST_F(Buttons, MinimizeIconifiesTheLauncherAndRestoringFindsTheLoginPageAsItWas) {
  // Filled in by the first step and compared in the second, so these live outside both lambdas,
  // which capture them by reference, until run_and_close() has returned.
  tk::Handle document = 0;
  std::size_t navigations = 0;
  Rect placed;
  then([&] {
    document = login_browser()->document_window();
    navigations = login_browser()->navigations_started().size();
    placed = sim.window_rect(launcher());
    click_control(launcher::kMinimizeButton);
    EXPECT_EQ(tk::position(launcher::kWindow), tk::Position::kMinimised);
    EXPECT_TRUE(sim.is_minimized(launcher()));
  });
  then([&] {
    sim.user_restore(launcher());
    EXPECT_FALSE(sim.is_minimized(launcher()));
    EXPECT_TRUE(tk::visible(launcher::kWindow));
    EXPECT_EQ(sim.window_rect(launcher()), placed);
    EXPECT_EQ(login_browser()->document_window(), document);
    EXPECT_EQ(login_browser()->navigations_started().size(), navigations);
    EXPECT_EQ(login_browser()->location_url(), "http://127.0.0.1:18080/login/index.php");
  });
  EXPECT_EQ(run_and_close(), 0);
}

TEST_F(Buttons, PositionsAreClampedAndAHiddenWindowOnlyKeepsTheValue) {
  then([this] {
    tk::set_position(launcher::kWindow, tk::Position{9});
    EXPECT_EQ(tk::position(launcher::kWindow), tk::Position::kMaximised);
    EXPECT_TRUE(sim.is_maximized(launcher()));
    tk::set_position(launcher::kWindow, tk::Position{-5});
    EXPECT_EQ(tk::position(launcher::kWindow), tk::Position::kNormal);
    EXPECT_FALSE(sim.is_maximized(launcher()));

    tk::set_visible(launcher::kWindow, false);
    tk::set_position(launcher::kWindow, tk::Position::kMinimised);
    EXPECT_EQ(tk::position(launcher::kWindow), tk::Position::kMinimised);
    EXPECT_FALSE(sim.is_minimized(launcher()));
    EXPECT_FALSE(sim.is_visible(launcher()));
    tk::set_visible(launcher::kWindow, true);
    EXPECT_FALSE(sim.is_minimized(launcher()));
  });
  EXPECT_EQ(run_and_close(), 0);
}

// Whether the launcher is maximised rather than minimised before it is centred.
class Centring : public Client, public ::testing::WithParamInterface<bool> {};

TEST_P(Centring, AMinimisedOrMaximisedWindowIsRestoredAndItsNormalSizeCentred) {
  const bool maximise = GetParam();
  sim.set_screen({1920, 1080});
  then([&, this] {
    // Moved away first, so that only a real centring puts it back.
    const tk::sim::Point from = on_launcher(20, 400);
    sim.drag(from, {from.x + 100, from.y + 50});
    if (maximise) sim.user_maximize(launcher());
    else sim.user_minimize(launcher());
    tk::set_position(launcher::kWindow, tk::Position::kCentred);
    EXPECT_FALSE(sim.is_minimized(launcher()));
    EXPECT_FALSE(sim.is_maximized(launcher()));
    EXPECT_EQ(sim.window_rect(launcher()), (Rect{408, 162, 408 + 1103, 162 + 756}));
    EXPECT_EQ(tk::position(launcher::kWindow), tk::Position::kCentred);
  });
  EXPECT_EQ(run_and_close(), 0);
}

// Bool() yields false and true, and the lambda turns them into the readable test name endings
// Minimised and Maximised.
INSTANTIATE_TEST_SUITE_P(From, Centring, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Maximised" : "Minimised";
});

TEST_F(Buttons, EachLinkOpensItsAddressInTheShellOnEveryClick) {
  struct Link {
    tk::ControlRef button;
    const char* address;
  };
  const Link links[] = {
      {launcher::kOfficialSiteButton, "http://127.0.0.1:18080/"},
      {launcher::kRechargeButton, "http://127.0.0.1:18081/?payway=1&name=lmdr"},
      {launcher::kForumButton, "http://127.0.0.1:18080/"},
      {launcher::kCustomerServiceButton, "http://127.0.0.1:18082/msgrd?v=3&uin=800012345&site=qq&menu=yes"},
  };
  then([&] {
    const Rect placed = sim.window_rect(launcher());
    // An unchanged document window after each click shows that the address went to the shell and
    // did not replace the login page.
    const tk::Handle document = login_browser()->document_window();
    std::vector<std::string> expected;
    for (const Link& l : links) {
      SCOPED_TRACE(l.button.name);
      click_control(l.button);
      click_control(l.button);
      // Two clicks add two equal entries, so the list holds 2, 4, 6 and finally 8 addresses.
      // Comparing the whole list also checks the order, and tells the official site from the
      // forum, whose addresses are the same.
      expected.insert(expected.end(), 2, l.address);
      EXPECT_EQ(sim.opened_addresses(), expected);
      EXPECT_TRUE(tk::visible(launcher::kWindow));
      EXPECT_EQ(sim.active_window(), launcher());
      EXPECT_EQ(sim.window_rect(launcher()), placed);
      EXPECT_EQ(login_browser()->document_window(), document);
    }
  });
  EXPECT_EQ(run_and_close(), 0);
}

// A screen reader has only the name the platform was given; the picture's caption says nothing to it.
// Every other window of the launcher has none, so only the buttons are offered as things to press.
TEST_F(Buttons, EachPictureButtonReachesThePlatformWithTheNameAScreenReaderSays) {
  const std::pair<tk::ControlRef, const char*> named[] = {
      {launcher::kCloseButton, "关闭"},          {launcher::kMinimizeButton, "最小化"},
      {launcher::kOfficialSiteButton, "官方网站"}, {launcher::kRechargeButton, "充值中心"},
      {launcher::kForumButton, "游戏论坛"},        {launcher::kCustomerServiceButton, "客服中心"},
  };
  then([&] {
    for (const auto& [button, name] : named) EXPECT_EQ(sim.accessible_name(control(button)), name) << button.name;
    EXPECT_EQ(sim.accessible_name(launcher()), "");
    EXPECT_EQ(sim.accessible_name(control(launcher::kLoginBrowser)), "");
  });
  EXPECT_EQ(run_and_close(), 0);
}

}  // namespace
}  // namespace test
