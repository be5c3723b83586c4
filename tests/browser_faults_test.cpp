// The web-browser control through its engine's faults: after an abnormal engine end it shows its
// last top-level document again (a few times a minute at most), and it tries a failed top-level
// load again with growing waits until a top-level document completes, showing the component's
// page of the failure meanwhile.
#include "tests/fixture.h"

#include <algorithm>
#include <functional>
#include <string>

namespace test {
namespace {

constexpr char kLoginPage[] = "http://127.0.0.1:18080/login/index.php";
constexpr char kWelcome[] = "http://127.0.0.1:18080/login/welcome.php";
constexpr char kAdvert[] = "http://127.0.0.1:18080/ad.php";
constexpr char kPlay[] = "http://127.0.0.1:18080/game/play.php?server=1&game=lmdr&token=abc";

using BrowserFaults = Client;

std::size_t count_of(const std::vector<std::string>& list, const std::string& item) {
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), item));
}

TEST_F(BrowserFaults, AfterAnEngineEndEachBrowserLoadsItsLastTopLevelDocumentAgain) {
  then([this] {
    // The last top-level document, neither the start address nor a frame's.
    ASSERT_TRUE(login_browser()->page_navigates(kWelcome));
    ASSERT_TRUE(login_browser()->page_navigates(kAdvert, true));
    login_browser()->engine_dies();
    EXPECT_EQ(login_browser()->document_window(), 0u);
    EXPECT_EQ(login_browser()->navigations_started().size(), 1u) << "navigated from inside the engine's report";
  });
  then([this] {
    EXPECT_EQ(login_browser()->navigations_started().back(), kWelcome);
    EXPECT_EQ(read_address(launcher::kLoginBrowser), kWelcome);
    EXPECT_NE(login_browser()->document_window(), 0u) << "the page did not come back";
    // The hand-off works afterwards, and the game browser comes back the same way.
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
    ASSERT_TRUE(tk::is_loaded(game::kWindow));
  });
  then([this] {
    ASSERT_NE(game_browser()->document_window(), 0u);
    game_browser()->engine_dies();
  });
  then([this] {
    EXPECT_EQ(game_browser()->navigations_started(), (std::vector<std::string>{kPlay, kPlay}));
    EXPECT_NE(game_browser()->document_window(), 0u);
    EXPECT_FALSE(tk::visible(launcher::kWindow));
    sim.user_close(game_window());
  });
  then([this] { EXPECT_TRUE(tk::visible(launcher::kWindow)); });
  EXPECT_EQ(run_and_close(), 0);
}

TEST_F(BrowserFaults, APageThatKeepsEndingItsEngineIsShownAgainThreeTimesAMinuteThenLeft) {
  auto reloads = [this] { return count_of(login_browser()->navigations_started(), kLoginPage) - 1; };
  for (int i = 0; i < 4; ++i) {
    then([this] {
      sim.advance(1000);
      login_browser()->engine_dies();
    });
  }
  then([&, this] {
    EXPECT_EQ(reloads(), 3u);
    EXPECT_EQ(login_browser()->document_window(), 0u) << "the fourth end within a minute was not left alone";
    // A minute after the first of them, one more end is answered again, and only one.
    sim.advance(56999);
    login_browser()->engine_dies();
  });
  then([&, this] {
    EXPECT_EQ(reloads(), 3u) << "answered before a minute had passed since the first";
    sim.advance(1);
    login_browser()->engine_dies();
  });
  then([&, this] {
    EXPECT_EQ(reloads(), 4u);
    login_browser()->engine_dies();
  });
  then([&] { EXPECT_EQ(reloads(), 4u); });
  EXPECT_EQ(run_and_close(), 0);
}

