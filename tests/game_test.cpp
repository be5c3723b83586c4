// The game window: how it comes up, how its browser follows the window's size, how it goes.
#include "tests/fixture.h"

#include "app/state.h"

namespace test {
namespace {

constexpr char kPlay[] = "http://127.0.0.1:18080/game/play.php?server=1&game=lmdr&token=abc";

tk::sim::SimBackend& P() { return tk::sim::platform(); }

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

std::string state_of(tk::Handle h) {
  if (!P().is_visible(h)) return "hidden";
  if (P().is_minimized(h)) return "minimised";
  return P().is_maximized(h) ? "maximised" : "normal";
}

// The game's own handlers, each leaving a line in the platform's log of what it saw.
tk::Reply recorded_created() {
  const tk::Reply r = game::on_created();
  const tk::sim::Browser* b = P().browser(tk::browser_window(game::kGameBrowser));
  P().log().push_back("created, " + state_of(tk::window_handle(game::kWindow)) + ", navigating to " +
                      (b && !b->navigations_started().empty() ? b->navigations_started().back() : "nothing"));
  return r;
}

tk::Reply recorded_position_changed() {
  P().log().push_back("position-changed");
  return tk::kNoReply;
}

tk::Reply recorded_size_changed() {
  const tk::Reply r = game::on_size_changed();
  P().log().push_back("size-changed, " + state_of(tk::window_handle(game::kWindow)) + ": outer " +
                      size_text(tk::width(game::kWindow), tk::height(game::kWindow)) + ", browser " +
                      size_text(tk::control_width(game::kGameBrowser), tk::control_height(game::kGameBrowser)));
  return r;
}

class GameWindow : public Client {
 protected:
  // Runs the program with the recording handlers; the game window also reports its moves.
  int run_recorded() {
    std::vector<std::string> texts = tk::testing::embedded_description_texts();
    const std::string binding = "\"size-changed\": \"game_size_changed\"";
    const std::size_t at = texts[1].find(binding);
    EXPECT_NE(at, std::string::npos);
    texts[1].insert(at, "\"position-changed\": \"game_position_changed\", ");
    tk::testing::replace_descriptions({{"launcher.json", texts[0]}, {"game.json", texts[1]}});

    handlers_.assign(app::handlers().begin(), app::handlers().end());
    for (tk::HandlerEntry& h : handlers_) {
      if (h.name == "game_created") h.fn = recorded_created;
      if (h.name == "game_size_changed") h.fn = recorded_size_changed;
    }
    handlers_.push_back({"game_position_changed", recorded_position_changed});
    then([this] { click_control(launcher::kCloseButton); });
    return tk::run(handlers_, app::entry);
  }

  std::vector<std::string> records() const {
    std::vector<std::string> out;
    for (const std::string& e : P().log()) {
      for (const char* kind : {"created", "position-changed", "size-changed", "shown"}) {
        if (e.rfind(kind, 0) == 0) out.push_back(e);
      }
    }
    return out;
  }
  std::size_t size_changes() const {
    std::size_t n = 0;
    for (const std::string& e : records()) n += e.rfind("size-changed", 0) == 0;
    return n;
  }

  // The sim's maximised framed window is the work area grown by the border on each side.
  int maximised_width() const { return P().work_area().width() + 2 * tk::sim::kBorder; }
  int maximised_height() const { return P().work_area().height() + 2 * tk::sim::kBorder; }

