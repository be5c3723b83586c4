// The context-menu guard on the browsers' document windows.
#include "tests/fixture.h"

#include "guard/guard.h"

namespace test {
namespace {

// The re-arm timers running at the end of the platform's log, and the most that ran at once. The
// toolkit's own timers (the bound on a page's answer) have other periods.
struct RearmTimers {
  int running = 0, most = 0;
};
RearmTimers rearm_timers(const std::vector<std::string>& log) {
  const std::string period = " " + std::to_string(guard::kRearmPeriodMs) + " ms";
  RearmTimers t;
  for (const std::string& e : log) {
    if (e == "timer started" + period) t.most = std::max(t.most, ++t.running);
    if (e == "timer stopped" + period) --t.running;
  }
  return t;
}

constexpr char kPlay[] = "http://127.0.0.1:18080/game/play.php?server=1&game=lmdr&token=abc";

using Guard = Client;

TEST_F(Guard, TheLoginPageGetsTheRightPressButNeitherTheReleaseNorTheMenu) {
  then([this] {
    ASSERT_TRUE(guard::installed);
    tk::sim::Browser* page = login_browser();
    const Point over = centre_of(launcher::kLoginBrowser);
    ASSERT_EQ(sim.window_at(over), page->document_window());
    sim.right_click(over);
    EXPECT_EQ(page->page().right_presses, 1);
    EXPECT_EQ(page->page().right_releases, 0);
    EXPECT_EQ(page->page().menus_opened, 0);
  });
  EXPECT_EQ(run_and_close(), 0);
}

TEST_F(Guard, AnOfferBeforeAnyDocumentInstallsNothingAndTheFirstDocumentCompleteDoes) {
  sim.set_auto_load(false);
  then([this] {
    tk::sim::Browser* page = login_browser();
    ASSERT_EQ(page->document_window(), 0u);
    // A frame starts before the top-level document is there: both its events offer the browser.
    EXPECT_TRUE(page->page_navigates("http://127.0.0.1:18080/login/banner.php", true));
    EXPECT_FALSE(guard::installed);
    EXPECT_EQ(guard::guarded_host, tk::browser_window(launcher::kLoginBrowser));
    EXPECT_EQ(rearm_timers(sim.log()).running, 0);

    page->finish_load();
    EXPECT_TRUE(guard::installed);
    sim.right_click(centre_of(launcher::kLoginBrowser));
    EXPECT_EQ(page->page().menus_opened, 0);
    EXPECT_EQ(page->page().right_releases, 0);
  });
  EXPECT_EQ(run_and_close(), 0);
}

// What happens to the browsers, one loop turn each.
enum class Act {
  kHandOff,           // the login page asks for the game; the game page then completes
  kLoginDocReplaced,  // the login document's windows are made anew, with no event
  kLoginNavigates,    // a top-level navigation of the login page, which replaces its windows
  kTwoLoginNavigations,
  kLoginDocGoes,      // the login document's windows go, and none come in their place
  kLoginFrameStarts,  // a frame of the login page starts a navigation, which offers the login browser
  kTick,              // the re-arm period passes
  kCloseGame,
};

struct GuardCase {
  const char* name;
  std::vector<Act> acts;
  bool installed;
  std::size_t timers;
  bool login_menu_opens;
  bool game_menu_opens;  // read only while the game window is open
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

// Whether the page under the document window opens its menu for a right click there. Sent
// straight to the document window: the launcher is hidden while the game window is open.
bool menu_opens(tk::sim::Browser* b) {
  tk::sim::SimBackend& p = tk::sim::platform();
  const int before = b->page().menus_opened;
  const tk::Handle doc = b->document_window();
  p.send_message(doc, tk::wm::kRButtonDown, 2, 0);
  p.send_message(doc, tk::wm::kRButtonUp, 0, 0);
  p.send_message(doc, tk::wm::kContextMenu, doc, 0);
  return b->page().menus_opened > before;
}


class GuardMoves : public Client, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardMoves, TheGuardSitsOnOneDocumentWindowAndAtMostOneReArmTimerRuns) {
  const GuardCase& c = GetParam();
  for (Act a : c.acts) {
    then([this, a] {
      switch (a) {
        case Act::kHandOff: ASSERT_FALSE(login_browser()->page_navigates(kPlay)); break;
        case Act::kLoginDocReplaced: login_browser()->replace_document_windows(); break;
        case Act::kLoginNavigates: login_browser()->page_navigates("http://127.0.0.1:18080/news.php"); break;
        case Act::kTwoLoginNavigations:
          login_browser()->page_navigates("http://127.0.0.1:18080/news.php");
          login_browser()->page_navigates("http://127.0.0.1:18080/notice.php");
          break;
        case Act::kLoginDocGoes: login_browser()->destroy_document_windows(); break;
        case Act::kLoginFrameStarts:
          login_browser()->page_navigates("http://127.0.0.1:18080/login/banner.php", true);
          break;
        case Act::kTick: sim.advance(guard::kRearmPeriodMs); break;
        case Act::kCloseGame: sim.user_close(game_window()); break;
      }
    });
  }
  then([this, &c] {
    EXPECT_EQ(bool(guard::installed), c.installed);
    EXPECT_EQ(rearm_timers(sim.log()).running, static_cast<int>(c.timers));
    EXPECT_EQ(menu_opens(login_browser()), c.login_menu_opens);
    if (tk::is_loaded(game::kWindow)) {
      EXPECT_EQ(menu_opens(game_browser()), c.game_menu_opens);
      sim.user_close(game_window());
    }
  });
  // Closing the launcher destroys the guarded document window; a timer may start on the way out.
  EXPECT_EQ(run_and_close(), 0);
  EXPECT_LE(rearm_timers(sim.log()).most, 1);
}

using A = Act;
INSTANTIATE_TEST_SUITE_P(
    Cases, GuardMoves,
    ::testing::Values(
        GuardCase{"StaysOnTheLoginBrowserWhenTheGameBrowserOffersItself", {A::kHandOff}, true, 0, false, true},
        GuardCase{"LosesItsWindowAndWaitsForATick", {A::kLoginDocReplaced}, false, 1, true, false},
        GuardCase{"IsReArmedByATick", {A::kLoginDocReplaced, A::kTick}, true, 0, false, false},
        // A browser that lives on may show a document again: the timer goes on until it does.
        GuardCase{"KeepsLookingWhileItsBrowserShowsNoDocument",
                  {A::kLoginDocGoes, A::kTick, A::kTick, A::kLoginDocReplaced, A::kTick}, true, 0, false, false},
        GuardCase{"IsReArmedByAHandlerFirst", {A::kLoginNavigates}, true, 0, false, false},
        GuardCase{"IsReArmedByAnOfferWhileItsTimerRuns", {A::kLoginDocReplaced, A::kLoginNavigates}, true, 0, false, false},
        GuardCase{"LosesItsWindowTwiceInARow", {A::kTwoLoginNavigations}, true, 0, false, false},
        GuardCase{"MovesToTheBrowserOfferedLast", {A::kHandOff, A::kLoginDocReplaced, A::kTick}, true, 0, true, false},
        // Its host gone, the timer could find nothing until an offer names another host: the first
        // tick that sees so stops it, and the launcher sits idle.
        GuardCase{"FindsNothingAfterTheGuardedGameWindowClosedAndStopsItsTimer",
                  {A::kHandOff, A::kLoginDocReplaced, A::kTick, A::kCloseGame, A::kTick, A::kTick},
                  false, 0, true, false},
        // An offer that installs nothing starts the stopped timer again: its tick finds the
        // document window that the offered browser gets later.
        GuardCase{"ReturnsToABrowserOfferedBeforeItHadADocument",
                  {A::kHandOff, A::kLoginDocReplaced, A::kTick, A::kCloseGame, A::kTick, A::kLoginDocGoes,
                   A::kLoginFrameStarts, A::kLoginDocReplaced, A::kTick},
                  true, 0, false, false},
        GuardCase{"ReturnsToTheLoginBrowserOnItsNextOffer",
                  {A::kHandOff, A::kLoginDocReplaced, A::kTick, A::kCloseGame, A::kTick, A::kLoginNavigates},
                  true, 0, false, false},
        // A cancelled navigation offers the login browser too: asking for the game again.
        GuardCase{"ReturnsToTheLoginBrowserWhenItAsksForTheGameAgain",
                  {A::kHandOff, A::kLoginDocReplaced, A::kTick, A::kCloseGame, A::kTick, A::kHandOff},
                  true, 0, false, true}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
