// The game window made ahead of the first one (platform/gtk/kept_window.h), on a display with the
// real engine: the first game window takes it and hears what a window built anew hears, and the
// ways it may go before any game window takes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gtk/tests/game_window.h"

namespace gtk_test {
namespace {

using Stage = tk::gtk::KeptWindow::Stage;

constexpr char kAhead[] = "ahead";

// The top-level windows of the backend's kind (not GTK's own, such as its tooltips').
std::vector<GtkWidget*> top_levels() {
  std::vector<GtkWidget*> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next) {
    if (G_OBJECT_TYPE(w->data) == GTK_TYPE_WINDOW) out.push_back(GTK_WIDGET(w->data));
  }
  g_list_free(all);
  return out;
}

// The top-level windows made since `before`, but `except`.
std::vector<GtkWidget*> made_since(const std::vector<GtkWidget*>& before, GtkWidget* except = nullptr) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* w : top_levels()) {
    if (w != except && std::find(before.begin(), before.end(), w) == before.end()) out.push_back(w);
  }
  return out;
}

WebKitWebView* view_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !found; c = c->next) found = view_in(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// Whether an object is still there, without holding it.
class Watched {
 public:
  explicit Watched(gpointer object) : object_(object) {
    if (object_) g_object_add_weak_pointer(G_OBJECT(object_), &object_);
  }
  ~Watched() {
    if (object_) g_object_remove_weak_pointer(G_OBJECT(object_), &object_);
  }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;
  bool alive() const { return object_ != nullptr; }

 private:
  gpointer object_;
};

// What a game window heard from its build to its first page shown maximised: the messages of its
// windows, and what its browser reported.
struct Heard {
  std::vector<std::string> messages, navigations, loads, completions;
};

class WindowMadeAhead : public KeptGameWindow {
 protected:
  void TearDown() override {
    KeptGameWindow::TearDown();
    // The program's end: what was told ahead is forgotten, and anything made ahead goes.
    backend().shutdown();
  }
  // As the toolkit tells the backend of the game window as its run starts.
  static void tell_ahead() { backend().may_build_later(game_spec(kAhead), browser_spec(kAhead, 0)); }
  // The login page loaded again, as after the engine's end: the loop is not yet idle.
  void reload(BrowserInWindow& login, const std::string& address) {
    const std::size_t before = login.sink.completions.size();
    login.component->navigate(address);
    ASSERT_TRUE(run_until([&] { return login.sink.completions.size() > before; }, 20000));
  }
  void play(FramedBrowser& b, const char* key, Heard& heard_on_the_way) {
    heard().clear();
    ASSERT_NO_FATAL_FAILURE(build(b, {.key = key}));
    ASSERT_NO_FATAL_FAILURE(load(b, page("<title>game</title><p>game</p>")));
    ASSERT_TRUE(run_until([&] { return backend().is_maximized(b.top); }, 10000));
    run_glib_for(300);
    // Its moves, and a size told again as the frame around it changes, come as the window
    // manager's steps come, which differ from run to run; the sizes, their order and where the
    // window ends up do not.
    std::vector<std::string> game_messages;
    for (std::size_t i = 0; i < heard().size(); ++i) {
      if (i == b.heard_when_built) game_messages.push_back("-- built");
      const std::string& entry = heard()[i];
      if (entry.find("game") == std::string::npos || entry.rfind("move ", 0) == 0) continue;
      if (game_messages.empty() || game_messages.back() != entry) game_messages.push_back(entry);
    }
    const Rect r = backend().window_rect(b.top);
    game_messages.push_back("-- at " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
                            std::to_string(r.width()) + "x" + std::to_string(r.height()));
    heard_on_the_way = Heard{game_messages, b.sink.navigations, b.sink.loads, b.sink.completions};
  }
};

TEST_F(WindowMadeAhead, TheFirstGameWindowTakesItAndHearsWhatAWindowBuiltAnewHears) {
  BrowserInWindow login;
  ASSERT_NO_FATAL_FAILURE(open_login(login));
  // A game window of a kind no one told of: built anew.
  const std::vector<GtkWidget*> at_start = top_levels();
  FramedBrowser fresh;
  Heard anew;
  ASSERT_NO_FATAL_FAILURE(play(fresh, "fresh", anew));
  EXPECT_TRUE(made_since(at_start, fresh.native_top).empty()) << "a window was made ahead of one no one told of";
  close(fresh);
  kept().drop();

  tell_ahead();
  const std::vector<GtkWidget*> before = top_levels();
  ASSERT_NO_FATAL_FAILURE(reload(login, page("<p>login</p>")));
  ASSERT_TRUE(run_until([] { return kept().stage() == Stage::kReady; }, 20000)) << "no window made ahead";
  const std::vector<GtkWidget*> made = made_since(before);
  ASSERT_EQ(made.size(), 1u);
  GtkWidget* ahead = made.front();
  EXPECT_FALSE(gtk_widget_get_visible(ahead)) << "the window made ahead shows";
  EXPECT_TRUE(gtk_widget_get_realized(ahead));
  WebKitWebView* ahead_view = view_in(ahead);
  ASSERT_NE(ahead_view, nullptr);
  EXPECT_TRUE(gtk_widget_get_realized(GTK_WIDGET(ahead_view)));
  EXPECT_STREQ(webkit_web_view_get_uri(ahead_view), "about:blank");

  FramedBrowser first;
  Heard taken;
  ASSERT_NO_FATAL_FAILURE(play(first, kAhead, taken));
  EXPECT_EQ(first.native_top, ahead) << "the first game window was built anew";
  EXPECT_EQ(first.view, ahead_view);
  EXPECT_EQ(taken.messages, anew.messages);
  EXPECT_EQ(first.rect_when_built, fresh.rect_when_built);
  EXPECT_EQ(first.client_when_built, fresh.client_when_built);
  EXPECT_EQ(taken.navigations, anew.navigations);
  EXPECT_EQ(taken.loads, anew.loads);
  EXPECT_EQ(taken.completions, anew.completions);
  EXPECT_EQ(webkit_back_forward_list_get_length(webkit_web_view_get_back_forward_list(first.view)), 1u);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(first.native_top)), "game");
  close(first);
  // Closed, it is kept as every game window is.
  EXPECT_TRUE(run_until([] { return kept().stage() == Stage::kReady; }, 20000));
}

