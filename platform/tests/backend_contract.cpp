#include "platform/tests/backend_contract.h"

#include <algorithm>
#include <utility>

#include "toolkit/testing.h"
#include "toolkit/toolkit.h"

namespace backend_contract {

using Log = std::vector<std::string>;

// The fixture binds its log reference to this object before SetUp runs, so a reset must assign
// into the same record and leave its address alone.
Record& record() {
  static Record r;
  return r;
}

// A handle gets its name only after creation has returned, so what a window hears while it is
// being made is logged under "?".
std::string name_of(Handle h) {
  auto it = record().names.find(h);
  return it == record().names.end() ? "?" : it->second;
}

namespace {

std::string entry_of(Handle h, std::uint32_t m, tk::WParam w, tk::LParam l) {
  switch (m) {
    case tk::wm::kDestroy: return "destroy " + name_of(h);
    case tk::wm::kNcDestroy: return "ncdestroy " + name_of(h);
    case tk::wm::kClose: return "close " + name_of(h);
    case tk::wm::kCaptureChanged: return "capture lost " + name_of(h);
    case tk::wm::kMove: return "move " + name_of(h);
    case tk::wm::kSize:
      return "size " + name_of(h) + " " + std::to_string(tk::native::point_x(l)) + "x" +
             std::to_string(tk::native::point_y(l));
    case tk::wm::kUser: return "user " + name_of(h) + " " + std::to_string(w);
    default: return {};
  }
}

}  // namespace

tk::LResult TK_CALLBACK recording_proc(Handle h, std::uint32_t m, tk::WParam w, tk::LParam l) {
  const std::string entry = entry_of(h, m, w, l);
  if (!entry.empty()) {
    Record& r = record();
    r.log.push_back(entry);
    if (auto it = r.on.find(entry); it != r.on.end()) {
      auto action = std::move(it->second);
      r.on.erase(it);
      action();
    }
  }
  if (m == tk::wm::kUser) return static_cast<tk::LResult>(w) + 1;
  return tk::native::backend().default_window_proc(h, m, w, l);
}

// gtest makes this part of the test's name, so a target's name must be unique within its
// instantiation and hold only ASCII letters, digits and underscores.
std::string target_name(const ::testing::TestParamInfo<const Target*>& info) { return info.param->name; }

void BackendContract::SetUp() {
  if (!GetParam()->ready()) GTEST_SKIP() << GetParam()->name << " cannot be used here";
  record() = Record{};
  drain();
}

void BackendContract::TearDown() {
  // made_ lists parentless windows only, since children go with their parents. A test may have
  // destroyed some already, hence the is_window check.
  for (Handle h : made_) {
    if (backend().is_window(h)) backend().destroy_window(h);
  }
  drain();
  record() = Record{};
}

Handle make_window(tk::native::Backend& backend, const std::string& name, Handle parent, Rect r) {
  tk::native::WindowSpec want;
  want.style = parent ? tk::native::WindowStyle::kChild : tk::native::WindowStyle::kPopup;
  want.parent = parent;
  want.title = name;
  want.rect = r;
  want.proc = recording_proc;
  want.role = parent ? tk::native::WindowRole::kShapeBox : tk::native::WindowRole::kWindow;
  const Handle h = backend.create_window(want).value_or(0);
  if (h) record().names[h] = name;
  return h;
}

Handle BackendContract::make(const std::string& name, Handle parent, Rect r) {
  const Handle h = make_window(backend(), name, parent, r);
  if (h && !parent) made_.push_back(h);
  return h;
}

void BackendContract::make_tree() {
  top = make("top", 0, Rect{0, 0, 400, 300});
  a = make("a", top);
  a1 = make("a1", a);
  a2 = make("a2", a);
  b = make("b", top);
  ASSERT_TRUE(top && a && a1 && a2 && b);
  // What the platform sends while it makes a window is not the contract's.
  log.clear();
}

// Nothing is dispatched here. A quit comes out as an ordinary message with id kQuit, so the loop
// collects it and goes on to whatever is behind it.
std::vector<tk::native::Message> drain(tk::native::Backend& backend) {
  std::vector<tk::native::Message> out;
  tk::native::Message m;
  while (backend.peek_message(m)) out.push_back(m);
  return out;
}

std::vector<tk::native::Message> BackendContract::drain() { return backend_contract::drain(backend()); }

namespace {

TEST_P(BackendContract, ChildrenComeInTheOrderMadeAndNeedAParentThatIsAWindow) {
  make_tree();
  EXPECT_EQ(backend().first_child(top), a);
  EXPECT_EQ(backend().first_child(a), a1);
  EXPECT_EQ(backend().first_child(b), 0u);
  // The handle is still nonzero but no longer names a window; make must then give 0 and not fall
  // back to a top-level window.
  const Handle gone = make("gone");
  backend().destroy_window(gone);
  EXPECT_EQ(make("orphan", gone), 0u) << "a child of a window that is gone";
}

TEST_P(BackendContract, DestroyGoesParentsFirstThenNcDestroyChildrenFirst) {
  make_tree();
  // Seen from inside: a child's kDestroy finds its parent there; a parent's kNcDestroy finds its
  // children gone and its siblings there.
  record().on["destroy a1"] = [&] { EXPECT_TRUE(backend().is_window(a) && backend().is_window(top)); };
  record().on["ncdestroy a"] = [&] {
    EXPECT_FALSE(backend().is_window(a1));
    EXPECT_FALSE(backend().is_window(a2));
    EXPECT_TRUE(backend().is_window(b));
  };
  backend().destroy_window(top);
  EXPECT_EQ(log, (Log{"destroy top", "destroy a", "destroy a1", "destroy a2", "destroy b", "ncdestroy a1",
                      "ncdestroy a2", "ncdestroy a", "ncdestroy b", "ncdestroy top"}));
  for (Handle h : {top, a, a1, a2, b}) EXPECT_FALSE(backend().is_window(h));
  EXPECT_EQ(backend().set_window_proc(a, recording_proc), nullptr) << "a gone window has no procedure to replace";
  EXPECT_EQ(backend().send_message(a, tk::wm::kUser, 1, 0), 0) << "a gone window hears nothing";
  EXPECT_EQ(log.size(), 10u);
}

TEST_P(BackendContract, DestroyingASubtreeLeavesItsParentAndSiblings) {
  make_tree();
  backend().destroy_window(a);
  EXPECT_EQ(log, (Log{"destroy a", "destroy a1", "destroy a2", "ncdestroy a1", "ncdestroy a2", "ncdestroy a"}));
  EXPECT_TRUE(backend().is_window(top));
  EXPECT_EQ(backend().first_child(top), b);
}

tk::WindowProc g_previous = nullptr;
tk::LResult TK_CALLBACK keeping_proc(Handle h, std::uint32_t m, tk::WParam w, tk::LParam l) {
  if (m == tk::wm::kUser && w == 7) return 99;  // kept: the procedure before never hears of it
  if (!entry_of(h, m, w, l).empty()) record().log.push_back("keeper " + name_of(h));
  return tk::native::backend().call_window_proc(g_previous, h, m, w, l);
}

TEST_P(BackendContract, AReplacedProcedureGetsEveryMessageFirstAndMayPassItOnDownTheChain) {
  const Handle w = make("w");
  ASSERT_TRUE(w);
  log.clear();
  // What it gives back may be the procedure or a handle that calls it (Win32's thunks).
  g_previous = backend().set_window_proc(w, keeping_proc);
  ASSERT_NE(g_previous, nullptr);
  EXPECT_EQ(backend().send_message(w, tk::wm::kUser, 1, 0), 2);
  EXPECT_EQ(backend().send_message(w, tk::wm::kUser, 7, 0), 99);
  EXPECT_EQ(log, (Log{"keeper w", "user w 1"}));
  // Posted, it takes the same road when dispatched; kDestroy goes through the current chain too.
  log.clear();
  backend().post_message(w, tk::wm::kUser, 3, 0);
  const auto queued = drain();
  ASSERT_EQ(queued.size(), 1u);
  backend().dispatch(queued[0]);
  backend().destroy_window(w);
  EXPECT_EQ(log, (Log{"keeper w", "user w 3", "keeper w", "destroy w", "keeper w", "ncdestroy w"}));

  // Put back, the window's messages go to its own procedure alone again.
  const Handle v = make("v");
  g_previous = backend().set_window_proc(v, keeping_proc);
  EXPECT_NE(backend().set_window_proc(v, g_previous), nullptr);
  log.clear();
  EXPECT_EQ(backend().send_message(v, tk::wm::kUser, 7, 0), 8);
  EXPECT_EQ(log, (Log{"user v 7"}));
}

TEST_P(BackendContract, TheDefaultProcedureDestroysAWindowAskedToClose) {
  const Handle w = make("w");
  ASSERT_TRUE(w);
  log.clear();
  backend().send_message(w, tk::wm::kClose, 0, 0);
  EXPECT_FALSE(backend().is_window(w));
  EXPECT_EQ(log, (Log{"close w", "destroy w", "ncdestroy w"}));
}

TEST_P(BackendContract, TakingTheCaptureTellsTheWindowThatHadIt) {
  make_tree();
  backend().set_capture(a);
  EXPECT_EQ(backend().capture(), a);
  EXPECT_TRUE(log.empty());
  backend().set_capture(b);
  EXPECT_EQ(log, (Log{"capture lost a"}));
  EXPECT_EQ(backend().capture(), b);
  const Handle gone = make("gone");
  backend().destroy_window(gone);
  log.clear();
  backend().set_capture(gone);
  EXPECT_EQ(backend().capture(), b) << "a window that is gone cannot take it";
  backend().release_capture();
  EXPECT_EQ(backend().capture(), 0u);
  EXPECT_EQ(log, (Log{"capture lost b"}));
  backend().release_capture();
  // Releasing a capture that nobody holds tells nobody, so no second entry appears.
  EXPECT_EQ(log.size(), 1u);
}

int g_ticks = 0;
std::uintptr_t g_tick_id = 0;
std::uint32_t g_tick_time = 0;
void TK_CALLBACK count_tick(Handle window, std::uint32_t message, std::uintptr_t id, std::uint32_t time) {
  if (window == 0 && message == tk::wm::kTimer && id == g_tick_id) {
    ++g_ticks;
    g_tick_time = time;
  }
}

TEST_P(BackendContract, PostedMessagesComeFirstInTheOrderPostedThenTheQuitWithItsCodeThenATick) {
  const Handle w = make("w");
  ASSERT_TRUE(w);
  const std::uintptr_t timer = backend().set_timer(10, count_tick);
  ASSERT_NE(timer, 0u);
  GetParam()->let_time_pass(60);
  backend().post_message(w, tk::wm::kUser, 1, 0);
  backend().post_quit(7);
  backend().post_message(w, tk::wm::kUser, 2, 0);  // after the quit, and still before it
  const auto queued = drain();
  backend().kill_timer(timer);
  ASSERT_EQ(queued.size(), 4u);
  EXPECT_EQ(queued[0].wparam, 1u);
  EXPECT_EQ(queued[1].wparam, 2u);
  EXPECT_EQ(queued[2].id, tk::wm::kQuit);
  EXPECT_EQ(queued[2].wparam, 7u);
  EXPECT_EQ(queued[3].id, tk::wm::kTimer);
  EXPECT_EQ(queued[3].wparam, timer);
}

TEST_P(BackendContract, TimerTicksAreCoalescedUntilTakenAndGoWithTheirTimer) {
  g_ticks = 0;
  g_tick_id = backend().set_timer(10, count_tick);
  ASSERT_NE(g_tick_id, 0u);
  GetParam()->let_time_pass(120);  // many periods, nobody taking messages
  auto queued = drain();
  ASSERT_EQ(queued.size(), 1u) << "one pending tick per timer";
  EXPECT_EQ(queued[0].window, 0u);
  EXPECT_EQ(queued[0].id, tk::wm::kTimer);
  EXPECT_EQ(queued[0].wparam, g_tick_id);
  const std::uint32_t before = backend().tick_count();
  backend().dispatch(queued[0]);
  const std::uint32_t after = backend().tick_count();
  EXPECT_EQ(g_ticks, 1);
  EXPECT_TRUE(g_tick_time - before <= after - before) << "a tick tells the time of the backend's clock";

  GetParam()->let_time_pass(60);
  EXPECT_TRUE(backend().kill_timer(g_tick_id));
  EXPECT_TRUE(drain().empty()) << "a stopped timer's pending tick goes with it";
  GetParam()->let_time_pass(60);
  EXPECT_TRUE(drain().empty());
  EXPECT_FALSE(backend().kill_timer(g_tick_id));
}

TEST_P(BackendContract, MessagesForWindowsThatAreGoneOrForNoWindowAreDropped) {
  const Handle w = make("w");
  ASSERT_TRUE(w);
  backend().post_message(w, tk::wm::kUser, 1, 0);
  backend().post_message(0, tk::wm::kUser, 2, 0);
  backend().post_message(0, tk::wm::kTimer, 12345, 0);  // no such timer
  backend().destroy_window(w);
  log.clear();
  for (const tk::native::Message& m : drain()) backend().dispatch(m);
  EXPECT_TRUE(log.empty());
}

// --- what the toolkit promises a backend of the windows it builds (WindowSpec::key) ------------

constexpr tk::WindowRef kKeyed{"keyed"};

int build_keyed_twice() {
  for (int i = 0; i < 2; ++i) {
    tk::load_startup_window(kKeyed);
    tk::destroy_window(kKeyed);
    tk::run_message_loop();  // the posted destruction ends the window, and so the loop
  }
  return 0;
}

TEST_P(BackendContract, TheToolkitMakesAWindowUnderTheSameKeysInTheSameOrderEachTimeParentsFirst) {
  // A panel with a control of its own, declared before a second control.
  tk::testing::replace_descriptions({{"keyed.json", R"({"name": "keyed", "title": "keyed", "left": 0, "top": 0,
      "width": 300, "height": 200, "border": "none", "visible": false, "controls": [
        {"name": "panel", "kind": "shape box", "left": 0, "top": 0, "width": 200, "height": 100, "controls": [
          {"name": "inner", "kind": "shape box", "left": 0, "top": 0, "width": 50, "height": 50}]},
        {"name": "side", "kind": "shape box", "left": 200, "top": 0, "width": 100, "height": 100}]})"}});
  std::vector<tk::testing::MadeWindow> made;
  tk::testing::record_made_windows(&made);
  backend().shutdown();  // the run brings the backend up and down itself
  const int code = tk::run({}, build_keyed_twice);
  tk::testing::record_made_windows(nullptr);
  tk::testing::restore_descriptions();
  ASSERT_TRUE(GetParam()->ready());
  EXPECT_EQ(code, 0);

  // Each window's key, and its parent's as made before it in the same build ("?" when its parent
  // was not made before it).
  using Made = std::vector<std::pair<std::string, std::string>>;
  Made seen;
  std::size_t build_start = 0;
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (made[i].parent == 0) {
      build_start = i;
      seen.emplace_back(made[i].key, "");
      continue;
    }
    std::string parent = "?";
    for (std::size_t j = build_start; j < i; ++j) {
      if (made[j].handle == made[i].parent) parent = made[j].key;
    }
    seen.emplace_back(made[i].key, parent);
  }
  const Made once{{"keyed", ""}, {"keyed/panel", "keyed"}, {"keyed/inner", "keyed/panel"}, {"keyed/side", "keyed"}};
  Made twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(seen, twice);
}

}  // namespace
}  // namespace backend_contract