// The game page's engine, which the login page shares, ends again and again: once the game page
// is left it says so on the component's own page, from which the player may try again; the
// launcher shown again after the game window shows its login page afresh, and a login hands off.
TEST_F(BrowserFaults, APageLeftAfterItsEnginesEndsSaysSoAndTheLauncherComesBackWithItsLoginPage) {
  auto count = [](tk::sim::Browser* b, const char* address) { return count_of(b->navigations_started(), address); };
  auto both_engines_end = [this] {
    sim.advance(1000);
    login_browser()->engine_dies();
    game_browser()->engine_dies();
  };
  then([this] {
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
    ASSERT_TRUE(tk::is_loaded(game::kWindow));
  });
  for (int i = 0; i < 3; ++i) then(both_engines_end);
  then([&, this] {
    EXPECT_FALSE(game_browser()->page_lost_shown()) << "left while the ration lasted";
    both_engines_end();
  });
  then([&, this] {
    EXPECT_EQ(count(game_browser(), kPlay), 4u);
    EXPECT_TRUE(game_browser()->page_lost_shown());
    EXPECT_TRUE(login_browser()->page_lost_shown());
    // Trying again shows the page again, with a ration of its own again.
    game_browser()->player_tries_again();
  });
  then([&, this] {
    EXPECT_EQ(count(game_browser(), kPlay), 5u);
    EXPECT_FALSE(game_browser()->page_lost_shown());
    game_browser()->engine_dies();
  });
  then([&, this] { EXPECT_EQ(count(game_browser(), kPlay), 6u) << "the ration was not renewed"; });
  for (int i = 0; i < 3; ++i) then([this] { game_browser()->engine_dies(); });
  then([&, this] {
    EXPECT_TRUE(game_browser()->page_lost_shown());
    EXPECT_EQ(count(login_browser(), kLoginPage), 4u);
    sim.user_close(game_window());
  });
  then([&, this] {
    EXPECT_TRUE(tk::visible(launcher::kWindow));
    EXPECT_EQ(count(login_browser(), kLoginPage), 5u) << "the login page was not shown afresh";
    EXPECT_FALSE(login_browser()->page_lost_shown());
    EXPECT_NE(login_browser()->document_window(), 0u);
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
    ASSERT_TRUE(tk::is_loaded(game::kWindow));
  });
  // A launcher shown again whose page lived on is left as it is.
  then([this] { sim.user_close(game_window()); });
  then([&, this] {
    EXPECT_TRUE(tk::visible(launcher::kWindow));
    EXPECT_EQ(count(login_browser(), kLoginPage), 5u);
  });
  EXPECT_EQ(run_and_close(), 0);
}

TEST_F(BrowserFaults, AFailedTopLevelLoadIsRetriedWithGrowingWaitsUntilItLoads) {
  sim.set_unreachable(true);  // down from the start
  const std::uint32_t waits[] = {2000, 4000, 8000, 15000, 30000, 30000};
  auto started = [this] { return login_browser()->navigations_started().size(); };
  for (std::uint32_t wait : waits) {
    then([&, wait] {
      const std::size_t before = started();
      sim.advance(wait - 1);
      sim.pump();
      EXPECT_EQ(started(), before) << "retried before " << wait << " ms";
      sim.advance(1);
    });
    then([&, wait] { EXPECT_EQ(login_browser()->navigations_started().back(), kLoginPage) << "no retry after " << wait; });
  }
  then([&, this] {
    EXPECT_EQ(started(), 7u);
    // A frame that loads meanwhile is no top-level document: the retries go on.
    ASSERT_TRUE(login_browser()->page_navigates(kAdvert, true));
    sim.set_unreachable(false);
    sim.advance(30000);
  });
  then([&, this] {
    EXPECT_NE(login_browser()->document_window(), 0u) << "the page did not appear once the platform answered";
    EXPECT_EQ(read_address(launcher::kLoginBrowser), kLoginPage);
    const std::size_t loaded = started();
    sim.advance(120000);
    sim.pump();
    EXPECT_EQ(started(), loaded) << "retries went on after the page loaded";
    // A later failure starts again from the shortest wait.
    sim.set_unreachable(true);
    login_browser()->navigate(kWelcome);
  });
  then([&] {
    const std::size_t failed = started();
    sim.advance(2000);
    sim.pump();
    EXPECT_EQ(started(), failed + 1);
    EXPECT_EQ(login_browser()->navigations_started().back(), kWelcome);
    sim.set_unreachable(false);
  });
  EXPECT_EQ(run_and_close(), 0);
}

