// What the window-system emulation adds to the backend contract (contract_test.cpp): what it
// tells its host (each window's end, the timers' clock, the queue's wake-ups), the state of a
// destruction under way, destructions that procedures start while one is under way, where the
// capture goes when its window is destroyed, the order of due ticks, and the reset.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/tests/backend_contract.h"
#include "platform/winsys/tests/emulation_only.h"

namespace winsys_test {
namespace {

using backend_contract::recording_proc;
using backend_contract::record;
using tk::native::Message;
using tk::winsys::WindowSystem;
using Log = std::vector<std::string>;

class WinSys : public ::testing::Test {
 protected:
  void SetUp() override {
    emulation().reset();
    record() = backend_contract::Record{};
  }
  void TearDown() override { record() = backend_contract::Record{}; }

  Handle make(const std::string& n, Handle parent = 0) {
    const Handle h = ws.create(parent, recording_proc);
    record().names[h] = n;
    return h;
  }
  // top (a (a1 a2) b)
  void make_tree() {
    top = make("top");
    a = make("a", top);
    a1 = make("a1", a);
    a2 = make("a2", a);
    b = make("b", top);
  }
  std::vector<std::string> gone_names() {
    std::vector<std::string> out;
    for (auto [h, root] : emulation().gone) out.push_back(backend_contract::name_of(h) + (root ? " (root)" : ""));
    return out;
  }