// What happens between the login page's load and the first game window.
enum class Meanwhile {
  kNothingYet,        // the player is at the game before the loop was idle
  kBlankPageLoading,  // before the window made ahead has its blank page
  kEngineEnded,       // the engine process of the view made ahead ends
  kProgramEnded,      // the player closes the launcher instead, the window made ahead ready
  kProgramEndedFirst, // the same, before the loop was idle
};

struct AheadCase {
  const char* name;
  Meanwhile meanwhile;
};

class WindowMadeAheadMeanwhile : public WindowMadeAhead, public ::testing::WithParamInterface<AheadCase> {};

TEST_P(WindowMadeAheadMeanwhile, NothingIsLeftOfItThatNoWindowTakesAndTheGameWindowWorks) {
  BrowserInWindow login;
  ASSERT_NO_FATAL_FAILURE(open_login(login));
  run_glib_for(200);  // idle once, with nothing told ahead
  tell_ahead();
  const std::vector<GtkWidget*> before = top_levels();
  ASSERT_NO_FATAL_FAILURE(reload(login, page("<p>login</p>")));
  const Meanwhile meanwhile = GetParam().meanwhile;
  const auto made_one = [&] { return made_since(before).size() == 1 ? made_since(before).front() : nullptr; };

  if (meanwhile == Meanwhile::kNothingYet || meanwhile == Meanwhile::kProgramEndedFirst) {
    if (meanwhile == Meanwhile::kProgramEndedFirst) {
      backend().shutdown();
      run_glib_for(300);
      EXPECT_TRUE(made_since(before).empty()) << "a window was made ahead after the end";
      EXPECT_EQ(kept().stage(), Stage::kNone);
      return;
    }
    FramedBrowser game;
    Heard on_the_way;
    ASSERT_NO_FATAL_FAILURE(play(game, kAhead, on_the_way));
    EXPECT_EQ(on_the_way.completions, game.sink.navigations);
    EXPECT_TRUE(made_since(before, game.native_top).empty()) << "a window was made ahead beside the open one";
    close(game);
    return;
  }

  if (meanwhile == Meanwhile::kBlankPageLoading) {
    ASSERT_TRUE(run_until([] { return kept().stage() == Stage::kPreparing; }, 20000));
  } else {
    ASSERT_TRUE(run_until([] { return kept().stage() == Stage::kReady; }, 20000));
  }
  ASSERT_NE(made_one(), nullptr);
  const Watched window(made_one()), view(view_in(made_one()));
  ASSERT_TRUE(view.alive());

  if (meanwhile == Meanwhile::kProgramEnded) {
    backend().shutdown();
    EXPECT_TRUE(run_until([&] { return !window.alive() && !view.alive(); }, 5000)) << "the window made ahead outlived the end";
    return;
  }
  if (meanwhile == Meanwhile::kEngineEnded) {
    // The process the view made ahead shares with the login view.
    webkit_web_view_terminate_web_process(login.view);
    EXPECT_TRUE(run_until([&] { return !window.alive() && !view.alive(); }, 10000)) << "the window made ahead outlived its engine";
    EXPECT_EQ(kept().stage(), Stage::kNone);
    // The login page comes back, and with it a window made ahead in a live engine.
    ASSERT_NO_FATAL_FAILURE(reload(login, page("<p>login again</p>")));
    ASSERT_TRUE(run_until([] { return kept().stage() == Stage::kReady; }, 20000)) << "none made ahead again";
  }
  GtkWidget* ahead = made_one();
  FramedBrowser game;
  Heard on_the_way;
  ASSERT_NO_FATAL_FAILURE(play(game, kAhead, on_the_way));
  EXPECT_EQ(on_the_way.navigations, std::vector<std::string>{page("<title>game</title><p>game</p>")});
  EXPECT_EQ(on_the_way.completions, on_the_way.navigations) << "the blank page's load reached the game window";
  EXPECT_STREQ(webkit_web_view_get_title(game.view), "game");
  if (meanwhile == Meanwhile::kBlankPageLoading) {
    EXPECT_NE(game.native_top, ahead) << "a window whose blank page was still loading was taken";
    EXPECT_TRUE(run_until([&] { return !window.alive() && !view.alive(); }, 5000)) << "the window made ahead was left behind";
  } else {
    EXPECT_EQ(game.native_top, ahead) << "the window made ahead anew was not taken";
  }
  close(game);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowMadeAheadMeanwhile,
                         ::testing::Values(AheadCase{"TheGameComesBeforeTheLoopIsIdle", Meanwhile::kNothingYet},
                                           AheadCase{"TheGameComesWhileItsBlankPageLoads", Meanwhile::kBlankPageLoading},
                                           AheadCase{"ItsEngineEnds", Meanwhile::kEngineEnded},
                                           AheadCase{"TheProgramEnds", Meanwhile::kProgramEnded},
                                           AheadCase{"TheProgramEndsBeforeTheLoopIsIdle", Meanwhile::kProgramEndedFirst}),
                         [](const ::testing::TestParamInfo<AheadCase>& info) { return info.param.name; });

}  // namespace
}  // namespace gtk_test