// A page whose server never answers: the toolkit stops its load at the bound and tries it again
// as a failed one, with the same growing waits, each stop counted once.
TEST_F(BrowserFaults, ALoadThatGetsNoAnswerIsStoppedAtTheBoundAndTriedAgain) {
  sim.set_auto_load(false);  // no answer comes unless the test gives it
  auto started = [this] { return login_browser()->navigations_started().size(); };
  then([&, this] {
    ASSERT_TRUE(login_browser()->load_pending());
    sim.advance(29999);
    sim.pump();
    EXPECT_EQ(login_browser()->stops(), 0) << "stopped before the bound";
    sim.advance(1);
    sim.pump();
    EXPECT_EQ(login_browser()->stops(), 1);
    EXPECT_FALSE(login_browser()->load_pending());
    // The answer that comes after the stop is dropped with the load: no page, and the retry
    // still comes at the first wait.
    login_browser()->finish_load();
    EXPECT_EQ(login_browser()->document_window(), 0u);
    EXPECT_EQ(read_address(launcher::kLoginBrowser), "");
    sim.advance(1999);
    sim.pump();
    EXPECT_EQ(started(), 1u) << "retried before 2000 ms";
    sim.advance(1);
  });
  then([&, this] {
    EXPECT_EQ(started(), 2u) << "not retried after the stop";
    EXPECT_EQ(login_browser()->navigations_started().back(), kLoginPage);
    // The retry waits as long for its answer, and the next retry waits longer.
    sim.advance(30000);
    sim.pump();
    EXPECT_EQ(login_browser()->stops(), 2);
    sim.advance(3999);
    sim.pump();
    EXPECT_EQ(started(), 2u) << "the second retry came before 4000 ms";
    sim.advance(1);
  });
  then([&, this] {
    EXPECT_EQ(started(), 3u);
    login_browser()->finish_load();
    EXPECT_NE(login_browser()->document_window(), 0u);
    sim.advance(120000);
    sim.pump();
    EXPECT_EQ(login_browser()->stops(), 2) << "a load that was answered was stopped";
    EXPECT_EQ(started(), 3u) << "retries went on after the page loaded";
  });
  EXPECT_EQ(run_and_close(), 0);
}

// What ends the wait for an answer before the bound, and what does not. Each case starts a load
// of the login browser's that the platform holds unanswered, then lets the bound's time pass.
TEST_F(BrowserFaults, TheBoundStopsOnlyATopLevelWebLoadStillWaitingForItsAnswer) {
  tk::sim::SimBackend& p = sim;
  const struct {
    const char* what;
    std::function<void(tk::sim::Browser&)> meanwhile;
    const char* address;
    int stops;
  } cases[] = {
      {"nothing came", [](tk::sim::Browser&) {}, kWelcome, 1},
      {"answered just before the bound",
       [&p](tk::sim::Browser& b) {
         p.advance(29999);
         b.finish_load();
       },
       kWelcome, 0},
      // Already on its way when the bound runs out, the answer is taken first.
      {"answered in the turn the bound runs out",
       [&p](tk::sim::Browser& b) {
         p.advance(29999);
         p.post_message(b.component_window(), tk::sim::SimBackend::kCommitLoad, 0, 0);
       },
       kWelcome, 0},
      {"a frame loaded meanwhile", [](tk::sim::Browser& b) { ASSERT_TRUE(b.page_navigates(kAdvert, true)); }, kWelcome, 1},
      {"the page went elsewhere", [](tk::sim::Browser& b) { ASSERT_TRUE(b.page_navigates(kAdvert)); }, kWelcome, 0},
      // The load goes with the engine; the page shown before is loaded again, and answered.
      {"the engine ended",
       [&p](tk::sim::Browser& b) {
         p.set_auto_load(true);
         b.engine_dies();
       },
       kWelcome, 0},
      // Let through, these never make a document: another program takes the address.
      {"a mail address", [](tk::sim::Browser&) {}, "mailto:service@example.com", 0},
  };
  then([this] {
    sim.set_auto_load(false);
    ASSERT_NE(login_browser()->document_window(), 0u);
  });
  for (const auto& c : cases) {
    then([&, this] {
      SCOPED_TRACE(c.what);
      tk::sim::Browser& b = *login_browser();
      const int stops = b.stops();
      b.navigate(c.address);
      c.meanwhile(b);
      sim.advance(1);
      sim.pump();
      sim.advance(30000);
      sim.pump();
      EXPECT_EQ(b.stops() - stops, c.stops);
      // Back to a page shown: whatever is still to come (a retry, a reload) is answered.
      sim.set_auto_load(true);
      sim.advance(60000);
      sim.pump();
      b.page_navigates(kLoginPage);
      sim.set_auto_load(false);
    });
  }
  EXPECT_EQ(run_and_close(), 0);
}

