// The toolkit over the gtk platform and a real engine: which browser events reach the program's
// handlers. Skipped without a display (tests/e2e/run.sh runs it under Xvfb).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gtk/tests/pages.h"
#include "toolkit/toolkit.h"
#include "toolkit/testing.h"

namespace {

const std::string kFirst = gtk_test::page("<p>first</p>");
const std::string kSecond = gtk_test::page("<p>second</p>");
constexpr tk::WindowRef kWindow{"w"};
constexpr tk::ControlRef kBrowser{kWindow, "b"};
constexpr std::uint32_t kGiveUpMs = 30000;

std::vector<std::string> g_events;
int g_completions = 0;

std::string address() { return tk::read_address(kBrowser).c_str(); }

tk::Reply on_navigate() {
  g_events.push_back("about-to-navigate " + address());
  return tk::kNoReply;
}

tk::Reply on_complete() {
  g_events.push_back("document-complete " + address());
  if (++g_completions == 1) tk::write_address(kBrowser, kSecond.c_str());
  else tk::destroy_window(kWindow);
  return tk::kNoReply;
}

void give_up(tk::Handle, std::uint32_t, std::uintptr_t, std::uint32_t) {
  g_events.push_back("gave up");
  tk::destroy_window(kWindow);
}

int entry() {
  tk::load_startup_window(kWindow);
  const std::uintptr_t timer = tk::user32::set_timer(kGiveUpMs, give_up);
  tk::run_message_loop();
  tk::user32::kill_timer(timer);
  return 0;
}

TEST(ToolkitOnGtk, TheNavigationStartedByTheLoadReachesNoHandlerAndLaterOnesReachItOnce) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  tk::testing::replace_descriptions({{"w.json", std::string(R"({"name":"w","title":"t","left":0,"top":0,
      "width":400,"height":300,"controls":[{"name":"b","kind":"web-browser","left":0,"top":0,"width":300,
      "height":200,"address":")") + kFirst + R"(","events":{"about-to-navigate":"nav","document-complete":"done"}}]})"}});
  const tk::HandlerEntry handlers[] = {{"nav", on_navigate}, {"done", on_complete}};
  EXPECT_EQ(tk::run(handlers, entry), 0);
  tk::testing::restore_descriptions();
  EXPECT_EQ(g_events, (std::vector<std::string>{std::string("document-complete ") + kFirst,
                                                std::string("about-to-navigate ") + kSecond,
                                                std::string("document-complete ") + kSecond}));
}

}  // namespace
