// The closed game window kept for the next one (platform/gtk/kept_window.h), on a display with
// the real engine: which window takes it, that it passes for a new one (its history, its session
// storage, its page's unload), and the engine's end while it is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gtk/tests/game_window.h"

namespace gtk_test {
namespace {

TEST_F(KeptGameWindow, TheNextWindowGetsTheClosedOnesViewAndWindowWithOnlyItsOwnHistory) {
  BrowserInWindow login;
  ASSERT_NO_FATAL_FAILURE(open_login(login));

  FramedBrowser first;
  ASSERT_NO_FATAL_FAILURE(build(first));
  ASSERT_NO_FATAL_FAILURE(load(first, page("<title>one</title><p>one</p>")));
  ASSERT_NO_FATAL_FAILURE(load(first, page("<title>two</title><p>two</p>")));
  WebKitWebView* kept_view = first.view;
  GtkWidget* kept_top = first.native_top;
  gpointer view_alive = kept_view;
  g_object_add_weak_pointer(G_OBJECT(kept_view), &view_alive);
  close(first);
  EXPECT_FALSE(backend().is_window(first.top));
  ASSERT_TRUE(view_alive) << "the closed window's view went";
  EXPECT_FALSE(gtk_widget_get_visible(kept_top)) << "the closed window still shows";
  // Its page ends with it.
  ASSERT_TRUE(run_until([&] { return g_strcmp0(webkit_web_view_get_uri(kept_view), "about:blank") == 0 &&
                                     !webkit_web_view_is_loading(kept_view); }, 20000));
  EXPECT_TRUE(gtk_widget_get_realized(GTK_WIDGET(kept_view)));

  FramedBrowser second;
  ASSERT_NO_FATAL_FAILURE(build(second));
  EXPECT_EQ(second.native_top, kept_top);
  EXPECT_EQ(second.view, kept_view);
  ASSERT_NO_FATAL_FAILURE(load(second, page("<title>three</title><p>three</p>")));
  EXPECT_EQ(second.sink.navigations, (std::vector<std::string>{page("<title>three</title><p>three</p>")}));
  EXPECT_EQ(second.sink.completions, second.sink.navigations);
  EXPECT_TRUE(first.sink.completions.size() == 2) << "the closed window's handlers heard the new page";
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(second.view);
  EXPECT_EQ(webkit_back_forward_list_get_length(history), 1u);
  EXPECT_FALSE(webkit_web_view_can_go_back(second.view));
  // The window is the new one in every other way: its title and its messages.
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(second.native_top)), "game");
  heard().clear();
  closing_ = &second;
  backend().set_window_proc(second.control, ending_proc);
  gtk_window_close(GTK_WINDOW(second.native_top));
  run_glib_for(200);
  closing_ = nullptr;
  EXPECT_NE(at("destroy game"), -1) << "the window manager's close did not reach the new window";
  EXPECT_FALSE(backend().is_window(second.top));

  // A window built otherwise does not take the kept pieces, which go once it is shown.
  FramedBrowser other;
  ASSERT_NO_FATAL_FAILURE(build(other, {.panel = true, .browser = false}));
  EXPECT_EQ(other.native_top, kept_top) << "a window of the same key takes the kept window";
  backend().show_window(other.top, tk::native::Show::kShow);
  run_glib_for(200);
  EXPECT_FALSE(view_alive) << "the kept view outlived a window that had no use for it";
  if (view_alive) g_object_remove_weak_pointer(G_OBJECT(view_alive), &view_alive);
  backend().destroy_window(other.top);
  run_glib_for(100);
}

TEST_F(KeptGameWindow, GoesToTheNextWindowOfItsKeyWhateverThatWindowBuildsFirst) {
  FramedBrowser first;
  ASSERT_NO_FATAL_FAILURE(build(first));
  ASSERT_NO_FATAL_FAILURE(load(first, page("<p>kept</p>")));
  WebKitWebView* kept_view = first.view;
  GtkWidget* kept_top = first.native_top;
  close(first);
  ASSERT_TRUE(kept_and_ready());

  // A framed window of another description, built in between, is a window of its own.
  FramedBrowser stranger;
  ASSERT_NO_FATAL_FAILURE(build(stranger, {.key = "stranger"}));
  EXPECT_NE(stranger.native_top, kept_top);
  EXPECT_NE(stranger.view, kept_view);
  close(stranger);

  // The game window again, with a panel made before its browser control.
  FramedBrowser again;
  ASSERT_NO_FATAL_FAILURE(build(again, {.panel = true}));
  EXPECT_EQ(again.native_top, kept_top);
  EXPECT_EQ(again.view, kept_view);
  ASSERT_NO_FATAL_FAILURE(load(again, page("<p>again</p>")));
  close(again);
  run_glib_for(100);
}

