// Start-up, the message loop, the quit request, the end processing and the fatal error path.
#include "tests/fixture.h"

#include <functional>

#include "app/state.h"

namespace test {
namespace {

tk::sim::SimBackend& P() { return tk::sim::platform(); }

void recording_hook() {
  P().log().push_back(std::string("hook, windows left: ") + (P().top_levels().empty() ? "none" : "some"));
  app::exit_hook();
}

// The program's start sequence with a hook that leaves a trace in the platform's log.
int entry_with_recording_hook() {
  app::initialise_program_values();
  tk::register_exit_hook(recording_hook);
  tk::load_startup_window(launcher::kWindow);
  tk::run_message_loop();
  return 0;
}

int run_recorded() { return tk::run(app::handlers(), entry_with_recording_hook); }

std::vector<std::string> entries_from(const std::vector<std::string>& log, std::initializer_list<const char*> wanted) {
  std::vector<std::string> out;
  for (const std::string& e : log) {
    for (const char* w : wanted) {
      if (e.rfind(w, 0) == 0) out.push_back(e);
    }
  }
  return out;
}

using Startup = Client;

TEST_F(Startup, ClosingTheLauncherEndsWithZeroAndTheHookRunsOnceBetweenLastWindowAndShutdown) {
  then([this] {
    EXPECT_TRUE(tk::visible(launcher::kWindow));
    click_control(launcher::kCloseButton);
  });
  EXPECT_EQ(run_recorded(), 0);
  EXPECT_TRUE(sim.quit_posted());
  EXPECT_EQ(entries_from(sim.log(), {"initialise", "destroyed", "hook", "shutdown"}),
            (std::vector<std::string>{"initialise", "destroyed Lumdera", "hook, windows left: none", "shutdown"}));
}

TEST_F(Startup, TheRunStartsInTheRunDirectoryWithNothingHeld) {
  const std::size_t texts_before = tk::live_texts();
  then([this] {
    EXPECT_EQ(sim.current_directory(), "C:\\Games\\Lumdera\\");
    EXPECT_STREQ(tk::shell::run_directory(), "C:\\Games\\Lumdera");
    EXPECT_STREQ(tk::shell::executable_name(), "zentapa-lumdera.exe");
    EXPECT_STREQ(app::game_address(), "");
  });
  EXPECT_EQ(run_and_close(), 0);
  // Nothing the run obtained outlives it.
  EXPECT_EQ(tk::live_texts(), texts_before);
}

TEST_F(Startup, AWindowGoneBeforeTheLoopPostsNoQuitAndTheLoopReturnsAtOnce) {
  static tk::Handle launcher_handle = 0;
  auto entry = []() -> int {
    app::initialise_program_values();
    tk::register_exit_hook(recording_hook);
    tk::load_startup_window(launcher::kWindow);
    launcher_handle = tk::window_handle(launcher::kWindow);
    P().destroy_window(launcher_handle);
    tk::run_message_loop();
    return 0;
  };
  sim.on_stall([] { ADD_FAILURE() << "the loop waited although no window was left"; });
  EXPECT_EQ(tk::run(app::handlers(), entry), 0);
  EXPECT_NE(launcher_handle, 0u);
  EXPECT_FALSE(sim.quit_posted());
  EXPECT_EQ(entries_from(sim.log(), {"hook"}).size(), 1u);
}

TEST_F(Startup, TheLauncherGoesOnTheNextTurnOfTheLoopNotInsideTheClick) {
  then([this] {
    click_control(launcher::kCloseButton);
    EXPECT_TRUE(tk::is_loaded(launcher::kWindow));
    EXPECT_TRUE(sim.is_window(launcher()));
    EXPECT_FALSE(sim.quit_posted());
  });
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(sim.top_levels().empty());
}

constexpr char kPlayAddress[] = "http://127.0.0.1:18080/game/play.php?server=1&game=lmdr&token=abc";

// A request from outside to end (a termination signal, say) ends as closing the windows does:
// every window goes, the exit hook runs once after the last one, the exit code is 0, and the
// game window's end does not bring the launcher back on the way.
TEST_F(Startup, AnEndRequestFromOutsideEndsBothWindowsAndTheRunAsAClose) {
  then([this] {
    ASSERT_FALSE(login_browser()->page_navigates(kPlayAddress));
    ASSERT_TRUE(tk::is_loaded(game::kWindow));
    sim.log().clear();
    sim.post_message(0, tk::wm::kEndSession, 0, 0);
  });
  EXPECT_EQ(run_recorded(), 0);
  EXPECT_TRUE(sim.top_levels().empty());
  EXPECT_EQ(entries_from(sim.log(), {"destroyed", "shown", "hook", "shutdown"}),
            (std::vector<std::string>{"destroyed Lumdera", "destroyed Lumdera", "hook, windows left: none", "shutdown"}));
}

// On a platform that may end the process as soon as it has told the program the session ends,
// the end is over before the telling returns when the loop was waiting: both windows gone, the
// hook once after the last, the platform shut down. Told inside the program's own code, it
// only waits for the loop's next turn. Either way the run ends once, with 0.
TEST_F(Startup, ASessionEndThatMustBeAnsweredIsOverBeforeTheAnswerWhenTheLoopWaits) {
  static bool in_program_code;
  auto entry = []() -> int {
    app::initialise_program_values();
    tk::register_exit_hook(recording_hook);
    tk::load_startup_window(launcher::kWindow);
    tk::sim::Browser* login = P().browser(tk::browser_window(launcher::kLoginBrowser));
    if (!login || login->page_navigates(kPlayAddress) || !tk::is_loaded(game::kWindow)) return 98;
    if (in_program_code) {
      P().log().clear();
      P().end_session();
      P().log().push_back("answered");
    }
    tk::run_message_loop();
    return 0;
  };
  const std::vector<std::string> ended{"destroyed Lumdera", "destroyed Lumdera", "hook, windows left: none", "shutdown"};
  for (bool told_in_program_code : {false, true}) {
    SCOPED_TRACE(told_in_program_code ? "told inside the program's code" : "told while the loop waits");
    sim.reset();
    sim.on_stall([] { ADD_FAILURE() << "the loop went on after the session's end"; });
    in_program_code = told_in_program_code;
    if (!in_program_code) {
      then([] {
        P().log().clear();
        P().end_session();
        P().log().push_back("answered");
      });
    }
    EXPECT_EQ(tk::run(app::handlers(), entry), 0);
    std::vector<std::string> want = ended;
    want.insert(in_program_code ? want.begin() : want.end(), "answered");
    EXPECT_EQ(entries_from(sim.log(), {"destroyed", "shown", "hook", "shutdown", "answered"}), want);
    EXPECT_TRUE(sim.top_levels().empty());
  }
}

using StartupDeathTest = Client;

// The fatal message box as the platform is given it: the Chinese notice first, then the detail.
const std::string kFatalBox =
    "message box: Lumdera: 程序遇到无法继续运行的错误，即将关闭。请重新启动程序；如果问题仍然存在，请联系客服。\n\n技术信息：";

TEST_F(StartupDeathTest, AnUnreadableDescriptionIsFatal) {
  struct Case {
    std::string text;
    const char* says;
  };
  const Case cases[] = {
      {"{ not json", "\"broken.json\" cannot be used: not valid JSON"},
      {R"({"name":"x","left":0,"top":0,"width":5,"height":5,"events":{"created":"nobody"}})", "no handler named \"nobody\""},
      {R"({"name":"x","left":0,"top":0,"width":5,"height":5,"background picture":"pictures/none.gif"})",
       "no picture named \"pictures/none.gif\""},
      {R"({"name":"x","left":0,"top":0,"width":5,"height":5,"controls":[{"name":"b","kind":"picture button","left":0,"top":0,"width":1,"height":1,"picture":"p.jpg"}]})",
       "b: no picture named \"p.jpg\""},
      {R"({"name":"x","left":0,"top":0,"width":5,"height":5,"controls":[{"name":"k","kind":"gauge","left":0,"top":0,"width":1,"height":1}]})",
       "unknown control kind \"gauge\""},
      {R"({"name":"窗口甲","left":0,"top":0,"width":5,"height":5,"always on top":true})",
       "窗口甲: \"always on top\" is not supported"},
  };
  for (const Case& c : cases) {
    tk::testing::replace_descriptions({{"broken.json", c.text}});
    // The message box shows the toolkit's message; no hook runs; the exit status is -1. (The
    // patterns stay within what GoogleTest's own matcher on Windows understands.)
    EXPECT_EXIT(run_recorded(), ::testing::ExitedWithCode(255),
                kFatalBox + ".*" + std::string(c.says) + ".*\nexit -1 after: \\[initialise\\] \\[message box\\] \\[shutdown\\]\n")
        << c.text;
  }
}

// Whatever step of the start fails, the message box's detail names it, with the platform's own
// words for what went wrong; no hook runs and the exit status is -1.
TEST_F(StartupDeathTest, AFailedStartIsFatalAndTheDetailNamesTheStepThatFailed) {
  struct Case {
    const char* name;
    std::function<void(tk::sim::SimBackend&)> fail;
    const char* detail;
    const char* log;
  };
  const Case cases[] = {
      {"the window system", [](tk::sim::SimBackend& p) { p.fail_initialise(); },
       "The window system cannot be used: sim: initialise set to fail", "\\[initialise\\] \\[message box\\]"},
      {"the launcher's own window", [](tk::sim::SimBackend& p) { p.fail_next_window(tk::native::WindowRole::kWindow); },
       "The start-up window \"启动器窗口\" cannot be loaded: the window: sim: window \"启动器窗口\" set to fail",
       "\\[initialise\\] \\[message box\\]"},
      {"a picture button", [](tk::sim::SimBackend& p) { p.fail_next_window(tk::native::WindowRole::kPictureButton); },
       "The start-up window \"启动器窗口\" cannot be loaded: control \"关闭按钮\": sim: window \"启动器窗口/关闭按钮\" set to fail",
       "\\[initialise\\] \\[destroyed Lumdera\\] \\[message box\\]"},
      {"the login browser's window",
       [](tk::sim::SimBackend& p) { p.fail_next_window(tk::native::WindowRole::kWebBrowser); },
       "The start-up window \"启动器窗口\" cannot be loaded: control \"超文本浏览框1\": sim: window \"启动器窗口/超文本浏览框1\" set to fail",
       "\\[initialise\\] \\[destroyed Lumdera\\] \\[message box\\]"},
      {"the login browser's component", [](tk::sim::SimBackend& p) { p.fail_browser_component(); },
       "The start-up window \"启动器窗口\" cannot be loaded: control \"超文本浏览框1\": the browser component: sim: browser "
       "component set to fail",
       "\\[initialise\\] \\[destroyed Lumdera\\] \\[message box\\]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.reset();
    c.fail(sim);
    EXPECT_EXIT(run_recorded(), ::testing::ExitedWithCode(255),
                kFatalBox + c.detail + "\nexit -1 after: " + c.log + " \\[shutdown\\]\n");
  }
}

// The fatal error path with both windows open: what the platform still delivers while it shuts
// down (here a close on its way, and a page's report) reaches nothing the end processing freed.
TEST_F(StartupDeathTest, AFatalErrorWithBothWindowsOpenTouchesNothingTheEndFreed) {
  then([this] {
    ASSERT_FALSE(login_browser()->page_navigates(kPlayAddress));
    ASSERT_TRUE(tk::is_loaded(game::kWindow));
    tk::destroy_window(game::kWindow);
    game_browser()->engine_dies();
    tk::fatal_error("Out of memory for a text.");
  });
  EXPECT_EXIT(run_recorded(), ::testing::ExitedWithCode(255),
              kFatalBox + "Out of memory for a text\\.\nexit -1 after: .*\\[message box\\] \\[shutdown\\]\n");
}

}  // namespace
}  // namespace test
