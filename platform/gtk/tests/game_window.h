// The game window as the toolkit builds it, for the tests of the kept game window
// (kept_window_test.cpp) and of the window made ahead of the first one (window_ahead_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/tests/display.h"
#include "platform/gtk/tests/pages.h"

namespace gtk_test {

// A game window as the toolkit builds it: a framed top level, its browser control, the browser.
struct FramedBrowser {
  Handle top = 0, control = 0;
  Sink sink;
  std::unique_ptr<tk::native::BrowserComponent> component;
  WebKitWebView* view = nullptr;
  GtkWidget* native_top = nullptr;
  // As the build ended, before the window was first shown: how much the test's windows had heard
  // (heard()), and the window's rectangle and client size.
  std::size_t heard_when_built = 0;
  Rect rect_when_built;
  tk::native::Size client_when_built;
};

// How a game window is built: under which key, and whether a panel comes before the browser
// control or stands alone in its place.
struct Build {
  const char* key = "game";
  bool panel = false;
  bool browser = true;
};

// The build requests of a game window and of its browser control (in `parent`).
inline tk::native::WindowSpec game_spec(const char* key) {
  tk::native::WindowSpec top;
  top.style = tk::native::WindowStyle::kFramed;
  top.title = "game";
  top.rect = Rect{50, 50, 1050, 850};
  top.proc = recording_proc;
  top.role = tk::native::WindowRole::kWindow;
  top.key = key;
  return top;
}
inline tk::native::WindowSpec browser_spec(const char* key, Handle parent) {
  tk::native::WindowSpec control;
  control.style = tk::native::WindowStyle::kChild;
  control.parent = parent;
  control.rect = Rect{0, 0, 864, 420};
  control.proc = recording_proc;
  control.role = tk::native::WindowRole::kWebBrowser;
  control.key = std::string(key) + "/browser";
  return control;
}

class KeptGameWindow : public BrowserBackend {
 protected:
  void build(FramedBrowser& b, Build how = {}) {
    b.top = backend().create_window(game_spec(how.key)).value_or(0);
    ASSERT_NE(b.top, 0u);
    backend_contract::record().names[b.top] = "game";
    tk::native::WindowSpec control = browser_spec(how.key, b.top);
    if (how.panel) {
      control.role = tk::native::WindowRole::kShapeBox;
      control.key = std::string(how.key) + "/panel";
      b.control = backend().create_window(control).value_or(0);
      ASSERT_NE(b.control, 0u);
    }
    if (how.browser) {
      control = browser_spec(how.key, b.top);
      b.control = backend().create_window(control).value_or(0);
      ASSERT_NE(b.control, 0u);
      backend_contract::record().names[b.control] = "game browser";
    }
    b.native_top = gtk_widget_get_toplevel(tk::gtk::platform().container_of(b.control));
    if (!how.browser) return;
    b.component = backend().create_browser(b.control, b.sink).value_or(nullptr);
    ASSERT_NE(b.component, nullptr);
    b.view = web_view_of(*b.component);
    ASSERT_NE(b.view, nullptr);
    // Built: what the toolkit would now tell the program of it.
    b.heard_when_built = heard().size();
    b.rect_when_built = backend().window_rect(b.top);
    b.client_when_built = backend().client_size(b.top);
    backend().show_window(b.control, tk::native::Show::kShow);
    backend().show_window(b.top, tk::native::Show::kMaximize);
  }
  // As the toolkit closes it: the browser goes while its window is being destroyed.
  static LResult ending_proc(Handle h, std::uint32_t m, WParam w, LParam l) {
    if (m == tk::wm::kDestroy && h == closing_->control) closing_->component.reset();
    return recording_proc(h, m, w, l);
  }
  void close(FramedBrowser& b) {
    closing_ = &b;
    backend().set_window_proc(b.control, ending_proc);
    backend().destroy_window(b.top);
    closing_ = nullptr;
  }
  void TearDown() override {
    // Each test starts with nothing kept.
    kept().drop();
    BrowserBackend::TearDown();
  }
  static tk::gtk::KeptWindow& kept() { return tk::gtk::platform().engine().kept_window(); }
  // Until the closed window's page has been left and the window waits for the next one.
  static bool kept_and_ready() {
    return run_until([] { return kept().stage() == tk::gtk::KeptWindow::Stage::kReady; }, 10000);
  }
  // Loads a page and waits for the top-level document, frames or not.
  void load_all(FramedBrowser& b, const std::string& page) {
    b.component->navigate(page);
    ASSERT_TRUE(run_until([&] { return std::count(b.sink.completions.begin(), b.sink.completions.end(), page) > 0; },
                          20000))
        << page << " never finished";
  }
  // The launcher's login view beside the game windows, on its page.
  void open_login(BrowserInWindow& login) {
    ASSERT_NO_FATAL_FAILURE(open(login));
    login.component->navigate(page("<p>login</p>"));
    ASSERT_TRUE(run_until([&] { return !login.sink.completions.empty(); }, 20000));
  }
  void load(FramedBrowser& b, const std::string& page) {
    const std::size_t before = b.sink.completions.size();
    b.component->navigate(page);
    ASSERT_TRUE(run_until([&] { return b.sink.completions.size() > before; }, 20000)) << page << " never finished";
  }
  static inline FramedBrowser* closing_ = nullptr;
};

}  // namespace gtk_test
