// A page's requests for new windows go to the desktop's web browser, web addresses only, one a
// second and ten a minute at most over both browsers; the player's own link buttons and each of
// the player's clicks in a page are not held back by them.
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
  auto ask = [&](tk::sim::Browser* b) { b->page_asks_for_window(kAdvert + std::to_string(++asked)); };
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

TEST_F(PageWindows, EachOfThePlayersClicksOpensOneWindowWhateverThePagesAskedAndTakesItsPlaceInTheAllowance) {
  const std::string news = "http://127.0.0.1:18080/news.php", shop = "http://127.0.0.1:18080/shop.php";
  auto opened = [&] { return sim.opened_addresses().size(); };
  then([&, this] {
    login_browser()->player_clicks_for_window(news, 7);
    EXPECT_EQ(opened(), 1u);
    // The page gets no window of its own on the back of the click's.
    login_browser()->page_asks_for_window(kAdvert + "1");
    EXPECT_EQ(opened(), 1u);
    // Two clicks half a second apart, on two links: both go.
    sim.advance(500);
    login_browser()->player_clicks_for_window(shop, 8);
    EXPECT_EQ(opened(), 2u);
    // A second window of the same click (its double click, a handler that opens two) is the
    // page's ask, and so is one without a click's number: the second within a second, refused.
    login_browser()->player_clicks_for_window(shop, 8);
    login_browser()->player_clicks_for_window(shop, 0);
    EXPECT_EQ(opened(), 2u);
    // The clicks took two of the minute's ten: the page gets eight.
    for (int i = 2; i <= 12; ++i) {
      sim.advance(1000);
      login_browser()->page_asks_for_window(kAdvert + std::to_string(i));
    }
    EXPECT_EQ(opened(), 10u);
    EXPECT_EQ(sim.opened_addresses().back(), kAdvert + "9");
    // The allowance used up holds no click back; a refused address takes no click's window.
    login_browser()->player_clicks_for_window("http://127.0.0.1:18080/?" + std::string(64 * 1024, 'x'), 9);
    EXPECT_EQ(opened(), 10u);
    login_browser()->player_clicks_for_window(news, 9);
    EXPECT_EQ(opened(), 11u);
    EXPECT_EQ(sim.opened_addresses().back(), news);
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
  });
  then([&, this] {
    // The clicks are counted across both browsers.
    game_browser()->player_clicks_for_window(news, 9);
    EXPECT_EQ(opened(), 11u);
    game_browser()->player_clicks_for_window(shop, 10);
    EXPECT_EQ(opened(), 12u);
    sim.user_close(game_window());
  });
  EXPECT_EQ(run_and_close(), 0);
}

TEST_F(PageWindows, AnAddressOverSixtyFourKilobytesIsRefused) {
  then([this] {
    const std::string site = "http://127.0.0.1:18080/?";
    login_browser()->page_asks_for_window(site + std::string(64 * 1024 - site.size() + 1, 'a'));
    EXPECT_TRUE(sim.opened_addresses().empty());
    // At the bound it goes, and the refused one took nothing from the allowance.
    login_browser()->page_asks_for_window(site + std::string(64 * 1024 - site.size(), 'a'));
    EXPECT_EQ(sim.opened_addresses().size(), 1u);
  });
  EXPECT_EQ(run_and_close(), 0);
}

}  // namespace
}  // namespace test