// A mail, script or download address whose load fails is no page to try again: the retry would
// open the mail program or the download prompt again and again.
TEST_F(BrowserFaults, OnlyAFailedLoadOfAWebPageIsTriedAgain) {
  const struct {
    const char* address;
    bool retried;
  } cases[] = {
      {"mailto:service@example.com", false},
      {"javascript:void(0)", false},
      {"ftp://127.0.0.1/lumdera.zip", false},
      {"about:blank", false},
      {"HTTPS://127.0.0.1:18080/login/index.php", true},
      {kWelcome, true},
  };
  for (const auto& c : cases) {
    then([&, this] {
      sim.set_unreachable(true);
      login_browser()->navigate(c.address);
    });
    then([&, this] {
      SCOPED_TRACE(c.address);
      const std::size_t failed = login_browser()->navigations_started().size();
      sim.advance(60000);
      sim.pump();
      const std::vector<std::string>& started = login_browser()->navigations_started();
      EXPECT_EQ(started.size() > failed, c.retried);
      if (c.retried) {
        EXPECT_EQ(started.back(), c.address);
      }
      // Loaded at the next retry, which ends them.
      sim.set_unreachable(false);
      sim.advance(30000);
      sim.pump();
    });
  }
  EXPECT_EQ(run_and_close(), 0);
}

using tk::native::LoadFailure;

// The component's page of a failed load is asked for the network's reasons only, with the wait the
// retry really has, and the login browser's start address to go back to.
TEST_F(BrowserFaults, AFailedLoadForTheNetworksReasonsShowsTheComponentsPageWithTheWaitToTheNextTry) {
  const struct {
    const char* what;
    LoadFailure why;
    bool shown;
  } cases[] = {
      {"refused", LoadFailure::kRefused, true},
      {"unreachable", LoadFailure::kUnreachable, true},
      {"name not found", LoadFailure::kNameNotFound, true},
      {"no secure connection", LoadFailure::kTls, true},
      // The engine's own page, retried all the same.
      {"another reason", LoadFailure::kOther, false},
  };
  for (const auto& c : cases) {
    then([&, this] {
      SCOPED_TRACE(c.what);
      tk::sim::Browser& b = *login_browser();
      const std::size_t asked = b.failure_pages().size(), started = b.navigations_started().size();
      sim.set_unreachable(true, c.why);
      b.navigate(kWelcome);
      sim.pump();
      EXPECT_EQ(b.failure_page_shown(), c.shown);
      ASSERT_EQ(b.failure_pages().size(), asked + (c.shown ? 1 : 0));
      if (c.shown) {
        const tk::native::LoadFailedPage& page = b.failure_pages().back();
        EXPECT_EQ(page.why, c.why);
        EXPECT_EQ(page.address, kWelcome);
        EXPECT_EQ(page.next_try_ms, 2000u);
        EXPECT_EQ(page.start_address, kLoginPage);
      }
      sim.advance(2000);
      sim.pump();
      EXPECT_EQ(b.navigations_started().size(), started + 2) << "not retried";
      // Each failure brings the page up to date with the next, longer wait.
      if (c.shown) {
        EXPECT_EQ(b.failure_pages().back().next_try_ms, 4000u);
      }
      sim.set_unreachable(false);
      sim.advance(4000);
      sim.pump();
      EXPECT_FALSE(b.failure_page_shown()) << "the page stayed over the document that loaded";
      EXPECT_EQ(read_address(launcher::kLoginBrowser), kWelcome);
    });
  }
  // A load stopped for want of an answer is a failure of that reason too; the game browser has no
  // start address to offer.
  then([this] { ASSERT_FALSE(login_browser()->page_navigates(kPlay)); });
  then([this] {
    sim.set_auto_load(false);
    game_browser()->navigate(kPlay);
    sim.advance(30000);
    sim.pump();
    ASSERT_TRUE(game_browser()->failure_page_shown());
    const tk::native::LoadFailedPage& page = game_browser()->failure_pages().back();
    EXPECT_EQ(page.why, LoadFailure::kTimedOut);
    EXPECT_EQ(page.address, kPlay);
    EXPECT_EQ(page.next_try_ms, 2000u);
    EXPECT_EQ(page.start_address, "");
    game_browser()->player_goes_back_to_start();
    EXPECT_EQ(game_browser()->navigations_started().size(), 2u) << "went back to a start it has not";
    sim.set_auto_load(true);
    sim.advance(2000);
    sim.pump();
    EXPECT_FALSE(game_browser()->failure_page_shown());
    sim.user_close(game_window());
  });
  EXPECT_EQ(run_and_close(), 0);
}

