// The gtk client end to end where the player's keys go: the first key pressed in every game
// window reaches its page, whether that window was made ahead of the first hand-off or kept from
// the last game, without a click in the page first, as a player who has just logged in presses
// one; and a key after a click does too.
// GoogleTest before Xlib (through lumdera.h), whose macros (None, Bool) would clash with its names.
#include "lumdera.h"

namespace e2e {
namespace {

// How long a key may take to reach the page and be told of: far more than it ever takes; a key
// the page does not hear by then it never hears.
constexpr int kKeyTimeoutMs = 8000;

TEST_F(Lumdera, TheFirstKeyInEveryGameWindowReachesItsPageWithoutAClickAndAfterOne) {
  ASSERT_TRUE(hostile("keys_login", "keys"));
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_shown());
  // The first game window takes the window made ahead once the launcher is idle, the later ones
  // the kept one: six hand-offs meet both, and both kinds of first input below.
  for (int round = 1; round <= 6; ++round) {
    const std::string which = " (game window " + std::to_string(round) + ")";
    const int ready = requests("GET /report?page=keys&ready=1");
    // The game link, by the keyboard: the last key of a login.
    click_launcher(kPageBlankX, kPageBlankY);
    desk_.key("Tab");
    desk_.key("Return");
    const Window game = game_window();
    ASSERT_NE(game, 0u) << "no game window" << which;
    ASSERT_TRUE(wait_until([&] { return requests("GET /report?page=keys&ready=1") > ready; }, kPageTimeoutMs))
        << "the game page did not load" << which;
    // Two windows of three get a click as soon as their page is there, while the window may still
    // be on its way to the screen, as a player who clicks at once does; the third of those keys
    // comes a while later, as a player's who looks at the game first.
    if (round % 3 != 1) {
      const Box early = desk_.box_of(game);
      desk_.click(early.x + 30, centre_y(early));
    }
    ASSERT_TRUE(wait_until([&] { return !desk_.viewable(launcher_) && game_page_fills_browser(game); }, kPageTimeoutMs))
        << "the game page was not drawn" << which;

    if (round % 3 == 0) pause_ms(3000);
    const int first = requests("GET /report?page=keys&key=KeyK&repeat=false");
    desk_.key("k");
    EXPECT_TRUE(wait_until([&] { return requests("GET /report?page=keys&key=KeyK&repeat=false") > first; }, kKeyTimeoutMs))
        << "the first key never reached the page" << which;

    const int clicks = requests("GET /report?page=keys&click=1");
    const Box c = desk_.box_of(game);
    desk_.click(centre_x(c), centre_y(c));
    ASSERT_TRUE(wait_until([&] { return requests("GET /report?page=keys&click=1") > clicks; }, kKeyTimeoutMs))
        << "the click never reached the page" << which;
    // The same key again, and the first of the next window too: a press the view takes for a
    // held key's repeat (its release never seen) is one a game that skips repeats never gets.
    const int after = requests("GET /report?page=keys&key=KeyK&repeat=false");
    desk_.key("k");
    EXPECT_TRUE(wait_until([&] { return requests("GET /report?page=keys&key=KeyK&repeat=false") > after; }, kKeyTimeoutMs))
        << "a key after a click never reached the page" << which;
    if (HasFailure()) return;

    desk_.request_close(game);
    ASSERT_TRUE(wait_until([&] { return other_windows().empty(); }, 10000)) << "the game window stayed" << which;
    ASSERT_TRUE(wait_until([&] { return desk_.viewable(launcher_); }, 10000)) << which;
    ASSERT_TRUE(login_page_shown()) << which;
  }
}

}  // namespace
}  // namespace e2e
