// The gtk client end to end where a page wants the player's pointer, screen or clicks: a game
// page that asks for the pointer and the whole screen again after every Escape, the ends of the
// program after it had both, and the windows that the player's clicks in a page open.
// GoogleTest before Xlib (through lumdera.h), whose macros (None, Bool) would clash with its names.
#include "lumdera.h"

#include <X11/extensions/XTest.h>

namespace e2e {
namespace {

// Where the page's halves are, in launcher client coordinates.
constexpr int kPageLeftHalfX = kLoginPageArea.x + kLoginPageArea.width / 4;
constexpr int kPageRightHalfX = kLoginPageArea.x + kLoginPageArea.width * 3 / 4;
constexpr int kPageMiddleY = kLoginPageArea.y + kLoginPageArea.height / 2;

// What the game page reported of itself, "KEY=VALUE", in order, from byte `from` of the log on.
std::vector<std::string> game_reports(const std::string& key, std::size_t from) {
  std::vector<std::string> out;
  std::istringstream in(read_file(required("E2E_REQUEST_LOG")).substr(from));
  const std::string prefix = "/report?page=game&" + key + "=";
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(prefix);
    if (at != std::string::npos) out.push_back(line.substr(at + prefix.size()));
  }
  return out;
}

std::string last_of(const std::vector<std::string>& reports) { return reports.empty() ? "" : reports.back(); }

std::size_t log_size() { return read_file(required("E2E_REQUEST_LOG")).size(); }

// Whether some program holds the pointer: a grab of our own is refused then.
bool pointer_held() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const int status = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                  0, 0, CurrentTime);
  if (status == GrabSuccess) XUngrabPointer(d, CurrentTime);
  XCloseDisplay(d);
  return status == AlreadyGrabbed;
}

class PointerTest : public Lumdera {
 protected:
  // The game window on a page that will not let go (tests/e2e/pages), with the screen and the
  // pointer taken by a click.
  Window game_holding_everything(const std::string& game_page, std::size_t log_from) {
    launcher_ = 0;
    if (!hostile("to_game", game_page) || !start()) return 0;
    const Window game = game_window();
    if (!game) return 0;
    pause_ms(1500);
    const Box c = desk_.box_of(game);
    desk_.click(centre_x(c), centre_y(c));
    const bool taken = wait_until([&] {
      return desk_.has_state(game, "_NET_WM_STATE_FULLSCREEN") && last_of(game_reports("pointerlock", log_from)) == "on" &&
             pointer_held();
    }, 10000);
    return taken ? game : 0;
  }
  // One Escape, ten seconds of the page's attempts, Escape held, then a click.
  void give_back_and_take_again(const std::string& page);
};

TEST_F(PointerTest, OneEscapeGivesThePointerAndTheScreenBackUntilTheNextClickInThePage) {
  // The page itself, and the page in a frame, whose pointer lock the engine's end of full screen
  // leaves alone.
  for (const std::string page : {"relock", "relock_frame"}) {
    SCOPED_TRACE(page);
    client_.stop();
    give_back_and_take_again(page);
  }
}

void PointerTest::give_back_and_take_again(const std::string& page) {
  const std::size_t log_from = log_size();
  const Window game = game_holding_everything(page, log_from);
  ASSERT_NE(game, 0u) << "the game page did not get the screen and the pointer";
  shot(page + "-taken");

  desk_.key("Escape");
  EXPECT_TRUE(wait_until([&] { return !desk_.has_state(game, "_NET_WM_STATE_FULLSCREEN") && !pointer_held(); }, 5000))
      << "one Escape did not give both back";
  // Ten seconds of the page asking again on every key, move and change of state; keys and moves
  // are the player's too, but none of them is a click in the page.
  const Box c = desk_.box_of(game);
  const char* const keys[] = {"Escape", "a", "f", "space", "Return", "Escape"};
  for (int round = 0; round < 20; ++round) {
    desk_.move(c.x + 100 + round * 20, c.y + 100 + round * 10);
    desk_.key(keys[round % std::size(keys)]);
    pause_ms(400);
    EXPECT_FALSE(pointer_held()) << "the pointer was taken again after round " << round;
    EXPECT_FALSE(desk_.has_state(game, "_NET_WM_STATE_FULLSCREEN")) << "the screen was taken again after round " << round;
  }
  EXPECT_EQ(last_of(game_reports("pointerlock", log_from)), "off");
  EXPECT_EQ(last_of(game_reports("fullscreen", log_from)), "off");
  shot(page + "-given-back");

  // Escape held down: the key repeats, and the page asks again at each.
  const KeyCode escape = XKeysymToKeycode(desk_.display(), XStringToKeysym("Escape"));
  XTestFakeKeyEvent(desk_.display(), escape, True, CurrentTime);
  XSync(desk_.display(), False);
  pause_ms(1500);
  EXPECT_FALSE(pointer_held()) << "the pointer was taken while Escape was held";
  XTestFakeKeyEvent(desk_.display(), escape, False, CurrentTime);
  XSync(desk_.display(), False);
  pause_ms(500);
  EXPECT_FALSE(pointer_held()) << "the pointer was taken when Escape was let go";
  const int clicks = static_cast<int>(game_reports("click", log_from).size());
  // A click in the page is the player's say: the page may have both again, as a browser lets it.
  desk_.click(centre_x(c), centre_y(c));
  EXPECT_TRUE(wait_until([&] { return static_cast<int>(game_reports("click", log_from).size()) > clicks; }, 5000));
  EXPECT_TRUE(wait_until([&] { return desk_.has_state(game, "_NET_WM_STATE_FULLSCREEN") && pointer_held(); }, 5000))
      << "a click in the page did not let it have the screen and the pointer again";
  desk_.key("Escape");
  EXPECT_TRUE(wait_until([&] { return !desk_.has_state(game, "_NET_WM_STATE_FULLSCREEN") && !pointer_held(); }, 5000));
  pause_ms(2000);
  EXPECT_FALSE(pointer_held());
  EXPECT_TRUE(client_.running());
}