 private:
  std::vector<tk::HandlerEntry> handlers_;
};

TEST_F(GameWindow, IsBuiltHiddenAddressedLaidOutThenShownMaximisedAndLaidOutAgain) {
  then([this] {
    sim.log().clear();
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
    const int w = maximised_width(), h = maximised_height();
    EXPECT_EQ(records(), (std::vector<std::string>{
                             std::string("created, hidden, navigating to ") + kPlay,
                             "position-changed",
                             "size-changed, hidden: outer 1000x800, browser 985x760",
                             "shown Lumdera",
                             "position-changed",
                             "size-changed, maximised: outer " + size_text(w, h) + ", browser " + size_text(w - 15, h - 40),
                         }));
    // The game browser's own settings; its description holds no address, so the one navigation
    // is the hand-off's.
    tk::sim::Browser* b = game_browser();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text_zoom(), 2);
    EXPECT_FALSE(b->offline());
    EXPECT_TRUE(b->silent());
    // A game may want the whole screen and the pointer.
    EXPECT_TRUE(b->full_screen());
    EXPECT_EQ(b->navigations_started(), std::vector<std::string>{kPlay});
  });
  then([this] { sim.user_close(game_window()); });
  EXPECT_EQ(run_recorded(), 0);
}

// What a backend may tell the windows of one description by, whatever order they are built in.
TEST_F(GameWindow, EveryWindowAndControlIsBuiltUnderItsDescriptionsNames) {
  then([this] {
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
    const std::pair<tk::Handle, const char*> built[] = {
        {launcher(), "启动器窗口"},
        {control(launcher::kCloseButton), "启动器窗口/关闭按钮"},
        {control(launcher::kBlackPanel), "启动器窗口/外形框1"},
        // Nested in the panel, and still named by its window alone.
        {tk::browser_window(launcher::kLoginBrowser), "启动器窗口/超文本浏览框1"},
        {game_window(), "游戏窗口"},
        {tk::browser_window(game::kGameBrowser), "游戏窗口/超文本浏览框2"},
    };
    for (const auto& [window, key] : built) EXPECT_EQ(sim.key(window), key);
    // The component's windows are the platform's own, built by no description.
    EXPECT_EQ(sim.key(game_browser()->component_window()), "");
    sim.user_close(game_window());
  });
  EXPECT_EQ(run_and_close(), 0);
}

TEST_F(GameWindow, TheBrowserFollowsEveryOuterSizeAndNeverGoesNegative) {
  enum class Op { kRestore, kResize, kMaximize, kMinimize };
  struct Row {
    const char* what;
    Op op;
    Rect outer;  // for kResize
    int outer_width, outer_height;
    int browser_width, browser_height;
    bool raises_size_changed;
  };
  then([this] {
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
    const tk::Handle game = game_window();
    const int mw = maximised_width(), mh = maximised_height();
    const Row rows[] = {
        {"restored", Op::kRestore, {}, 1000, 800, 985, 760, true},
        {"dragged larger", Op::kResize, {40, 30, 1240, 930}, 1200, 900, 1185, 860, true},
        {"dragged smaller", Op::kResize, {40, 30, 681, 511}, 641, 481, 626, 441, true},
        {"moved only", Op::kResize, {300, 200, 941, 681}, 641, 481, 626, 441, false},
        {"dragged below the margins", Op::kResize, {0, 0, 14, 39}, 14, 39, 0, 0, true},
        {"maximised", Op::kMaximize, {}, mw, mh, mw - 15, mh - 40, true},
        {"minimised", Op::kMinimize, {}, tk::sim::kIconicSize.width, tk::sim::kIconicSize.height, 145, 0, true},
        {"restored from minimised", Op::kRestore, {}, mw, mh, mw - 15, mh - 40, true},
        {"dragged huge", Op::kResize, {0, 0, 40000, 40000}, 40000, 40000, 32627, 32627, true},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      const std::size_t changes_before = size_changes();
      switch (r.op) {
        case Op::kRestore: sim.user_restore(game); break;
        case Op::kResize: sim.user_resize(game, r.outer); break;
        case Op::kMaximize: sim.user_maximize(game); break;
        case Op::kMinimize: sim.user_minimize(game); break;
      }
      EXPECT_EQ(size_text(tk::width(game::kWindow), tk::height(game::kWindow)), size_text(r.outer_width, r.outer_height));
      EXPECT_EQ(size_text(tk::control_width(game::kGameBrowser), tk::control_height(game::kGameBrowser)),
                size_text(r.browser_width, r.browser_height));
      EXPECT_EQ(size_changes() > changes_before, r.raises_size_changed);
      if (r.op == Op::kRestore && !sim.is_maximized(game)) {
        EXPECT_EQ(sim.window_rect(game), (Rect{50, 50, 1050, 850}));
      }
    }
    sim.user_close(game);
  });
  EXPECT_EQ(run_recorded(), 0);
}

// The game window has no picture of its own: it is painted in the button-face colour without a
// pixel canvas, which for a maximised window would be a full screen's worth of memory per window.
TEST_F(GameWindow, IsPaintedInTheButtonFaceColourWithoutACanvas) {
  then([this] {
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
    // The browser made narrow, so that the window's own client area shows beside it.
    tk::set_width(game::kGameBrowser, 100);
    const tk::sim::Image shot = sim.screenshot();
    const tk::sim::Rect client = sim.client_rect_on_screen(game_window());
    EXPECT_EQ(shot.at(client.left + 300, client.top + 100), 0xF0F0F0u);
    EXPECT_GT(sim.colour_paints(game_window()), 0);
    EXPECT_EQ(sim.canvas_paints(game_window()), 0);
    sim.user_close(game_window());
  });
  EXPECT_EQ(run_and_close(), 0);
}

using GamePlay = Client;

TEST_F(GamePlay, ClosingTheGameWindowBringsTheLauncherBackAndTheProgramGoesOn) {
  then([this] {
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
    sim.user_close(game_window());
    EXPECT_FALSE(tk::is_loaded(game::kWindow));
    EXPECT_TRUE(tk::visible(launcher::kWindow));
  });
  then([this] {
    EXPECT_TRUE(sim.is_window(launcher()));
    EXPECT_EQ(sim.active_window(), launcher());
    EXPECT_FALSE(sim.quit_posted());
  });
  EXPECT_EQ(run_and_close(), 0);
}

TEST_F(GamePlay, TheGameBrowserNavigatesWhereverThePageGoes) {
  struct Row {
    std::string address;
    bool in_frame;
  };
  then([this] {
    ASSERT_FALSE(login_browser()->page_navigates(kPlay));
  });
  then([this] {
    ASSERT_NE(game_browser(), nullptr);
    ASSERT_EQ(game_browser()->location_url(), kPlay);
    const Row rows[] = {
        {"http://127.0.0.1:18080/game/map.php?game=lmdr", false},
        {"http://127.0.0.1:18080/game/chat.php?game=lmdr", true},
        {"http://127.0.0.1:18080/game/shop.php", false},
        {"http://127.0.0.1:18080/game/banner.php", true},
    };
    std::string location = kPlay;
    for (const Row& r : rows) {
      SCOPED_TRACE(r.address);
      EXPECT_TRUE(game_browser()->page_navigates(r.address, r.in_frame));
      if (!r.in_frame) location = r.address;
      EXPECT_EQ(game_browser()->location_url(), location);
      // The game browser hands nothing over: the game keeps its address, the launcher stays hidden.
      EXPECT_STREQ(app::game_address(), kPlay);
      EXPECT_FALSE(tk::visible(launcher::kWindow));
    }
    sim.user_close(game_window());
  });
  EXPECT_EQ(run_and_close(), 0);
}

}  // namespace
}  // namespace test
