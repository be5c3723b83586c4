// What runs decides what may end: the rule for a session's end told anywhere on the stack, and
// the liveness token that tells a caller its object went inside the call.
#include "tests/fixture.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "toolkit/running.h"

namespace test {
namespace {

using tk::detail::inside;
using tk::detail::may_end_now;
using tk::detail::Running;
using tk::detail::Scope;

tk::sim::SimBackend& P() { return tk::sim::platform(); }

// --- the rule, scope by scope ------------------------------------------------------------------

struct StackCase {
  const char* what;
  std::vector<Running> open;  // outermost first
  bool may_end;
};

TEST(WhatRuns, TheSessionMayEndOnlyInsideTheLoopWithNothingOfOursHoldingTheState) {
  using R = Running;
  const StackCase cases[] = {
      {"the program's code before the loop", {}, false},
      {"the loop waits", {R::kLoop}, true},
      {"a procedure of ours", {R::kLoop, R::kProcedure}, false},
      {"the platform's modal loop a procedure passed a message on to", {R::kLoop, R::kProcedure, R::kPassedOn}, true},
      {"a procedure inside that modal loop", {R::kLoop, R::kProcedure, R::kPassedOn, R::kProcedure}, false},
      {"a modal loop inside that modal loop",
       {R::kLoop, R::kProcedure, R::kPassedOn, R::kProcedure, R::kPassedOn},
       true},
      {"a handler", {R::kLoop, R::kProcedure, R::kHandler}, false},
      {"a modal loop under a handler", {R::kLoop, R::kProcedure, R::kHandler, R::kProcedure, R::kPassedOn}, false},
      {"a loop a handler runs", {R::kLoop, R::kProcedure, R::kHandler, R::kLoop}, false},
      {"a window's build", {R::kLoop, R::kBuild}, false},
      {"a modal loop during a build", {R::kLoop, R::kBuild, R::kProcedure, R::kPassedOn}, false},
      {"a modal loop before the loop", {R::kProcedure, R::kPassedOn}, false},
  };
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<Scope>> open;
    for (Running r : c.open) open.push_back(std::make_unique<Scope>(r));
    EXPECT_EQ(may_end_now(), c.may_end);
    const bool building = std::find(c.open.begin(), c.open.end(), R::kBuild) != c.open.end();
    EXPECT_EQ(inside(R::kBuild), building);
    while (!open.empty()) open.pop_back();  // innermost first, as the stack unwinds
    EXPECT_FALSE(may_end_now()) << "a scope outlived its closing";
  }
}

// --- the session's end told where the program runs ---------------------------------------------

namespace told {

constexpr tk::WindowRef kWindow{"会话窗"};
const char* kDescription = R"({"name":"会话窗","title":"会话窗","left":10,"top":10,"width":300,"height":200,"border":"resizable",
  "events":{"position-changed":"moved"}})";

enum class Where { kHandler, kPassedOn, kPassedOnInHandler, kEndProcessing };
Where where;
bool armed = false;

void tell() { P().log().push_back(P().end_session() ? "answered: ended" : "answered: waits"); }

// The platform's modal loop for a message the toolkit passes on, with the end told inside it.
void send_into_modal_loop() {
  P().inside_default_procedure(tk::wm::kContextMenu, tell);
  P().send_message(tk::window_handle(kWindow), tk::wm::kContextMenu, 0, 0);
}

tk::Reply moved() {
  if (!std::exchange(armed, false)) return tk::kNoReply;
  if (where == Where::kHandler) tell();
  if (where == Where::kPassedOnInHandler) send_into_modal_loop();
  return tk::kNoReply;
}

void hook() {
  P().log().push_back("hook");
  if (where == Where::kEndProcessing) tell();
}

constexpr tk::HandlerEntry kHandlers[] = {{"moved", moved}};

int entry() {
  tk::register_exit_hook(hook);
  tk::load_startup_window(kWindow);
  tk::run_message_loop();
  return 0;
}

}  // namespace told

struct ToldCase {
  const char* what;
  told::Where where;
  std::vector<std::string> log;  // the end's trace, the answer's place in it
};

using SessionEnd = Client;