TEST_F(KeptGameWindow, AWindowThatClaimedItAndGoesBeforeItIsShownTakesWhatItDidNotUseWithIt) {
  FramedBrowser first;
  ASSERT_NO_FATAL_FAILURE(build(first));
  ASSERT_NO_FATAL_FAILURE(load(first, page("<p>kept</p>")));
  GtkWidget* kept_top = first.native_top;
  gpointer view_alive = first.view;
  g_object_add_weak_pointer(G_OBJECT(first.view), &view_alive);
  close(first);
  ASSERT_TRUE(kept_and_ready());

  // Of the same key but with no browser control: it claims the window and leaves the rest.
  FramedBrowser other;
  ASSERT_NO_FATAL_FAILURE(build(other, {.panel = true, .browser = false}));
  EXPECT_EQ(other.native_top, kept_top);
  EXPECT_EQ(kept().stage(), tk::gtk::KeptWindow::Stage::kNone);
  backend().destroy_window(other.top);
  run_glib_for(200);
  EXPECT_FALSE(view_alive) << "the kept view outlived the window that claimed it";
  if (view_alive) g_object_remove_weak_pointer(G_OBJECT(view_alive), &view_alive);

  // The next game window is built anew and works.
  FramedBrowser next;
  ASSERT_NO_FATAL_FAILURE(build(next));
  ASSERT_NO_FATAL_FAILURE(load(next, page("<p>new</p>")));
  close(next);
  run_glib_for(100);
}

TEST_F(KeptGameWindow, TheNextWindowGoesBackAndForwardAmongItsOwnPagesOnly) {
  FramedBrowser first;
  ASSERT_NO_FATAL_FAILURE(build(first));
  ASSERT_NO_FATAL_FAILURE(load(first, page("<p>old one</p>")));
  ASSERT_NO_FATAL_FAILURE(load(first, page("<p>old two</p>")));
  close(first);
  ASSERT_TRUE(kept_and_ready());

  FramedBrowser second;
  ASSERT_NO_FATAL_FAILURE(build(second));
  ASSERT_EQ(second.view, first.view) << "no kept view to look at";
  const std::string own_first = page("<p>own first</p>"), own_second = page("<p>own second</p>");
  ASSERT_NO_FATAL_FAILURE(load(second, own_first));
  ASSERT_NO_FATAL_FAILURE(load(second, own_second));
  const auto shows = [&](const std::string& address) {
    return run_until([&] { return webkit_web_view_get_uri(second.view) == address &&
                                  !webkit_web_view_is_loading(second.view); }, 20000);
  };
  ASSERT_TRUE(webkit_web_view_can_go_back(second.view));
  webkit_web_view_go_back(second.view);
  ASSERT_TRUE(shows(own_first)) << "back from the window's second page";
  EXPECT_FALSE(webkit_web_view_can_go_back(second.view)) << "the closed window's pages are still behind it";
  EXPECT_EQ(webkit_back_forward_list_get_length(webkit_web_view_get_back_forward_list(second.view)), 2u);
  webkit_web_view_go_forward(second.view);
  EXPECT_TRUE(shows(own_second)) << "forward again";
  close(second);
  run_glib_for(100);
}

// Where a game page's frame comes from.
enum class FrameSite { kThePagesOwn, kAnother };

class KeptGameWindowWithFrame : public KeptGameWindow, public ::testing::WithParamInterface<FrameSite> {
 protected:
  std::string frame_page(const std::string& html) {
    return GetParam() == FrameSite::kAnother ? gtk_test::page_of_another_site(html) : page(html);
  }
};

