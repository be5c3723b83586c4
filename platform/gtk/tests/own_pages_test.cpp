// The browser component's page of a failed load on a real engine: it takes the failed load's
// place without an event for the sink, says what failed and when the next try is, Chinese first,
// is brought up to date where it stands when the next try fails, leaves as a document commits, and
// its channel is out of a page's reach. Skipped without a display (tests/e2e/run.sh runs them
// under Xvfb).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/tests/display.h"
#include "platform/gtk/tests/pages.h"

namespace gtk_test {
namespace {

using tk::native::LoadFailure;

// Answers a failure as the toolkit does: with the page of it, its wait growing at each.
struct ToolkitLikeSink final : tk::native::BrowserSink {
  tk::native::BrowserComponent* component = nullptr;
  std::vector<std::string> navigations, completions;
  std::vector<LoadFailure> failures;
  std::uint32_t next_wait_ms = 5000;
  int tries = 0, backs = 0;
  bool about_to_navigate(const std::string& address) override {
    navigations.push_back(address);
    return true;
  }
  void document_complete(const std::string& address) override { completions.push_back(address); }
  void engine_ended() override {}
  void top_level_load_failed(const std::string& address, LoadFailure why) override {
    failures.push_back(why);
    component->show_load_failed({why, address, next_wait_ms, "http://127.0.0.1:1/start"});
    next_wait_ms += 2000;
  }
  void try_again() override { ++tries; }
  void back_to_start() override { ++backs; }
};

std::string page_text(WebKitWebView* view) { return in_page(view, "document.body ? document.body.innerText : ''"); }

TEST_F(BrowserBackend, AFailedLoadShowsThePageOfItsOwnInItsPlaceUpToDateAndOutOfThePagesReach) {
  BrowserInWindow b;
  ASSERT_NO_FATAL_FAILURE(open(b));
  b.component.reset();
  ToolkitLikeSink sink;
  auto component = backend().create_browser(b.browser_window, sink).value_or(nullptr);
  ASSERT_NE(component, nullptr);
  sink.component = component.get();
  WebKitWebView* view = web_view_of(*component);

  const std::string before = page("<p>before</p>");
  component->navigate(before);
  ASSERT_TRUE(run_until([&] { return !sink.completions.empty(); }, 20000));
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port()) + "/dead";
  component->navigate(dead);
  ASSERT_TRUE(run_until([&] { return page_text(view).find("5 秒") != std::string::npos; }, 20000))
      << "no countdown: " << page_text(view);
  EXPECT_EQ(sink.failures, std::vector<LoadFailure>{LoadFailure::kRefused});
  EXPECT_EQ(sink.navigations, (std::vector<std::string>{before, dead})) << "the page of the failure was asked about";
  EXPECT_EQ(sink.completions, std::vector<std::string>{before}) << "the page of the failure was reported as a document";
  EXPECT_EQ(component->location_url(), dead);
  const std::string text = page_text(view);
  EXPECT_LT(text.find("无法打开页面"), text.find("The page cannot be opened")) << text;
  EXPECT_NE(text.find("服务器拒绝了连接"), std::string::npos) << text;
  EXPECT_NE(text.find("返回首页"), std::string::npos) << "no way back to the start: " << text;
  // It stands where the engine's error page would: the failed address, after the page before.
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
  EXPECT_EQ(g_list_length(webkit_back_forward_list_get_back_list(history)), 1u);
  EXPECT_EQ(g_list_length(webkit_back_forward_list_get_forward_list(history)), 0u);

  // No script of a page's reaches the channel, and a click a script makes is none of the player's.
  EXPECT_EQ(in_page(view, "typeof window.webkit.messageHandlers.lumderaOwnPage"), "undefined");
  in_page(view, "document.querySelectorAll('button').forEach(function (b) { b.click(); }); 'clicked'");
  run_glib_for(300);
  EXPECT_EQ(sink.tries, 0);
  EXPECT_EQ(sink.backs, 0);

  // The next try fails too: the same document, its words brought up to date.
  in_page(view, "document.body.dataset.same = 'yes'");
  component->navigate(dead);
  ASSERT_TRUE(run_until([&] { return sink.failures.size() == 2; }, 20000));
  ASSERT_TRUE(run_until([&] { return page_text(view).find("7 秒") != std::string::npos; }, 5000)) << page_text(view);
  EXPECT_EQ(in_page(view, "document.body.dataset.same"), "yes") << "the page was made anew";
  EXPECT_EQ(sink.completions.size(), 1u);

