// A player's whole evening: start, log in, play, close the game, close the launcher.
#include "tests/fixture.h"

#include "app/state.h"
#include "guard/guard.h"

namespace test {
namespace {

using TypicalRun = Client;

TEST_F(TypicalRun, FromStartThroughLoginAndPlayToTheEnd) {
  constexpr char kLoginForm[] = "http://127.0.0.1:18080/login/check.php";
  constexpr char kPlay[] = "http://127.0.0.1:18080/game/play.php?server=1&game=lmdr&token=abc";
  const std::size_t texts_before = tk::live_texts();
  tk::Handle login_document = 0;

  then([&] {
    EXPECT_TRUE(tk::visible(launcher::kWindow));
    EXPECT_NE(sim.region(launcher()), nullptr);
    // 1103x756 centred on the 1920x1080 screen.
    EXPECT_EQ(sim.window_rect(launcher()), (Rect{408, 162, 408 + 1103, 162 + 756}));
    EXPECT_EQ(login_browser()->location_url(), "http://127.0.0.1:18080/login/index.php");

    EXPECT_TRUE(login_browser()->page_navigates(kLoginForm));
    login_document = login_browser()->document_window();
    EXPECT_FALSE(login_browser()->page_navigates(kPlay));

    EXPECT_EQ(login_browser()->location_url(), kLoginForm);
    EXPECT_FALSE(tk::visible(launcher::kWindow));
    ASSERT_TRUE(tk::visible(game::kWindow));
    EXPECT_TRUE(sim.is_maximized(game_window()));
    EXPECT_EQ(game_browser()->navigations_started(), std::vector<std::string>{kPlay});
    EXPECT_EQ(tk::control_width(game::kGameBrowser), tk::width(game::kWindow) - 15);
    EXPECT_EQ(tk::control_height(game::kGameBrowser), tk::height(game::kWindow) - 40);
  });
  then([&] {
    ASSERT_NE(game_browser(), nullptr);
    EXPECT_EQ(game_browser()->location_url(), kPlay);
    EXPECT_EQ(guard::guarded_host, tk::browser_window(game::kGameBrowser));
    // The game page's menu opens: the guard stayed on the login page.
    sim.right_click(centre_of(game::kGameBrowser));
    EXPECT_EQ(game_browser()->page().menus_opened, 1);
    sim.user_close(game_window());
  });
  then([&] {
    EXPECT_FALSE(tk::is_loaded(game::kWindow));
    EXPECT_TRUE(tk::visible(launcher::kWindow));
    EXPECT_EQ(login_browser()->location_url(), kLoginForm);
    EXPECT_EQ(login_browser()->document_window(), login_document);
    sim.right_click(centre_of(launcher::kLoginBrowser));
    EXPECT_EQ(login_browser()->page().menus_opened, 0);
    click_control(launcher::kCloseButton);
  });
  EXPECT_EQ(run(), 0);
  // The exit hook released the game address.
  EXPECT_EQ(tk::live_texts(), texts_before);
}

}  // namespace
}  // namespace test
