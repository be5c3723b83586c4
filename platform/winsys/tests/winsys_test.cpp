// The shared window-system emulation on its own, with a recording host for its native side.
#include "platform/winsys/winsys.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace msg = tk::native::msg;
using tk::winsys::Handle;
using tk::winsys::LParam;
using tk::winsys::LResult;
using tk::winsys::Message;
using tk::winsys::WindowSystem;
using tk::winsys::WParam;

struct Host final : WindowSystem::Host {
  std::vector<std::pair<Handle, bool>> gone;
  std::map<std::uintptr_t, std::uint32_t> started;
  std::vector<std::uintptr_t> stopped;
  int wakeups = 0;
  void window_gone(Handle h, bool root) override { gone.emplace_back(h, root); }
  void start_timer(std::uintptr_t id, std::uint32_t period) override { started[id] = period; }
  void stop_timer(std::uintptr_t id) override { stopped.push_back(id); }
  std::uint32_t tick_count() override { return 4242; }
  void queue_changed() override { ++wakeups; }
};

// Every message a window hears, by the window's name, and what a test wants done on one.
struct World {
  Host host;
  WindowSystem ws{host};
  std::map<Handle, std::string> names;
  std::vector<std::string> log;
  std::map<std::string, std::function<void()>> on;  // "destroy a" -> what to do then
};
World* g_world = nullptr;

std::string name(Handle h) {
  auto it = g_world->names.find(h);
  return it == g_world->names.end() ? "?" : it->second;
}

const char* label(std::uint32_t m) {
  switch (m) {
    case msg::kDestroy: return "destroy";
    case msg::kNcDestroy: return "ncdestroy";
    case msg::kCaptureChanged: return "capture lost";
    case msg::kClose: return "close";
    case msg::kUser: return "user";
    default: return nullptr;
  }
}

LResult TK_CALLBACK recording_proc(Handle h, std::uint32_t m, WParam w, LParam l) {
  if (const char* what = label(m)) {
    const std::string entry = std::string(what) + " " + name(h);
    g_world->log.push_back(entry);
    if (auto it = g_world->on.find(entry); it != g_world->on.end()) {
      auto action = std::move(it->second);
      g_world->on.erase(it);
      action();
    }
  }
  if (m == msg::kUser) return static_cast<LResult>(w) + 1;
  return g_world->ws.default_proc(h, m, w, l);
}

class WinSys : public ::testing::Test {
 protected:
  void SetUp() override { g_world = &world; }
  void TearDown() override { g_world = nullptr; }

  Handle make(const std::string& n, Handle parent = 0) {
    const Handle h = ws.create(parent, recording_proc);
    world.names[h] = n;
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
    for (auto [h, root] : world.host.gone) out.push_back(name(h) + (root ? " (root)" : ""));
    return out;
  }

  World world;
  WindowSystem& ws = world.ws;
  std::vector<std::string>& log = world.log;
  Handle top = 0, a = 0, a1 = 0, a2 = 0, b = 0;
};

using Log = std::vector<std::string>;

TEST_F(WinSys, ChildrenComeInTheOrderMadeAndNeedAParentThatIsAWindow) {
  make_tree();
  EXPECT_EQ(ws.children(top), (std::vector<Handle>{a, b}));
  EXPECT_EQ(ws.first_child(a), a1);
  EXPECT_EQ(ws.first_child(b), 0u);
  EXPECT_EQ(ws.parent(a2), a);
  EXPECT_EQ(ws.parent(top), 0u);
  EXPECT_EQ(ws.create(0xDEAD, recording_proc), 0u);
  EXPECT_EQ(ws.children(top).size(), 2u);
}