TEST_P(KeptGameWindowWithFrame, TheClosedPageUnloadsAndTheNextWindowFindsNoSessionStorage) {
  // A game that keeps its session in the page's storage, in its own page and in a frame, and says
  // goodbye to its server when its page is left.
  const std::string frame = frame_page("<script>sessionStorage.setItem('frame', 'old');</script>");
  const std::string goodbye = GetParam() == FrameSite::kAnother ? "/goodbye-beside-another-site" : "/goodbye";
  const std::string game = page(
      "<script>sessionStorage.setItem('game', 'old');"
      "addEventListener('unload', function () {"
      "  sessionStorage.setItem('unloading', 'old'); navigator.sendBeacon('" + goodbye + "'); });"
      "</script><iframe src='" + frame + "'></iframe>");
  FramedBrowser first;
  ASSERT_NO_FATAL_FAILURE(build(first));
  ASSERT_NO_FATAL_FAILURE(load_all(first, game));
  ASSERT_TRUE(run_until([&] { return std::count(first.sink.completions.begin(), first.sink.completions.end(), frame); },
                        20000));
  gpointer view_alive = first.view;
  g_object_add_weak_pointer(G_OBJECT(first.view), &view_alive);
  close(first);
  if (GetParam() == FrameSite::kThePagesOwn) {
    EXPECT_TRUE(run_until([&] { return gtk_test::requested(goodbye); }, 10000))
        << "the closed game page's unload handler did not reach its server";
    ASSERT_TRUE(kept_and_ready());
    ASSERT_TRUE(view_alive);
  } else {
    // The frame's storage kept apart under the game's site cannot be emptied: the view goes.
    EXPECT_EQ(kept().stage(), tk::gtk::KeptWindow::Stage::kNone);
    EXPECT_TRUE(run_until([&] { return !view_alive; }, 5000)) << "a view that cannot pass for a new one was kept";
  }
  if (view_alive) g_object_remove_weak_pointer(G_OBJECT(view_alive), &view_alive);

  // The next game reads what it finds, in its own page and in the frame.
  FramedBrowser second;
  ASSERT_NO_FATAL_FAILURE(build(second));
  const std::string reading_frame = frame_page("<script>parent.postMessage('frame ' + sessionStorage.length, '*');</script>");
  const std::string reading = page(
      "<title>reading</title><script>var seen = ['game ' + sessionStorage.length];"
      "addEventListener('message', function (e) { seen.push(e.data); document.title = seen.join(', '); });"
      "</script><iframe src='" + reading_frame + "'></iframe>");
  ASSERT_NO_FATAL_FAILURE(load_all(second, reading));
  const auto title = [&] { return std::string(webkit_web_view_get_title(second.view) ?: ""); };
  run_until([&] { return title() != "reading"; }, 10000);
  EXPECT_EQ(title(), "game 0, frame 0") << "the last game session's storage reached the next one";
  close(second);
  run_glib_for(100);
}

INSTANTIATE_TEST_SUITE_P(Frames, KeptGameWindowWithFrame, ::testing::Values(FrameSite::kThePagesOwn, FrameSite::kAnother),
                         [](const ::testing::TestParamInfo<FrameSite>& info) {
                           return info.param == FrameSite::kThePagesOwn ? "OfThePagesOwnSite" : "OfAnotherSite";
                         });

TEST_F(KeptGameWindow, AnEngineThatEndsWhileTheWindowIsKeptTakesTheKeptWindowWithIt) {
  BrowserInWindow login;
  ASSERT_NO_FATAL_FAILURE(open_login(login));
  FramedBrowser first;
  ASSERT_NO_FATAL_FAILURE(build(first));
  ASSERT_NO_FATAL_FAILURE(load(first, page("<p>played</p>")));
  gpointer view_alive = first.view;
  g_object_add_weak_pointer(G_OBJECT(first.view), &view_alive);
  close(first);
  ASSERT_TRUE(kept_and_ready());

  // The engine process both views share ends; the login view's own report of it is the
  // toolkit's to act on, and the kept window's is the backend's.
  bool login_ended = false;
  const gulong watch = g_signal_connect(login.view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer ended) {
    *static_cast<bool*>(ended) = true;
  }), &login_ended);
  webkit_web_view_terminate_web_process(first.view);
  EXPECT_TRUE(run_until([&] { return login_ended; }, 10000)) << "the views do not share the engine process";
  g_signal_handler_disconnect(login.view, watch);
  EXPECT_TRUE(run_until([&] { return !view_alive; }, 10000)) << "the kept view outlived its engine";
  if (view_alive) g_object_remove_weak_pointer(G_OBJECT(view_alive), &view_alive);
  EXPECT_EQ(kept().stage(), tk::gtk::KeptWindow::Stage::kNone);

  // The next game window is built anew and works.
  FramedBrowser second;
  ASSERT_NO_FATAL_FAILURE(build(second));
  ASSERT_NO_FATAL_FAILURE(load(second, page("<p>played again</p>")));
  EXPECT_EQ(webkit_back_forward_list_get_length(webkit_web_view_get_back_forward_list(second.view)), 1u);
  close(second);
  run_glib_for(100);
}

}  // namespace
}  // namespace gtk_test
