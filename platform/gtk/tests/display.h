// What the gtk backend's display tests share: the backend brought up on the display, windows
// with the contract's recording procedure, a recording browser sink, and a browser in a window.
#pragma once

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/backend.h"
#include "platform/tests/backend_contract.h"

namespace gtk_test {

using tk::native::backend;
using namespace tk::native::names;

using backend_contract::name_of;
using backend_contract::recording_proc;

// What the test's windows heard (backend_contract::Record).
inline std::vector<std::string>& heard() { return backend_contract::record().log; }

// Lets GLib run for a while without taking anything from the message queue.
inline void run_glib_for(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
}

// Runs GLib until `done` holds; false when it still does not after `timeout_ms`.
inline bool run_until(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

// What a script in the page's own world answers, as a string ("" when it threw). Its answer comes
// after every message the page posted before it, on the same connection.
inline std::string in_page(WebKitWebView* view, const std::string& script) {
  struct Answer {
    bool done = false;
    std::string text;
  } answer;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<Answer*>(data);
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value) {
          gchar* text = jsc_value_to_string(value);
          a->text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        a->done = true;
      },
      &answer);
  run_until([&] { return answer.done; }, 10000);
  return answer.text;
}

inline bool display_ready() {
  const char* display = std::getenv("DISPLAY");
  return display && *display && backend().initialise();
}

class Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_ready()) GTEST_SKIP() << "no display";
    backend_contract::record() = backend_contract::Record{};
    drain();
  }
  void TearDown() override {
    for (Handle h : made_) {
      if (backend().is_window(h)) backend().destroy_window(h);
    }
    drain();
  }

  Handle make(const std::string& name, Handle parent = 0, Rect r = Rect{10, 10, 110, 60}) {
    const Handle h = backend_contract::make_window(backend(), name, parent, r);
    if (!parent) made_.push_back(h);
    return h;
  }

  // Removes every queued message.
  std::vector<tk::native::Message> drain() { return backend_contract::drain(backend()); }

  std::vector<Handle> made_;
};

inline std::ptrdiff_t at(const std::string& entry) {
  const std::vector<std::string>& log = heard();
  auto it = std::find(log.begin(), log.end(), entry);
  return it == log.end() ? -1 : it - log.begin();
}

struct Sink final : tk::native::BrowserSink {
  std::vector<std::string> navigations, completions;
  bool refuse_marked = false;
  bool about_to_navigate(const std::string& address) override {
    navigations.push_back(address);
    return !(refuse_marked && address.find("refuse") != std::string::npos);
  }
  void document_complete(const std::string& address) override { completions.push_back(address); }
  void engine_ended() override { ++engine_ends; }
  void top_level_load_started(const std::string& address) override { loads.push_back("started " + address); }
  void top_level_load_committed() override { loads.push_back("committed"); }
  void top_level_load_failed(const std::string& address, tk::native::LoadFailure) override {
    failures.push_back(address);
    loads.push_back("failed " + address);
  }
  std::vector<std::string> failures;
  std::vector<std::string> loads;  // what the component reported of its top-level loads, in order
  int engine_ends = 0;
};

// The component's web view.
inline WebKitWebView* web_view_of(const tk::native::BrowserComponent& component) {
  GtkWidget* box = tk::gtk::platform().container_of(component.component_window());
  WebKitWebView* found = nullptr;
  if (box) {
    gtk_container_foreach(
        GTK_CONTAINER(box),
        [](GtkWidget* child, gpointer out) {
          if (WEBKIT_IS_WEB_VIEW(child)) *static_cast<WebKitWebView**>(out) = WEBKIT_WEB_VIEW(child);
        },
        &found);
  }
  return found;
}

struct BrowserInWindow {
  Handle top = 0, browser_window = 0;
  Sink sink;
  std::unique_ptr<tk::native::BrowserComponent> component;
  WebKitWebView* view = nullptr;
};

class BrowserBackend : public Backend {
 protected:
  void open(BrowserInWindow& b) {
    b.top = make("top", 0, Rect{0, 0, 400, 300});
    b.browser_window = make("browser", b.top, Rect{0, 0, 300, 200});
    b.component = backend().create_browser(b.browser_window, b.sink).value_or(nullptr);
    ASSERT_NE(b.component, nullptr);
    b.view = web_view_of(*b.component);
    ASSERT_NE(b.view, nullptr);
    backend().show_window(b.browser_window, tk::native::Show::kShow);
    backend().show_window(b.top, tk::native::Show::kShow);
  }
};

}  // namespace gtk_test
