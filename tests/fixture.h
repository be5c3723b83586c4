// Runs the whole program on the in-memory platform, with the test acting as the user between
// turns of the message loop.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/program.h"
#include "game/game.h"
#include "launcher/launcher.h"
#include "platform/sim/sim.h"
#include "toolkit/toolkit.h"
#include "toolkit/testing.h"

namespace test {

using tk::sim::Point;
using tk::sim::Rect;

class Client : public ::testing::Test {
 protected:
  tk::sim::SimBackend& sim = tk::sim::platform();

  void SetUp() override {
    sim.reset();
    tk::testing::restore_descriptions();
    sim.on_stall([] { ADD_FAILURE() << "the message loop waits with nothing more scripted"; });
  }
  void TearDown() override { tk::testing::restore_descriptions(); }

  // The next step, run when the message loop has nothing to do.
  template <typename F>
  void then(F f) {
    sim.then(std::function<void()>(f));
  }
  int run() { return app::program_main(); }
  // A last step that closes the launcher with its close button, and the run.
  int run_and_close() {
    then([this] { click_control(launcher::kCloseButton); });
    return run();
  }

  tk::Handle launcher() { return tk::window_handle(launcher::kWindow); }
  tk::Handle game_window() { return tk::window_handle(game::kWindow); }
  // A point in a window's or control's client area, on the screen.
  Point on(tk::Handle window, int x, int y) {
    const Point o = sim.client_origin_on_screen(window);
    return Point{o.x + x, o.y + y};
  }
  Point on_launcher(int x, int y) { return on(launcher(), x, y); }
  tk::Handle control(tk::ControlRef c);
  Point centre_of(tk::ControlRef c) {
    const tk::Handle h = control(c);
    const tk::sim::Size s = sim.client_size(h);
    return on(h, s.width / 2, s.height / 2);
  }
  void click_control(tk::ControlRef c) { sim.click(centre_of(c)); }

  tk::sim::Browser* login_browser() { return sim.browser(tk::browser_window(launcher::kLoginBrowser)); }
  tk::sim::Browser* game_browser() { return sim.browser(tk::browser_window(game::kGameBrowser)); }
  std::string read_address(tk::ControlRef c) { return tk::read_address(c).c_str(); }
};

// The window handle of any control, found through the toolkit's children of the window.
inline tk::Handle Client::control(tk::ControlRef c) {
  if (c.name == std::string(launcher::kLoginBrowser.name) || c.name == std::string(game::kGameBrowser.name)) {
    return tk::browser_window(c);
  }
  // Picture buttons and the panel: find the child whose title is the control's name.
  const tk::Handle top = tk::window_handle(c.window);
  std::vector<tk::Handle> todo = sim.children(top);
  while (!todo.empty()) {
    const tk::Handle h = todo.back();
    todo.pop_back();
    if (sim.title(h) == c.name) return h;
    for (tk::Handle k : sim.children(h)) todo.push_back(k);
  }
  return 0;
}

}  // namespace test