// The page's two buttons: trying now brings the next try forward once, whatever the presses; back
// goes to the start address, and the hand-off works from there.
TEST_F(BrowserFaults, ThePageOfAFailedLoadTriesAtOnceOrGoesBackToTheStartOnlyWhileItIsShown) {
  auto started = [this] { return login_browser()->navigations_started().size(); };
  then([&, this] {
    // Shown nothing of the kind, the buttons do nothing: a page cannot call retries up.
    login_browser()->player_tries_again();
    login_browser()->player_goes_back_to_start();
    EXPECT_EQ(started(), 1u);
    sim.set_unreachable(true);
    login_browser()->navigate(kWelcome);
    sim.pump();
    ASSERT_TRUE(login_browser()->failure_page_shown());
    login_browser()->player_tries_again();
    EXPECT_EQ(started(), 3u) << "not tried at once";
    sim.pump();
    EXPECT_EQ(login_browser()->navigations_started().back(), kWelcome);
    EXPECT_EQ(login_browser()->failure_pages().back().next_try_ms, 4000u);
    // The try it brought forward comes no more, and pressing again tries again once.
    sim.advance(2000);
    sim.pump();
    EXPECT_EQ(started(), 3u) << "the try brought forward came again at its old time";
    login_browser()->player_tries_again();
    login_browser()->player_tries_again();
    EXPECT_EQ(started(), 4u);
    sim.pump();
    login_browser()->player_goes_back_to_start();
    login_browser()->player_goes_back_to_start();
    EXPECT_EQ(started(), 5u);
    EXPECT_EQ(login_browser()->navigations_started().back(), kLoginPage);
    sim.pump();
    // The start page's server is down too: it waits the next wait, not the first.
    EXPECT_EQ(login_browser()->failure_pages().back().address, kLoginPage);
    EXPECT_EQ(login_browser()->failure_pages().back().next_try_ms, 15000u);
    sim.set_unreachable(false);
    login_browser()->player_goes_back_to_start();
  });
  then([&, this] {
    EXPECT_FALSE(login_browser()->failure_page_shown());
    EXPECT_EQ(read_address(launcher::kLoginBrowser), kLoginPage);
    sim.advance(60000);
    sim.pump();
    EXPECT_EQ(started(), 6u) << "a retry outlived the page that loaded";
    login_browser()->player_tries_again();
    login_browser()->player_goes_back_to_start();
    EXPECT_EQ(started(), 6u) << "the buttons of a page gone still worked";
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
  });
  then([this] {
    ASSERT_TRUE(tk::is_loaded(game::kWindow)) << "no hand-off after going back";
    sim.user_close(game_window());
  });
  EXPECT_EQ(run_and_close(), 0);
}

