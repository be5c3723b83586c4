// The login browser hands the player over to the game window when the page asks for the game.
#include "tests/fixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <functional>
#include <ostream>

#include "app/state.h"

namespace test {
namespace {

constexpr char kLoginPage[] = "http://127.0.0.1:18080/login/index.php";
constexpr char kPlay[] = "http://127.0.0.1:18080/game/play.php?server=1&game=lmdr&token=abc";
constexpr char kPlayAgain[] = "http://127.0.0.1:18080/game/play.php?server=2&game=lmdr&token=def";

struct AddressCase {
  const char* name;
  std::string address;
  bool in_frame;
  bool hands_off;
};
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class HandoffByAddress : public Client, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(HandoffByAddress, OnlyTheExactMarkerInAWebAddressStartsTheGame) {
  const AddressCase& c = GetParam();
  then([this, &c] {
    const tk::Handle docs_before = login_browser()->document_window();
    const bool proceeded = login_browser()->page_navigates(c.address, c.in_frame);
    EXPECT_EQ(proceeded, !c.hands_off);
    // A cancelled navigation leaves the login page where it was; frames never move it.
    const bool moved = !c.hands_off && !c.in_frame;
    EXPECT_EQ(login_browser()->location_url(), moved ? c.address : kLoginPage);
    EXPECT_EQ(login_browser()->document_window() == docs_before, !moved);
    EXPECT_EQ(bool(tk::is_loaded(game::kWindow)), c.hands_off);
    EXPECT_EQ(bool(tk::visible(launcher::kWindow)), !c.hands_off);
    EXPECT_EQ(app::game_address(), c.hands_off ? c.address : "");
    if (c.hands_off) {
      ASSERT_TRUE(tk::visible(game::kWindow));
      EXPECT_EQ(game_browser()->navigations_started(), std::vector<std::string>{c.address});
    }
  });
  then([this] {
    if (tk::is_loaded(game::kWindow)) sim.user_close(game_window());
  });
  EXPECT_EQ(run_and_close(), 0);
}

const std::string kSite = "http://127.0.0.1:18080/";

INSTANTIATE_TEST_SUITE_P(
    Addresses, HandoffByAddress,
    ::testing::Values(
        AddressCase{"InTheQuery", kSite + "game/play.php?game=lmdr", false, true},
        AddressCase{"AmongOtherKeys", kSite + "play.php?server=1&game=lmdr&token=abc", false, true},
        AddressCase{"InThePath", kSite + "game=lmdr/play.php", false, true},
        AddressCase{"InTheFragment", kSite + "play.php#game=lmdr", false, true},
        AddressCase{"AfterADoubleByteCharacter", kSite + "play.php?q=\xD3\xCEgame=lmdr", false, true},
        AddressCase{"InAFrame", kSite + "frame.php?game=lmdr", true, true},
        AddressCase{"KeyInCapitals", kSite + "play.php?GAME=lmdr", false, false},
        AddressCase{"ValueInCapitals", kSite + "play.php?game=LMDR", false, false},
        AddressCase{"Absent", kSite + "news.php?id=7", false, false},
        AddressCase{"AbsentInAFrame", kSite + "banner.php", true, false},
        // The 'g' is the second byte of a double-byte character, not a character of its own.
        AddressCase{"OnATrailByte", kSite + "play.php?q=\x81game=lmdr", false, false},
        // Only a web address starts the game; its scheme may be written in any case.
        AddressCase{"SchemeInCapitals", "HTTP://127.0.0.1:18080/play.php?game=lmdr", false, true},
        AddressCase{"SecureSchemeInMixedCase", "hTTpS://127.0.0.1:18080/play.php?game=lmdr", false, true},
        AddressCase{"DataAddress", "data:text/html,<script>alert(1)</script>game=lmdr", false, false},
        AddressCase{"BlankPageFragment", "about:blank#game=lmdr", false, false},
        AddressCase{"CustomScheme", "lumdera-e2e:open?game=lmdr", false, false},
        AddressCase{"FileAddress", "file:///home/player/game=lmdr.html", false, false},
        AddressCase{"ScriptAddress", "javascript:'game=lmdr'", false, false},
        AddressCase{"DataAddressInAFrame", "data:text/html,game=lmdr", true, false},
        // A scheme that only begins like a web one, and a marker with no scheme at all.
        AddressCase{"SchemeThatBeginsLikeHttp", "httpx://127.0.0.1:18080/play.php?game=lmdr", false, false},
        AddressCase{"NoScheme", "game=lmdr", false, false}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// The game window's state when the page asks for the game a second time.
enum class GameWindow { kMinimised, kBehindAnotherWindow, kClosed };

class SecondHandoff : public Client, public ::testing::WithParamInterface<GameWindow> {};

TEST_P(SecondHandoff, ReplacesTheAddressAndBringsTheGameWindowBack) {
  const GameWindow state = GetParam();
  tk::Handle first_window = 0;
  std::size_t texts_after_first = 0;
  then([&] {
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
    first_window = game_window();
    texts_after_first = tk::live_texts();
  });
  then([&] {
    switch (state) {
      case GameWindow::kMinimised: sim.user_minimize(first_window); break;
      case GameWindow::kBehindAnotherWindow: sim.activate(sim.create_foreign_window(Rect{0, 0, 300, 200})); break;
      case GameWindow::kClosed: sim.user_close(first_window); break;
    }
  });
  then([&] {
    const tk::Handle game_before = state == GameWindow::kClosed ? 0 : first_window;
    ASSERT_EQ(game_window(), game_before);
    const std::vector<std::string> navigations_before =
        game_before ? game_browser()->navigations_started() : std::vector<std::string>{};

    EXPECT_FALSE(login_browser()->page_navigates(kPlayAgain));

    EXPECT_STREQ(app::game_address(), kPlayAgain);
    // Only the latest address is held: the first one went when the second came.
    EXPECT_EQ(tk::live_texts(), texts_after_first);
    EXPECT_EQ(login_browser()->location_url(), kLoginPage);
    EXPECT_FALSE(tk::visible(launcher::kWindow));
    const tk::Handle game = game_window();
    ASSERT_NE(game, 0u);
    EXPECT_TRUE(sim.is_visible(game));
    EXPECT_FALSE(sim.is_minimized(game));
    EXPECT_TRUE(sim.is_maximized(game));
    EXPECT_EQ(sim.active_window(), game);
    if (state == GameWindow::kClosed) {
      EXPECT_NE(game, first_window);
      EXPECT_EQ(game_browser()->navigations_started(), std::vector<std::string>{kPlayAgain});
    } else {
      // The open window is brought back as it is, not built again.
      EXPECT_EQ(game, first_window);
      EXPECT_EQ(game_browser()->navigations_started(), navigations_before);
      EXPECT_EQ(game_browser()->location_url(), kPlay);
    }
    sim.user_close(game);
  });
  EXPECT_EQ(run_and_close(), 0);
}

INSTANTIATE_TEST_SUITE_P(States, SecondHandoff,
                         ::testing::Values(GameWindow::kMinimised, GameWindow::kBehindAnotherWindow, GameWindow::kClosed),
                         [](const ::testing::TestParamInfo<GameWindow>& info) {
                           switch (info.param) {
                             case GameWindow::kMinimised: return "Minimised";
                             case GameWindow::kBehindAnotherWindow: return "BehindAnotherWindow";
                             case GameWindow::kClosed: return "Closed";
                           }
                           return "";
                         });

using Handoff = Client;

int g_login_offers = 0;

tk::Reply counted_login_about_to_navigate() {
  ++g_login_offers;
  return launcher::on_login_about_to_navigate();
}

// Whether the component asks about a navigation of the toolkit's inside the call (the Windows
// component) or later, from the loop (WebKitGTK): the build's own navigation reaches no handler
// either way, and the page's next one does.
TEST_F(Client, TheGameWindowIsBuiltUnderTheKeysTheBackendWasToldOfAhead) {
  // The backend may make the game window ready ahead by these keys (the gtk backend does); the
  // windows with a browser among their own controls are told of as the run begins.
  std::vector<std::pair<std::string, std::string>> told;
  std::vector<tk::testing::MadeWindow> made;
  tk::testing::record_windows_told_ahead(&told);
  tk::testing::record_made_windows(&made);
  then([&] {
    EXPECT_FALSE(made.empty()) << "the launcher was not built";
    made.clear();
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
  });
  then([&] { sim.user_close(game_window()); });
  EXPECT_EQ(run_and_close(), 0);
  tk::testing::record_windows_told_ahead(nullptr);
  tk::testing::record_made_windows(nullptr);
  const std::string game = game::kWindow.name, browser = game + "/" + game::kGameBrowser.name;
  // The launcher's browser is inside its panel, not among its own controls.
  EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{{game, browser}}));
  // The game window, then its browser control as its own child, under those keys.
  ASSERT_GE(made.size(), 2u);
  EXPECT_EQ(made[0].key, game);
  EXPECT_EQ(made[0].parent, 0u);
  const auto control = std::find_if(made.begin(), made.end(),
                                    [&](const tk::testing::MadeWindow& m) { return m.key == browser; });
  ASSERT_NE(control, made.end());
  EXPECT_EQ(control->parent, made[0].handle);
}

class BuildNavigation : public Client, public ::testing::WithParamInterface<bool> {};

TEST_P(BuildNavigation, AMarkerInTheAddressTheLauncherLoadsWithReachesNoHandler) {
  sim.set_late_decisions(GetParam());
  const std::vector<std::string> texts = tk::testing::embedded_description_texts();
  ASSERT_EQ(texts.size(), 2u);
  std::string launcher_text = texts[0];
  const std::size_t at = launcher_text.find("/login/index.php\"");
  ASSERT_NE(at, std::string::npos);
  launcher_text.insert(at + std::strlen("/login/index.php"), "?game=lmdr");
  tk::testing::replace_descriptions({{"launcher.json", launcher_text}, {"game.json", texts[1]}});
  std::vector<tk::HandlerEntry> handlers(app::handlers().begin(), app::handlers().end());
  for (tk::HandlerEntry& h : handlers) {
    if (h.name == "login_about_to_navigate") h.fn = counted_login_about_to_navigate;
  }
  g_login_offers = 0;

  then([this] {
    EXPECT_EQ(g_login_offers, 0);
    EXPECT_EQ(login_browser()->location_url(), "http://127.0.0.1:18080/login/index.php?game=lmdr");
    EXPECT_FALSE(tk::is_loaded(game::kWindow));
    EXPECT_TRUE(tk::visible(launcher::kWindow));
    EXPECT_STREQ(app::game_address(), "");
    // The same address asked for by the page is the page's, and hands off.
    EXPECT_FALSE(login_browser()->page_navigates("http://127.0.0.1:18080/login/index.php?game=lmdr"));
    EXPECT_EQ(g_login_offers, 1);
    EXPECT_TRUE(tk::is_loaded(game::kWindow));
  });
  then([this] {
    EXPECT_EQ(game_browser()->location_url(), "http://127.0.0.1:18080/login/index.php?game=lmdr");
    sim.user_close(game_window());
  });
  then([this] { click_control(launcher::kCloseButton); });
  EXPECT_EQ(tk::run(handlers, app::entry), 0);
}

INSTANTIATE_TEST_SUITE_P(Asked, BuildNavigation, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Later" : "InsideTheCall";
});

// What keeps the game window from being built, and what the diagnostic says of it.
struct Unbuildable {
  const char* name;
  std::function<void(tk::sim::SimBackend&)> fail;
  const char* says;
};
void PrintTo(const Unbuildable& u, std::ostream* os) { *os << u.name; }

class UnbuildableGameWindow : public Client, public ::testing::WithParamInterface<Unbuildable> {};

TEST_P(UnbuildableGameWindow, LeavesTheLauncherShownAndTheNavigationCancelled) {
  then([this] {
    GetParam().fail(sim);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(login_browser()->page_navigates(kPlay));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("lumdera: the window \"游戏窗口\" cannot be loaded: ") + GetParam().says + "\n");
    EXPECT_FALSE(tk::is_loaded(game::kWindow));
    EXPECT_TRUE(tk::visible(launcher::kWindow));
    EXPECT_EQ(login_browser()->location_url(), kLoginPage);
  });
  // The failure was passing: the next request builds the window.
  then([this] {
    EXPECT_FALSE(login_browser()->page_navigates(kPlay));
    EXPECT_TRUE(tk::visible(game::kWindow));
    EXPECT_FALSE(tk::visible(launcher::kWindow));
  });
  then([this] { sim.user_close(game_window()); });
  EXPECT_EQ(run_and_close(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UnbuildableGameWindow,
    ::testing::Values(
        Unbuildable{"Window", [](tk::sim::SimBackend& p) { p.fail_next_window(tk::native::WindowRole::kWindow); },
                    "the window: sim: window \"游戏窗口\" set to fail"},
        Unbuildable{"BrowserWindow", [](tk::sim::SimBackend& p) { p.fail_next_window(tk::native::WindowRole::kWebBrowser); },
                    "control \"超文本浏览框2\": sim: window \"游戏窗口/超文本浏览框2\" set to fail"},
        Unbuildable{"BrowserComponent", [](tk::sim::SimBackend& p) { p.fail_browser_component(); },
                    "control \"超文本浏览框2\": the browser component: sim: browser component set to fail"}),
    [](const ::testing::TestParamInfo<Unbuildable>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
