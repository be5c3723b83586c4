// A page's requests for new windows go to the desktop's web browser, web addresses only, one a
// second and ten a minute at most over both browsers; the player's own link buttons are not held
// back by them.
#include "tests/fixture.h"

#include <string>
#include <vector>

namespace test {
namespace {

constexpr char kPlay[] = "http://127.0.0.1:18080/game/play.php?server=1&game=lmdr&token=abc";
const std::string kAdvert = "http://127.0.0.1:18080/ad.php?n=";

using PageWindows = Client;

TEST_F(PageWindows, OnlyWebAddressesReachTheDesktopsBrowser) {
  then([this] {
    const std::vector<std::string> others = {"file:///etc/passwd", "data:text/html,hi", "lumdera-e2e:probe",
                                             "javascript:alert(1)", "about:blank", "", "httpx://127.0.0.1/"};
    for (const std::string& a : others) login_browser()->page_asks_for_window(a);
    EXPECT_TRUE(sim.opened_addresses().empty());
    // Refused addresses take nothing from the allowance: a web address right after them goes.
    login_browser()->page_asks_for_window("HTTPS://127.0.0.1:18080/news.php");
    EXPECT_EQ(sim.opened_addresses(), std::vector<std::string>{"HTTPS://127.0.0.1:18080/news.php"});
  });
  EXPECT_EQ(run_and_close(), 0);
}

TEST_F(PageWindows, AFloodGetsOneAddressASecondAndTenAMinuteOverBothBrowsers) {
  int asked = 0;
  auto ask = [&](sim::Browser* b) { b->page_asks_for_window(kAdvert + std::to_string(++asked)); };
  auto opened = [&] { return sim.opened_addresses().size(); };
  then([&, this] {
    ask(login_browser());
    for (int i = 0; i < 50; ++i) ask(login_browser());
    EXPECT_EQ(opened(), 1u) << "more than one in the same moment";
    EXPECT_EQ(sim.opened_addresses().front(), kAdvert + "1");
    sim.advance(999);
    ask(login_browser());
    EXPECT_EQ(opened(), 1u) << "a second one within the second";
    sim.advance(1);
    ask(login_browser());
    EXPECT_EQ(opened(), 2u);
    // The player's own link button is a click of the player's, not the page's: it goes at once
    // and takes nothing from the pages' allowance.
    click_control(launcher::kOfficialSiteButton);
    EXPECT_EQ(opened(), 3u);
    EXPECT_EQ(sim.opened_addresses().back(), "http://127.0.0.1:18080/");
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
  });
  // The game page and the login page hidden behind it share the allowance.
  then([&, this] {
    for (int second = 0; second < 20; ++second) {
      sim.advance(1000);
      ask(second % 2 ? login_browser() : game_browser());
    }
    EXPECT_EQ(opened(), 11u) << "the minute's allowance is ten";
    EXPECT_EQ(sim.opened_addresses().back(), kAdvert + "61");
    // A minute after the first address, one more may go, and no second one at once.
    sim.advance(60000 - 21000 - 1);
    ask(game_browser());
    EXPECT_EQ(opened(), 11u);
    sim.advance(1);
    ask(game_browser());
    ask(game_browser());
    EXPECT_EQ(opened(), 12u);
    sim.user_close(game_window());
  });
  EXPECT_EQ(run_and_close(), 0);
}

}  // namespace
}  // namespace test