TEST_F(WinSys, DestroyGoesParentsFirstThenNcDestroyChildrenFirstEachEntryRightAfterIt) {
  make_tree();
  // Seen from inside: a child's kDestroy finds its parent dying but there; a parent's
  // kNcDestroy finds its children gone.
  world.on["destroy a1"] = [&] {
    EXPECT_TRUE(ws.is_window(a) && ws.is_dying(a) && ws.is_dying(top));
    EXPECT_FALSE(ws.is_dying(b));
  };
  world.on["ncdestroy a"] = [&] {
    EXPECT_FALSE(ws.is_window(a1));
    EXPECT_FALSE(ws.is_window(a2));
    EXPECT_TRUE(ws.is_window(b));
    EXPECT_EQ(world.host.gone.size(), 2u);
  };
  ws.destroy(top);
  EXPECT_EQ(log, (Log{"destroy top", "destroy a", "destroy a1", "destroy a2", "destroy b", "ncdestroy a1",
                      "ncdestroy a2", "ncdestroy a", "ncdestroy b", "ncdestroy top"}));
  EXPECT_EQ(gone_names(), (Log{"a1", "a2", "a", "b", "top (root)"}));
  for (Handle h : {top, a, a1, a2, b}) EXPECT_FALSE(ws.is_window(h));
  EXPECT_EQ(ws.set_window_proc(a, recording_proc), nullptr);
  EXPECT_EQ(ws.send(a, msg::kUser, 1, 0), 0) << "a gone window hears nothing";
}

TEST_F(WinSys, DestroyingASubtreeLeavesItsParentAndSiblings) {
  make_tree();
  ws.destroy(a);
  EXPECT_EQ(log, (Log{"destroy a", "destroy a1", "destroy a2", "ncdestroy a1", "ncdestroy a2", "ncdestroy a"}));
  EXPECT_EQ(gone_names(), (Log{"a1", "a2", "a (root)"}));
  EXPECT_EQ(ws.children(top), (std::vector<Handle>{b}));
}

