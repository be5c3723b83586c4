// A view is composited only while its page has made a WebGL context (platform/gtk/webgl_view.h), on
// a display with the real engine: which contexts switch it, that the page keeps its context and runs
// on, and that a new page and the kept game window's next game are painted on the CPU again.
#include <gtest/gtest.h>

#include <string>

#include "platform/gtk/tests/game_window.h"

namespace gtk_test {
namespace {

bool composited(WebKitWebView* view) {
  return webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view)) ==
         WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
}

// A page that makes its context with `make` (`c` is a canvas in the document), keeps it in
// window.made and counts its animation frames in window.ticks.
std::string page_making(const std::string& make) {
  return page("<canvas id=c width=64 height=64></canvas><script>var c = document.getElementById('c');"
              "window.ticks = 0; window.made = " + make + ";"
              "(function tick() { window.ticks++; requestAnimationFrame(tick); })();</script>");
}

TEST_F(KeptGameWindow, APageWithAWebGLContextHasItsViewCompositedUntilTheViewsDocumentChanges) {
  BrowserInWindow login;
  ASSERT_NO_FATAL_FAILURE(open_login(login));
  FramedBrowser game;
  ASSERT_NO_FATAL_FAILURE(build(game));
  const std::string plain = page("<p>plain</p>");
  ASSERT_NO_FATAL_FAILURE(load(game, plain));
  EXPECT_FALSE(composited(game.view));

  struct Case {
    const char* what;
    std::string address;
    bool webgl;
  };
  const Case cases[] = {
      {"2D canvas", page_making("c.getContext('2d')"), false},
      {"webgl", page_making("c.getContext('webgl')"), true},
      {"webgl2", page_making("c.getContext('webgl2')"), true},
      {"experimental-webgl", page_making("c.getContext('experimental-webgl')"), true},
      {"a frame's webgl", page("<iframe srcdoc=\"<canvas id=c></canvas><script>parent.made = "
                               "document.getElementById('c').getContext('webgl');</script>\"></iframe><script>"
                               "window.ticks = 0; (function tick() { window.ticks++; requestAnimationFrame(tick); })();"
                               "</script>"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(load_all(game, c.address));
    ASSERT_EQ(in_page(game.view, "String(!!window.made)"), "true") << "the page made no context";
    if (c.webgl) {
      EXPECT_TRUE(run_until([&] { return composited(game.view); }, 5000));
      // Switched under the running page: its context is not lost, and its frames go on.
      run_glib_for(300);
      EXPECT_EQ(in_page(game.view, "String(window.made.isContextLost())"), "false");
      const std::string before = in_page(game.view, "String(window.ticks)");
      EXPECT_TRUE(run_until([&] { return in_page(game.view, "String(window.ticks)") != before; }, 5000))
          << "the page stopped animating";
    } else {
      EXPECT_FALSE(composited(game.view));
    }
    ASSERT_NO_FATAL_FAILURE(load(game, plain));
    EXPECT_FALSE(composited(game.view)) << "the next page is still composited";
  }

  // The kept window's next game starts on the CPU too.
  ASSERT_NO_FATAL_FAILURE(load_all(game, page_making("c.getContext('webgl')")));
  ASSERT_TRUE(run_until([&] { return composited(game.view); }, 5000));
  WebKitWebView* view = game.view;
  close(game);
  ASSERT_TRUE(kept_and_ready());
  EXPECT_FALSE(composited(view));
  FramedBrowser next;
  ASSERT_NO_FATAL_FAILURE(build(next));
  ASSERT_EQ(next.view, view);
  ASSERT_NO_FATAL_FAILURE(load(next, plain));
  EXPECT_FALSE(composited(next.view));
}

}  // namespace
}  // namespace gtk_test