  WindowSystem& ws = emulation().system();
  std::vector<std::string>& log = record().log;
  Handle top = 0, a = 0, a1 = 0, a2 = 0, b = 0;
};

TEST_F(WinSys, ChildrenComeInTheOrderMadeAndKnowTheirParent) {
  make_tree();
  EXPECT_EQ(ws.children(top), (std::vector<Handle>{a, b}));
  EXPECT_EQ(ws.parent(a2), a);
  EXPECT_EQ(ws.parent(top), 0u);
  EXPECT_EQ(ws.create(0xDEAD, recording_proc), 0u);
  EXPECT_EQ(ws.children(top).size(), 2u);
}

TEST_F(WinSys, TheHostHearsEachWindowGoRightAfterItsNcDestroyAndWhichOneWasDestroyed) {
  make_tree();
  // A child's kDestroy finds its parent dying; a parent's kNcDestroy comes once its children's
  // entries went.
  record().on["destroy a1"] = [&] {
    EXPECT_TRUE(ws.is_dying(a) && ws.is_dying(top));
    EXPECT_FALSE(ws.is_dying(b));
  };
  record().on["ncdestroy a"] = [&] { EXPECT_EQ(emulation().gone.size(), 2u); };
  ws.destroy(top);
  EXPECT_EQ(gone_names(), (Log{"a1", "a2", "a", "b", "top (root)"}));

  emulation().gone.clear();
  make_tree();
  ws.destroy(a);
  EXPECT_EQ(gone_names(), (Log{"a1", "a2", "a (root)"}));
  EXPECT_EQ(ws.children(top), (std::vector<Handle>{b}));
}

Handle named(const std::string& n) {
  for (auto& [h, known] : record().names) {
    if (known == n) return h;
  }
  return 0;
}

// What procedures do while a destruction is under way.
struct Reentry {
  const char* name;
  const char* start;          // the window destroyed
  const char* when;           // the message entry on which the action runs
  std::function<void()> act;  // finds windows by name
  Log expected;
  Log gone;
};
void PrintTo(const Reentry& r, std::ostream* os) { *os << r.name; }

class WinSysReentry : public WinSys, public ::testing::WithParamInterface<Reentry> {};

TEST_P(WinSysReentry, EveryWindowHearsEachOfItsLastTwoMessagesOnceAndNoneOutlivesItsParent) {
  const Reentry& r = GetParam();
  make_tree();
  record().on[r.when] = r.act;
  ws.destroy(named(r.start));
  ws.destroy(top);
  EXPECT_EQ(log, r.expected);
  EXPECT_EQ(gone_names(), r.gone);
  for (auto& [h, n] : record().names) EXPECT_FALSE(ws.is_window(h)) << n;
}

WindowSystem& system() { return emulation().system(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, WinSysReentry,
    ::testing::Values(
        // As an embedded component's teardown does in its window's kDestroy.
        Reentry{"AParentDestroysAChildInItsDestroy", "top", "destroy top", [] { system().destroy(named("a")); },
                {"destroy top", "destroy a", "destroy a1", "destroy a2", "ncdestroy a1", "ncdestroy a2", "ncdestroy a",
                 "destroy b", "ncdestroy b", "ncdestroy top"},
                {"a1", "a2", "a (root)", "b", "top (root)"}},
        Reentry{"AWindowDestroysItselfOrItsDyingParentAgain", "top", "destroy a1",
                [] {
                  system().destroy(named("top"));
                  system().destroy(named("a1"));
                },
                {"destroy top", "destroy a", "destroy a1", "destroy a2", "destroy b", "ncdestroy a1", "ncdestroy a2",
                 "ncdestroy a", "ncdestroy b", "ncdestroy top"},
                {"a1", "a2", "a", "b", "top (root)"}},
        Reentry{"AChildIsMadeInItsParentsNcDestroy", "top", "ncdestroy a",
                [] { record().names[system().create(named("a"), recording_proc)] = "late"; },
                {"destroy top", "destroy a", "destroy a1", "destroy a2", "destroy b", "ncdestroy a1", "ncdestroy a2",
                 "ncdestroy a", "ncdestroy late", "ncdestroy b", "ncdestroy top"},
                {"a1", "a2", "late", "a", "b", "top (root)"}},
        Reentry{"ADyingParentIsNotDestroyedAgainFromAChildsNcDestroy", "top", "ncdestroy a1",
                [] { system().destroy(named("a")); },
                {"destroy top", "destroy a", "destroy a1", "destroy a2", "destroy b", "ncdestroy a1", "ncdestroy a2",
                 "ncdestroy a", "ncdestroy b", "ncdestroy top"},
                {"a1", "a2", "a", "b", "top (root)"}},
        // The child's own destruction finishes it after the parent's has gone past it.
        Reentry{"AChildDestroyedAloneDestroysItsParentInItsNcDestroy", "a1", "ncdestroy a1",
                [] { system().destroy(named("a")); },
                {"destroy a1", "ncdestroy a1", "destroy a", "destroy a2", "ncdestroy a2", "ncdestroy a", "destroy top",
                 "destroy b", "ncdestroy b", "ncdestroy top"},
                {"a2", "a (root)", "a1 (root)", "b", "top (root)"}}));

tk::native::WindowProc g_before = nullptr;
tk::LResult TK_CALLBACK passing_proc(Handle h, std::uint32_t m, tk::WParam w, tk::LParam l) {
  return system().call(g_before, h, m, w, l);
}

TEST_F(WinSys, AReplacedProcedureIsGivenBackItselfAndNoProcedureToCallOnIsTheDefaultOne) {
  const Handle w = make("w"), v = make("v");
  g_before = ws.set_window_proc(w, passing_proc);
  EXPECT_EQ(g_before, &recording_proc) << "the emulation hands out no thunks";
  EXPECT_EQ(ws.window_proc(w), &passing_proc);
  EXPECT_EQ(ws.set_window_proc(w, g_before), &passing_proc);
  ws.call(nullptr, v, tk::wm::kClose, 0, 0);
  EXPECT_FALSE(ws.is_window(v));
  EXPECT_EQ(log, (Log{"destroy v", "ncdestroy v"})) << "no procedure to call on is the default procedure, not the window's own";
}

TEST_F(WinSys, TheCaptureChangesHandsBeforeTheOldHolderIsToldAndNotAtAllToTheSameWindow) {
  make_tree();
  Handle holder_while_told = 1;
  record().on["capture lost a"] = [&] { holder_while_told = ws.capture(); };
  ws.set_capture(a);
  ws.set_capture(a);  // again: nothing to tell
  EXPECT_TRUE(log.empty());
  ws.set_capture(b);
  EXPECT_EQ(holder_while_told, b);
}

TEST_F(WinSys, AWindowHoldingTheCaptureLosesItJustBeforeItsDestroy) {
  make_tree();
  ws.set_capture(a1);
  ws.destroy(top);
  EXPECT_EQ(ws.capture(), 0u);
  const Log head(log.begin(), log.begin() + 4);
  EXPECT_EQ(head, (Log{"destroy top", "destroy a", "capture lost a1", "destroy a1"}));
}

void TK_CALLBACK count_tick(Handle, std::uint32_t, std::uintptr_t id, std::uint32_t) {
  record().log.push_back("tick " + std::to_string(id));
}

std::vector<std::string> take_all(WindowSystem& ws) {
  std::vector<std::string> out;
  Message m;
  while (ws.peek(m)) {
    if (m.id == tk::wm::kTimer) out.push_back("timer " + std::to_string(m.wparam));
    else if (m.id == tk::wm::kQuit) out.push_back("quit " + std::to_string(m.wparam));
    else out.push_back("posted " + std::to_string(m.wparam));
  }
  return out;
}

TEST_F(WinSys, DueTicksComeInTheOrderTheirTimersFellDueAndTheQueueWakesAWaitingLoop) {
  const Handle w = make("w");
  const std::uintptr_t t1 = ws.set_timer(100, count_tick), t2 = ws.set_timer(100, count_tick);
  ws.timer_due(t2);
  ws.timer_due(t1);
  ws.timer_due(t2);  // periods that pass before the tick is taken make no second tick
  ws.post(w, tk::wm::kUser, 1, 0);
  ws.post_quit(7);
  ws.post(w, tk::wm::kUser, 2, 0);  // after the quit, and still before it
  EXPECT_EQ(ws.posted_count(), 3u);
  EXPECT_TRUE(ws.has_message());
  EXPECT_GE(emulation().wakeups, 3);
  EXPECT_EQ(take_all(ws), (Log{"posted 1", "posted 2", "quit 7", "timer " + std::to_string(t2),
                               "timer " + std::to_string(t1)}));
  EXPECT_FALSE(ws.has_message());
  ws.timer_due(t1);
  EXPECT_EQ(take_all(ws), (Log{"timer " + std::to_string(t1)})) << "taken, the next period ticks again";
}

TEST_F(WinSys, AStoppedTimerIsStoppedOnTheHostsClockAndItsTakenTickCallsNothing) {
  const std::uintptr_t t = ws.set_timer(100, count_tick);
  ASSERT_NE(t, 0u);
  EXPECT_TRUE(ws.timer_running(t));
  ws.timer_due(t);
  Message tick;
  ASSERT_TRUE(ws.peek(tick));
  EXPECT_TRUE(ws.kill_timer(t));
  EXPECT_FALSE(ws.timer_running(t));
  EXPECT_FALSE(ws.kill_timer(t));
  ws.dispatch(tick);
  EXPECT_TRUE(log.empty()) << "a tick taken before its timer stopped called its procedure";
  ws.timer_due(t);
  EXPECT_FALSE(ws.has_message()) << "a stopped timer does not tick";
  EXPECT_EQ(emulation().stopped, (std::vector<std::uintptr_t>{t}));
  EXPECT_EQ(ws.running_timers(), 0u);
}

TEST_F(WinSys, TimerPeriodsAreClampedAsWin32ClampsThem) {
  const struct {
    std::uint32_t asked, given;
  } cases[] = {{0, 10}, {9, 10}, {10, 10}, {100, 100}, {0x7FFFFFFF, 0x7FFFFFFF}, {0xFFFFFFFF, 0x7FFFFFFF}};
  for (const auto& c : cases) {
    const std::uintptr_t id = ws.set_timer(c.asked, count_tick);
    EXPECT_EQ(emulation().started.at(id), c.given) << c.asked;
  }
}

TEST_F(WinSys, ResetForgetsEverythingWithoutAMessage) {
  make_tree();
  ws.set_capture(a);
  ws.post(a, tk::wm::kUser, 1, 0);
  ws.post_quit(0);
  const std::uintptr_t t = ws.set_timer(10, count_tick);
  ws.timer_due(t);
  ws.reset();
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(ws.is_window(top));
  EXPECT_EQ(ws.capture(), 0u);
  EXPECT_FALSE(ws.has_message());
  EXPECT_EQ(ws.running_timers(), 0u);
  EXPECT_EQ(make("again"), top) << "handles start over";
}

}  // namespace
}  // namespace winsys_test