Handle named(const std::string& n) {
  for (auto& [h, known] : g_world->names) {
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
  world.on[r.when] = r.act;
  ws.destroy(named(r.start));
  ws.destroy(top);
  EXPECT_EQ(log, r.expected);
  EXPECT_EQ(gone_names(), r.gone);
  for (auto& [h, n] : world.names) EXPECT_FALSE(ws.is_window(h)) << n;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WinSysReentry,
    ::testing::Values(
        // As an embedded component's teardown does in its window's kDestroy.
        Reentry{"AParentDestroysAChildInItsDestroy", "top", "destroy top", [] { g_world->ws.destroy(named("a")); },
                {"destroy top", "destroy a", "destroy a1", "destroy a2", "ncdestroy a1", "ncdestroy a2", "ncdestroy a",
                 "destroy b", "ncdestroy b", "ncdestroy top"},
                {"a1", "a2", "a (root)", "b", "top (root)"}},
        Reentry{"AWindowDestroysItselfOrItsDyingParentAgain", "top", "destroy a1",
                [] {
                  g_world->ws.destroy(named("top"));
                  g_world->ws.destroy(named("a1"));
                },
                {"destroy top", "destroy a", "destroy a1", "destroy a2", "destroy b", "ncdestroy a1", "ncdestroy a2",
                 "ncdestroy a", "ncdestroy b", "ncdestroy top"},
                {"a1", "a2", "a", "b", "top (root)"}},
        Reentry{"AChildIsMadeInItsParentsNcDestroy", "top", "ncdestroy a",
                [] { g_world->names[g_world->ws.create(named("a"), recording_proc)] = "late"; },
                {"destroy top", "destroy a", "destroy a1", "destroy a2", "destroy b", "ncdestroy a1", "ncdestroy a2",
                 "ncdestroy a", "ncdestroy late", "ncdestroy b", "ncdestroy top"},
                {"a1", "a2", "late", "a", "b", "top (root)"}},
        Reentry{"ADyingParentIsNotDestroyedAgainFromAChildsNcDestroy", "top", "ncdestroy a1",
                [] { g_world->ws.destroy(named("a")); },
                {"destroy top", "destroy a", "destroy a1", "destroy a2", "destroy b", "ncdestroy a1", "ncdestroy a2",
                 "ncdestroy a", "ncdestroy b", "ncdestroy top"},
                {"a1", "a2", "a", "b", "top (root)"}},
        // The child's own destruction finishes it after the parent's has gone past it.
        Reentry{"AChildDestroyedAloneDestroysItsParentInItsNcDestroy", "a1", "ncdestroy a1",
                [] { g_world->ws.destroy(named("a")); },
                {"destroy a1", "ncdestroy a1", "destroy a", "destroy a2", "ncdestroy a2", "ncdestroy a", "destroy top",
                 "destroy b", "ncdestroy b", "ncdestroy top"},
                {"a2", "a (root)", "a1 (root)", "b", "top (root)"}}));

tk::winsys::WindowProc g_previous = nullptr;
LResult TK_CALLBACK keeping_proc(Handle h, std::uint32_t m, WParam w, LParam l) {
  if (m == msg::kUser && w == 7) return 99;  // kept: the procedure before never hears of it
  g_world->log.push_back("keeper " + name(h));
  return g_world->ws.call(g_previous, h, m, w, l);
}

TEST_F(WinSys, AReplacedProcedureGetsEveryMessageFirstAndMayPassItOnDownTheChain) {
  const Handle w = make("w");
  g_previous = ws.set_window_proc(w, keeping_proc);
  EXPECT_EQ(g_previous, &recording_proc);
  EXPECT_EQ(ws.window_proc(w), &keeping_proc);
  EXPECT_EQ(ws.send(w, msg::kUser, 1, 0), 2);
  EXPECT_EQ(ws.send(w, msg::kUser, 7, 0), 99);
  EXPECT_EQ(log, (Log{"keeper w", "user w"}));
  // Posted, it takes the same road when dispatched; kDestroy goes through the current chain too.
  log.clear();
  ws.post(w, msg::kUser, 1, 0);
  Message m;
  ASSERT_TRUE(ws.peek(m));
  ws.dispatch(m);
  ws.destroy(w);
  EXPECT_EQ(log, (Log{"keeper w", "user w", "keeper w", "destroy w", "keeper w", "ncdestroy w"}));
}

TEST_F(WinSys, TheDefaultProcedureDestroysAWindowAskedToCloseAndIsWhereANullPreviousLeads) {
  const Handle w = make("w"), v = make("v");
  ws.send(w, msg::kClose, 0, 0);
  EXPECT_FALSE(ws.is_window(w));
  EXPECT_EQ(log, (Log{"close w", "destroy w", "ncdestroy w"}));
  ws.call(nullptr, v, msg::kClose, 0, 0);
  EXPECT_FALSE(ws.is_window(v));
  EXPECT_EQ(log, (Log{"close w", "destroy w", "ncdestroy w", "destroy v", "ncdestroy v"}))
      << "no procedure to call on is the default procedure, not the window's own";
}

TEST_F(WinSys, TakingTheCaptureTellsTheWindowThatHadItWhoHasItNow) {
  make_tree();
  std::vector<std::pair<Handle, LParam>> told;
  Handle holder_while_told = 1;
  world.on["capture lost a"] = [&] { holder_while_told = ws.capture(); };
  ws.set_capture(a);
  ws.set_capture(a);  // again: nothing to tell
  EXPECT_TRUE(log.empty());
  ws.set_capture(b);
  EXPECT_EQ(log, (Log{"capture lost a"}));
  EXPECT_EQ(holder_while_told, b);
  ws.set_capture(0xDEAD);
  EXPECT_EQ(ws.capture(), b) << "a window that is gone cannot take it";
  ws.release_capture();
  EXPECT_EQ(ws.capture(), 0u);
  EXPECT_EQ(log, (Log{"capture lost a", "capture lost b"}));
  ws.release_capture();
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(WinSys, AWindowHoldingTheCaptureLosesItJustBeforeItsDestroy) {
  make_tree();
  ws.set_capture(a1);
  ws.destroy(top);
  EXPECT_EQ(ws.capture(), 0u);
  const Log head(log.begin(), log.begin() + 4);
  EXPECT_EQ(head, (Log{"destroy top", "destroy a", "capture lost a1", "destroy a1"}));
}

void TK_CALLBACK count_tick(Handle window, std::uint32_t message, std::uintptr_t id, std::uint32_t time) {
  g_world->log.push_back("tick " + std::to_string(id) + " " + std::to_string(window) + " " +
                         std::to_string(message == msg::kTimer) + " " + std::to_string(time));
}

std::vector<std::string> take_all(WindowSystem& ws) {
  std::vector<std::string> out;
  Message m;
  while (ws.peek(m)) {
    if (m.id == msg::kTimer) out.push_back("timer " + std::to_string(m.wparam));
    else if (m.id == msg::kQuit) out.push_back("quit " + std::to_string(m.wparam));
    else out.push_back("posted " + std::to_string(m.wparam));
  }
  return out;
}

TEST_F(WinSys, PostedMessagesComeFirstInOrderThenTheQuitThenOneTickPerDueTimer) {
  const Handle w = make("w");
  const std::uintptr_t t1 = ws.set_timer(100, count_tick), t2 = ws.set_timer(100, count_tick);
  ws.timer_due(t2);
  ws.timer_due(t1);
  ws.timer_due(t2);  // periods that pass before the tick is taken make no second tick
  ws.post(w, msg::kUser, 1, 0);
  ws.post_quit(7);
  ws.post(w, msg::kUser, 2, 0);  // after the quit, and still before it
  EXPECT_EQ(ws.posted_count(), 3u);
  EXPECT_TRUE(ws.has_message());
  EXPECT_GE(world.host.wakeups, 3);
  EXPECT_EQ(take_all(ws), (Log{"posted 1", "posted 2", "quit 7", "timer " + std::to_string(t2),
                               "timer " + std::to_string(t1)}));
  EXPECT_FALSE(ws.has_message());
  ws.timer_due(t1);
  EXPECT_EQ(take_all(ws), (Log{"timer " + std::to_string(t1)})) << "taken, the next period ticks again";
}

TEST_F(WinSys, ATickCallsItsTimersProcedureOnlyWhileTheTimerRuns) {
  const std::uintptr_t t = ws.set_timer(100, count_tick);
  ASSERT_NE(t, 0u);
  EXPECT_TRUE(ws.timer_running(t));
  ws.timer_due(t);
  Message tick;
  ASSERT_TRUE(ws.peek(tick));
  ws.dispatch(tick);
  EXPECT_EQ(log, (Log{"tick " + std::to_string(t) + " 0 1 4242"}));

  ws.timer_due(t);
  ASSERT_TRUE(ws.peek(tick));
  ws.timer_due(t);
  EXPECT_TRUE(ws.kill_timer(t));
  EXPECT_FALSE(ws.has_message()) << "the tick not yet taken goes with the timer";
  ws.dispatch(tick);  // taken before the timer stopped
  EXPECT_EQ(log.size(), 1u);
  ws.timer_due(t);
  EXPECT_FALSE(ws.has_message());
  EXPECT_FALSE(ws.kill_timer(t));
  EXPECT_EQ(world.host.stopped, (std::vector<std::uintptr_t>{t}));
  EXPECT_EQ(ws.running_timers(), 0u);
}

TEST_F(WinSys, TimerPeriodsAreClampedAsWin32ClampsThem) {
  const struct {
    std::uint32_t asked, given;
  } cases[] = {{0, 10}, {9, 10}, {10, 10}, {100, 100}, {0x7FFFFFFF, 0x7FFFFFFF}, {0xFFFFFFFF, 0x7FFFFFFF}};
  for (const auto& c : cases) {
    const std::uintptr_t id = ws.set_timer(c.asked, count_tick);
    EXPECT_EQ(world.host.started.at(id), c.given) << c.asked;
  }
}

TEST_F(WinSys, MessagesForWindowsThatAreGoneOrForNoWindowAreDropped) {
  const Handle w = make("w");
  ws.post(w, msg::kUser, 1, 0);
  ws.post(0, msg::kUser, 2, 0);
  ws.post(0, msg::kTimer, 12345, 0);  // no such timer
  ws.destroy(w);
  log.clear();
  Message m;
  while (ws.peek(m)) ws.dispatch(m);
  EXPECT_TRUE(log.empty());
}

TEST_F(WinSys, ResetForgetsEverythingWithoutAMessage) {
  make_tree();
  ws.set_capture(a);
  ws.post(a, msg::kUser, 1, 0);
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