TEST_F(PointerTest, EveryEndAfterTheScreenAndThePointerWereTakenHasExitCodeZero) {
  // How the program is ended after the game page had the screen and the pointer.
  enum class End { kEndSignal, kHangUpStillFullScreen, kCloseButton };
  for (const End end : {End::kEndSignal, End::kHangUpStillFullScreen, End::kCloseButton}) {
    SCOPED_TRACE(static_cast<int>(end));
    const std::size_t log_from = log_size();
    const Window game = game_holding_everything("relock", log_from);
    ASSERT_NE(game, 0u) << "the game page did not get the screen and the pointer";
    switch (end) {
      case End::kEndSignal:
        desk_.key("Escape");
        ASSERT_TRUE(wait_until([&] { return !desk_.has_state(game, "_NET_WM_STATE_FULLSCREEN") && !pointer_held(); }, 5000));
        kill(client_.pid(), SIGTERM);
        break;
      case End::kHangUpStillFullScreen:
        kill(client_.pid(), SIGHUP);
        break;
      case End::kCloseButton:
        desk_.key("Escape");
        ASSERT_TRUE(wait_until([&] { return !pointer_held(); }, 5000));
        desk_.request_close(game);
        ASSERT_TRUE(wait_until([&] { return desk_.viewable(launcher_); }, 5000)) << "the launcher did not come back";
        pause_ms(500);
        click_launcher(centre_x(kCloseButton), centre_y(kCloseButton));
        break;
    }
    const std::optional<int> status = client_.wait_exit(15000);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 0);
  }
}

TEST_F(Lumdera, EachClickOfThePlayersOnALinkIntoANewWindowOpensItOnce) {
  ASSERT_TRUE(hostile("two_links"));
  const int logins = requests("GET /login/index.php");
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return requests("GET /login/index.php") > logins; }, kPageTimeoutMs));
  pause_ms(1500);
  const std::string site = official_site() + "/";
  // Two links half a second apart: the pages' ration of one window a second is not the player's.
  click_launcher(kPageLeftHalfX, kPageMiddleY);
  pause_ms(500);
  click_launcher(kPageRightHalfX, kPageMiddleY);
  EXPECT_TRUE(wait_until([&] { return home_->opened_addresses().size() >= 2; }, 8000));
  EXPECT_EQ(home_->opened_addresses(), (std::vector<std::string>{site + "?opened=news", site + "?opened=shop"}));
  // A double click is one click, and opens its link once.
  pause_ms(1500);
  const Box b = launcher_box();
  desk_.move(b.x + kPageLeftHalfX, b.y + kPageMiddleY);
  pause_ms(150);
  for (int press = 0; press < 2; ++press) {
    desk_.button(1, true);
    pause_ms(40);
    desk_.button(1, false);
    pause_ms(60);
  }
  pause_ms(3000);
  EXPECT_EQ(home_->opened_addresses(),
            (std::vector<std::string>{site + "?opened=news", site + "?opened=shop", site + "?opened=news"}));
  EXPECT_TRUE(other_windows().empty()) << "the client opened a window of its own";
  EXPECT_TRUE(client_.running());
}

}  // namespace
}  // namespace e2e