  // A document that commits takes its place at once.
  const std::string after = page("<p>after</p>");
  component->navigate(after);
  ASSERT_TRUE(run_until([&] { return sink.completions.size() == 2; }, 20000));
  EXPECT_EQ(page_text(view), "after");
  EXPECT_EQ(component->location_url(), after);
  component.reset();
}

// The engine's errors give the reasons the page says, which change where the page stands.
TEST_F(BrowserBackend, ThePageOfAFailedLoadSaysTheReasonTheNetworkGave) {
  BrowserInWindow b;
  ASSERT_NO_FATAL_FAILURE(open(b));
  b.component.reset();
  ToolkitLikeSink sink;
  auto component = backend().create_browser(b.browser_window, sink).value_or(nullptr);
  ASSERT_NE(component, nullptr);
  sink.component = component.get();
  WebKitWebView* view = web_view_of(*component);
  const struct {
    std::string address;
    LoadFailure why;
    const char* said;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/" + std::string(2000, 'a'), LoadFailure::kRefused,
       "服务器拒绝了连接"},
      // A name under the top-level domain kept for names that cannot be.
      {"http://lumdera-test.invalid/", LoadFailure::kNameNotFound, "找不到服务器的地址"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const std::size_t failed = sink.failures.size();
    component->navigate(c.address);
    ASSERT_TRUE(run_until([&] { return sink.failures.size() > failed; }, 30000)) << "no failure";
    EXPECT_EQ(sink.failures.back(), c.why);
    EXPECT_TRUE(run_until([&] { return page_text(view).find(c.said) != std::string::npos; }, 5000)) << page_text(view);
    EXPECT_EQ(component->location_url(), c.address);
    // Of a long address the page shows the beginning.
    EXPECT_LT(page_text(view).size(), 1000u);
  }
  EXPECT_TRUE(sink.completions.empty());
  // An HTTP error answer is the server's page, shown as it sent it.
  const std::string missing = page_server().base + "/not-there";
  component->navigate(missing);
  ASSERT_TRUE(run_until([&] { return !sink.completions.empty(); }, 20000));
  EXPECT_EQ(sink.completions, std::vector<std::string>{missing});
  EXPECT_EQ(sink.failures.size(), 2u);
  EXPECT_EQ(page_text(view).find("无法打开页面"), std::string::npos);
  component.reset();
}

// The toolkit stops a load that gets no answer (its bound runs from the load's reported start)
// and asks for the page at once, before the engine has told of the stop: the stop's end is the
// page's, no failure nor document of the page's.
TEST_F(BrowserBackend, ThePageOfALoadStoppedForWantOfAnAnswerTakesItsPlace) {
  BrowserInWindow b;
  ASSERT_NO_FATAL_FAILURE(open(b));
  static int runs = 0;
  const std::string path = std::string(kSilentPath) + "own-page-" + std::to_string(++runs);
  const std::string silent = page_server().base + path;
  b.component->navigate(silent);
  ASSERT_TRUE(run_until([&] { return requested(path); }, 10000)) << "never requested";
  ASSERT_TRUE(run_until([&] { return !b.sink.loads.empty(); }, 10000)) << "its load never started";
  b.component->stop();
  b.component->show_load_failed({LoadFailure::kTimedOut, silent, 9000, ""});
  ASSERT_TRUE(run_until([&] { return page_text(b.view).find("服务器长时间没有回应") != std::string::npos; }, 10000))
      << page_text(b.view);
  run_glib_for(500);
  const std::string text = page_text(b.view);
  EXPECT_NE(text.find("秒后自动重试"), std::string::npos) << text;
  EXPECT_EQ(text.find("返回首页"), std::string::npos) << "a way back to a start the control has not: " << text;
  EXPECT_TRUE(b.sink.failures.empty());
  EXPECT_TRUE(b.sink.completions.empty());
  EXPECT_EQ(b.sink.loads, std::vector<std::string>{"started " + silent});
  EXPECT_EQ(b.component->location_url(), silent);
}

// A platform's page cannot ask the component for anything through the pages' channel.
TEST_F(BrowserBackend, APageThatPostsToTheChannelOfThePagesOfItsOwnIsNotHeard) {
  BrowserInWindow b;
  ASSERT_NO_FATAL_FAILURE(open(b));
  b.component.reset();
  ToolkitLikeSink sink;
  auto component = backend().create_browser(b.browser_window, sink).value_or(nullptr);
  ASSERT_NE(component, nullptr);
  sink.component = component.get();
  WebKitWebView* view = web_view_of(*component);
  const std::string hostile = page(
      "<p>hostile</p><script>var posted = 'no'; try { window.webkit.messageHandlers.lumderaOwnPage.postMessage('again');"
      " posted = 'yes'; } catch (e) {}</script>");
  component->navigate(hostile);
  ASSERT_TRUE(run_until([&] { return !sink.completions.empty(); }, 20000));
  EXPECT_EQ(in_page(view, "posted"), "no");
  run_glib_for(300);
  EXPECT_EQ(sink.tries, 0);
  component.reset();
}

}  // namespace
}  // namespace gtk_test