// stderr hears of a failed load once for each reason and address, however often it is retried.
TEST_F(BrowserFaults, AFailedLoadIsSaidOnStderrOnceForEachReasonAndAddress) {
  std::string said;
  then([this] {
    ::testing::internal::CaptureStderr();
    const std::pair<const char*, LoadFailure> failures[] = {
        {kWelcome, LoadFailure::kRefused},      {kWelcome, LoadFailure::kRefused},
        {kWelcome, LoadFailure::kNameNotFound}, {kAdvert, LoadFailure::kRefused},
        {kAdvert, LoadFailure::kRefused},
    };
    for (const auto& [address, why] : failures) {
      sim.set_unreachable(true, why);
      login_browser()->navigate(address);
      sim.pump();
    }
    sim.set_unreachable(false);
  });
  then([&, this] {
    said = ::testing::internal::GetCapturedStderr();
    login_browser()->navigate(kLoginPage);
  });
  EXPECT_EQ(run_and_close(), 0);
  auto lines_with = [&](const std::string& a, const std::string& b) {
    std::size_t n = 0;
    for (std::size_t at = 0, end; at < said.size(); at = end + 1) {
      end = said.find('\n', at);
      if (end == std::string::npos) end = said.size();
      const std::string line = said.substr(at, end - at);
      n += line.find(a) != std::string::npos && line.find(b) != std::string::npos;
    }
    return n;
  };
  EXPECT_EQ(lines_with(kWelcome, "refused"), 1u) << said;
  EXPECT_EQ(lines_with(kWelcome, "name"), 1u) << said;
  EXPECT_EQ(lines_with(kAdvert, "refused"), 1u) << said;
  EXPECT_EQ(lines_with("lumdera:", ""), 3u) << said;
  // The wait said is the retry's, which has grown with the failures since the last document.
  EXPECT_EQ(lines_with(kWelcome, " 2 s"), 1u) << said;
  EXPECT_EQ(lines_with(kAdvert, " 15 s"), 1u) << said;
}

TEST_F(BrowserFaults, ARetryOrABoundPendingWhenTheGameWindowClosesGoesWithIt) {
  std::size_t timers_before = 0;
  then([this] { ASSERT_FALSE(login_browser()->page_navigates(kPlay)); });
  then([&, this] {
    // The game page has loaded: no bound on its answer runs any more.
    timers_before = sim.running_timers();
    sim.set_unreachable(true);
    game_browser()->navigate(kPlay);
  });
  then([&, this] {
    EXPECT_EQ(sim.running_timers(), timers_before + 1) << "no retry was pending";
    sim.user_close(game_window());
  });
  then([&, this] {
    EXPECT_FALSE(tk::is_loaded(game::kWindow));
    EXPECT_EQ(sim.running_timers(), timers_before) << "the retry outlived its window";
    sim.set_unreachable(false);
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
  });
  then([&, this] {
    // A bound that runs when the window closes goes with it too.
    EXPECT_EQ(sim.running_timers(), timers_before);
    sim.set_auto_load(false);
    game_browser()->navigate(kWelcome);
    EXPECT_EQ(sim.running_timers(), timers_before + 1) << "no bound was running";
    sim.user_close(game_window());
  });
  then([&, this] {
    EXPECT_FALSE(tk::is_loaded(game::kWindow));
    EXPECT_EQ(sim.running_timers(), timers_before) << "the bound outlived its window";
    sim.set_auto_load(true);
    sim.advance(60000);
    sim.pump();
    EXPECT_FALSE(tk::is_loaded(game::kWindow));
    EXPECT_EQ(login_browser()->navigations_started().size(), 1u);
  });
  EXPECT_EQ(run_and_close(), 0);
}

}  // namespace
}  // namespace test