TEST_F(SessionEnd, IsCarriedOutBeforeTheAnswerOnlyWhereNothingOfTheToolkitsIsInUse) {
  const std::vector<std::string> ended{"destroyed 会话窗", "hook", "shutdown"};
  auto with_answer = [&](std::size_t at, const char* answer) {
    std::vector<std::string> log = ended;
    log.insert(log.begin() + static_cast<std::ptrdiff_t>(at), answer);
    return log;
  };
  const ToldCase cases[] = {
      {"inside a handler", told::Where::kHandler, with_answer(0, "answered: waits")},
      {"in the platform's modal loop for a message passed on", told::Where::kPassedOn,
       with_answer(3, "answered: ended")},
      {"in that modal loop under a handler", told::Where::kPassedOnInHandler, with_answer(0, "answered: waits")},
      // Told again in the exit hook of an end under way: nothing is done twice.
      {"during the end processing", told::Where::kEndProcessing, with_answer(2, "answered: ended")},
  };
  for (const ToldCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim.reset();
    tk::testing::replace_descriptions({{"told.json", told::kDescription}});
    told::where = c.where;
    told::armed = false;
    then([&c] {
      P().log().clear();
      const tk::Handle h = tk::window_handle(told::kWindow);
      switch (c.where) {
        case told::Where::kHandler:
        case told::Where::kPassedOnInHandler:
          told::armed = true;
          P().move_window(h, Rect{40, 40, 340, 240});
          break;
        case told::Where::kPassedOn:
          told::send_into_modal_loop();
          break;
        case told::Where::kEndProcessing:
          P().user_close(h);
          break;
      }
    });
    sim.on_stall([] { ADD_FAILURE() << "the loop went on after the session's end"; });
    EXPECT_EQ(tk::run(told::kHandlers, told::entry), 0);
    std::vector<std::string> trace;
    for (const std::string& e : sim.log()) {
      for (const char* kept : {"destroyed", "hook", "shutdown", "answered"}) {
        if (e.rfind(kept, 0) == 0) trace.push_back(e);
      }
    }
    EXPECT_EQ(trace, c.log);
    EXPECT_TRUE(sim.top_levels().empty());
  }
}

// --- the liveness token: what a handler destroys inside the call -------------------------------

namespace closes {

constexpr tk::WindowRef kWindow{"自关窗"};
constexpr tk::ControlRef kPage{kWindow, "页"};
const char* kDescription = R"({"name":"自关窗","left":10,"top":10,"width":300,"height":200,"border":"resizable",
  "events":{"position-changed":"moved","size-changed":"resized"},
  "controls":[{"name":"页","kind":"web-browser","left":0,"top":0,"width":300,"height":200,
    "events":{"about-to-navigate":"navigates"}}]})";

bool armed = false;
std::vector<std::string> seen;

// The platform closes the window while the handler runs (a close the player gave, taken by a loop
// the handler's call ran): the window and its browser component are gone when it returns.
tk::Reply close_if_armed(const char* what) {
  seen.push_back(what);
  if (std::exchange(armed, false)) P().user_close(tk::window_handle(kWindow));
  return tk::kNoReply;
}
tk::Reply moved() { return close_if_armed("moved"); }
tk::Reply resized() { return close_if_armed("resized"); }
tk::Reply navigates() { return close_if_armed("navigates"); }

constexpr tk::HandlerEntry kHandlers[] = {{"moved", moved}, {"resized", resized}, {"navigates", navigates}};

int entry() {
  tk::load_startup_window(kWindow);
  tk::run_message_loop();
  return 0;
}

}  // namespace closes

using DestroyedInsideTheCall = Client;

// Neither the toolkit nor the component touches what the handler destroyed: the moved window
// raises no size change, the component lets the navigation neither go ahead nor commit. (Under
// the address sanitiser a touch of the freed component is a failure of its own.)
TEST_F(DestroyedInsideTheCall, NoOneGoesOnWithWhatTheHandlerDestroyed) {
  struct Case {
    const char* what;
    void (*act)();
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"the window moved and resized at once",
       [] { P().move_window(tk::window_handle(closes::kWindow), Rect{40, 40, 400, 300}); },
       {"moved"}},
      {"the page navigates",
       [] {
         tk::sim::Browser* page = P().browser(tk::browser_window(closes::kPage));
         ASSERT_NE(page, nullptr);
         EXPECT_FALSE(page->page_navigates("http://example.test/next")) << "the navigation went ahead in a component gone";
         EXPECT_EQ(P().browser(tk::browser_window(closes::kPage)), nullptr);
       },
       {"navigates"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim.reset();
    tk::testing::replace_descriptions({{"closes.json", closes::kDescription}});
    closes::armed = false;
    then([&c] {
      closes::seen.clear();
      closes::armed = true;
      c.act();
      EXPECT_EQ(closes::seen, c.seen) << "an event reached a window gone";
      EXPECT_FALSE(tk::is_loaded(closes::kWindow));
    });
    EXPECT_EQ(tk::run(closes::kHandlers, closes::entry), 0);
    EXPECT_TRUE(sim.top_levels().empty());
  }
}

}  // namespace
}  // namespace test
