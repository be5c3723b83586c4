// The backend on a real display: the backend contract of every backend (window procedures,
// destruction order, the queue, thread timers, capture: platform/tests/backend_contract.h), and
// what the gtk backend adds to it: timers through GLib's main context, child geometry, cursors,
// repaints, the browser component's window nesting, text zoom and script dialogs, and the kept
// game window. Skipped without a display (tests/e2e/run.sh runs them under Xvfb).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/backend.h"
#include "platform/gtk/tests/pages.h"
#include "platform/gtk/widget_handle.h"
#include "platform/tests/backend_contract.h"

namespace {

namespace msg = tk::native::msg;
using gtkbe_test::page;
using tk::native::backend;
using tk::native::Handle;
using tk::native::LParam;
using tk::native::LResult;
using tk::native::Rect;
using tk::native::WParam;

using backend_contract::name_of;
using backend_contract::recording_proc;
std::vector<std::string>& g_log = backend_contract::record().log;

// Lets GLib run for a while without taking anything from the message queue.
void run_glib_for(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
}

bool display_ready() {
  const char* display = std::getenv("DISPLAY");
  return display && *display && backend().initialise();
}

const backend_contract::Target kGtk{"Gtk", backend, display_ready, [](std::uint32_t ms) { run_glib_for(int(ms)); }};
using backend_contract::BackendContract;
INSTANTIATE_TEST_SUITE_P(OnADisplay, BackendContract, ::testing::Values(&kGtk), backend_contract::target_name);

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
  std::vector<tk::native::Message> drain() {
    std::vector<tk::native::Message> out;
    tk::native::Message m;
    while (backend().peek_message(m)) out.push_back(m);
    return out;
  }

  std::vector<Handle> made_;
};

std::ptrdiff_t at(const std::string& entry) {
  auto it = std::find(g_log.begin(), g_log.end(), entry);
  return it == g_log.end() ? -1 : it - g_log.begin();
}

TEST_F(Backend, MovingAChildReportsItsNewSizeAtOnce) {
  const Handle top = make("top", 0, Rect{0, 0, 400, 300});
  const Handle child = make("child", top, Rect{4, -1, 104, 49});
  g_log.clear();
  backend().move_window(child, Rect{4, -1, 204, 99});
  EXPECT_EQ(g_log, (std::vector<std::string>{"size child 200x100"}));
  EXPECT_EQ(backend().window_rect(child), (Rect{4, -1, 204, 99}));
  EXPECT_EQ(backend().client_size(child), (tk::native::Size{200, 100}));
  g_log.clear();
  backend().move_window(child, Rect{10, 20, 210, 120});
  EXPECT_EQ(g_log, (std::vector<std::string>{"move child"}));
}

std::uintptr_t g_tick_id = 0;
void count_tick(Handle, std::uint32_t, std::uintptr_t, std::uint32_t) {}

TEST_F(Backend, ATimersTickWakesALoopWaitingForMessagesThroughGLibsMainContext) {
  const Handle top = make("top");
  // Should the tick never come, a message after two seconds ends the wait.
  struct Rescue {
    Handle window;
    bool fired = false;
  } rescue{top};
  const guint rescue_source = g_timeout_add(
      2000,
      [](gpointer data) {
        auto* r = static_cast<Rescue*>(data);
        r->fired = true;
        backend().post_message(r->window, msg::kUser, 9, 0);
        return G_SOURCE_REMOVE;
      },
      &rescue);
  g_tick_id = backend().set_timer(30, count_tick);
  ASSERT_NE(g_tick_id, 0u);
  const auto start = std::chrono::steady_clock::now();
  backend().wait_message();
  const auto waited = std::chrono::steady_clock::now() - start;
  tk::native::Message m{};
  ASSERT_TRUE(backend().peek_message(m));
  EXPECT_EQ(m.id, msg::kTimer);
  EXPECT_EQ(m.wparam, g_tick_id);
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  EXPECT_TRUE(backend().kill_timer(g_tick_id));
  if (!rescue.fired) g_source_remove(rescue_source);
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
  void top_level_load_failed(const std::string& address) override { failures.push_back(address); }
  std::vector<std::string> failures;
  int engine_ends = 0;
};

Handle document_of(Handle browser_window) {
  const Handle component = backend().first_child(browser_window);
  const Handle view = component ? backend().first_child(component) : 0;
  return view ? backend().first_child(view) : 0;
}

tk::native::WindowProc g_document_previous = nullptr;
LResult document_spy(Handle h, std::uint32_t m, WParam w, LParam l) {
  if (m == msg::kDestroy) g_log.push_back("document destroy");
  if (m == msg::kNcDestroy) g_log.push_back("document ncdestroy");
  return backend().call_window_proc(g_document_previous, h, m, w, l);
}

bool run_until(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

TEST_F(Backend, EachCommittedTopLevelDocumentReplacesTheDocumentWindows) {
  const Handle top = make("top", 0, Rect{0, 0, 400, 300});
  const Handle browser_window = make("browser", top, Rect{0, 0, 300, 200});
  Sink sink;
  auto component = backend().create_browser(browser_window, sink);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(backend().first_child(browser_window), component->component_window());
  EXPECT_EQ(document_of(browser_window), 0u) << "no document window before a document is shown";
  backend().show_window(browser_window, tk::native::Show::kShow);
  backend().show_window(top, tk::native::Show::kShow);

  component->navigate(page("<p>first</p>"));
  ASSERT_TRUE(run_until([&] { return !sink.completions.empty(); }, 20000)) << "the first page never finished";
  EXPECT_EQ(sink.navigations.front(), page("<p>first</p>"));
  EXPECT_EQ(component->location_url(), page("<p>first</p>"));
  const Handle first = document_of(browser_window);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(backend().client_size(first), (tk::native::Size{300, 200}));

  // A refused navigation leaves the document as it is.
  sink.refuse_marked = true;
  component->navigate(page("<p>refuse</p>"));
  run_until([&] { return sink.navigations.size() >= 2; }, 10000);
  run_glib_for(500);
  EXPECT_EQ(document_of(browser_window), first);
  EXPECT_EQ(component->location_url(), page("<p>first</p>"));

  g_log.clear();
  g_document_previous = backend().set_window_proc(first, document_spy);
  component->navigate(page("<p>second</p>"));
  ASSERT_TRUE(run_until([&] { return sink.completions.size() >= 2; }, 20000)) << "the second page never finished";
  EXPECT_FALSE(backend().is_window(first));
  EXPECT_EQ(g_log, (std::vector<std::string>{"document destroy", "document ncdestroy"}))
      << "the replaced procedure did not see the old document window go";
  const Handle second = document_of(browser_window);
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);

  // A frame reports its own completion, before the document holding it; the top level once.
  sink.completions.clear();
  const std::string inner = page("<p>inner</p>");
  const std::string outer = page("<iframe src='" + inner + "'></iframe>");
  component->navigate(outer);
  ASSERT_TRUE(run_until([&] { return std::count(sink.completions.begin(), sink.completions.end(), outer) > 0; }, 20000));
  run_glib_for(300);
  EXPECT_EQ(sink.completions, (std::vector<std::string>{inner, outer}));
  EXPECT_NE(std::find(sink.navigations.begin(), sink.navigations.end(), inner), sink.navigations.end())
      << "the frame's navigation was not offered";

  const Handle component_window = component->component_window();
  component.reset();
  EXPECT_FALSE(backend().is_window(component_window));
  EXPECT_FALSE(backend().is_window(second));
  EXPECT_TRUE(backend().is_window(browser_window));
}

// A loopback port that was free a moment ago: a connection to it is refused at once.
int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

TEST_F(Backend, ARefusedTopLevelLoadIsReportedOnceAndItsErrorPageIsNoCompletedDocument) {
  const Handle top = make("top", 0, Rect{0, 0, 400, 300});
  const Handle browser_window = make("browser", top, Rect{0, 0, 300, 200});
  Sink sink;
  auto component = backend().create_browser(browser_window, sink);
  ASSERT_NE(component, nullptr);
  backend().show_window(browser_window, tk::native::Show::kShow);
  backend().show_window(top, tk::native::Show::kShow);
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  component->navigate(refused);
  ASSERT_TRUE(run_until([&] { return !sink.failures.empty(); }, 20000)) << "no failure was reported";
  run_glib_for(1500);  // the engine's error page loads meanwhile
  EXPECT_EQ(sink.failures, std::vector<std::string>{refused});
  EXPECT_TRUE(sink.completions.empty()) << "the error page was reported as a document: " << sink.completions.front();
  EXPECT_EQ(sink.engine_ends, 0);

  // A document after it is reported as ever; a stopped load is no failure.
  component->navigate(page("<p>after</p>"));
  ASSERT_TRUE(run_until([&] { return !sink.completions.empty(); }, 20000));
  EXPECT_EQ(sink.completions, std::vector<std::string>{page("<p>after</p>")});
  component->navigate(refused + "stopped");
  component.reset();
  run_glib_for(500);
  EXPECT_EQ(sink.failures.size(), 1u);
}

// The hand is the display's "pointer" cursor (GDK keeps one cursor object per name and display)
// or a hand of the core cursor font; the arrow is no cursor of the window's own, the default.
bool shows_hand(GdkWindow* window) {
  GdkCursor* got = gdk_window_get_cursor(window);
  if (!got) return false;
  GdkCursor* hand = gdk_cursor_new_from_name(gdk_window_get_display(window), "pointer");
  const bool same = hand && hand == got;
  if (hand) g_object_unref(hand);
  return same || gdk_cursor_get_cursor_type(got) == GDK_HAND1 || gdk_cursor_get_cursor_type(got) == GDK_HAND2;
}

TEST_F(Backend, AChildWindowShowsTheCursorLastSetOnItRealisedOrNot) {
  const Handle top = make("top", 0, Rect{0, 0, 400, 300});
  // As the toolkit does it: the cursor is set right after creation, while nothing is realised.
  const Handle early = make("early", top, Rect{0, 0, 100, 50});
  const Handle later = make("later", top, Rect{100, 0, 200, 50});
  GtkWidget* early_box = gtkbe::platform().container_of(early);
  GtkWidget* later_box = gtkbe::platform().container_of(later);
  ASSERT_TRUE(early_box && later_box);
  backend().set_cursor(early, tk::native::Cursor::kHand);
  ASSERT_FALSE(gtk_widget_get_realized(early_box)) << "the case of a cursor set before realisation is not met";
  for (Handle h : {early, later, top}) backend().show_window(h, tk::native::Show::kShow);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(early_box) && gtk_widget_get_mapped(later_box); }, 10000));
  GdkWindow* early_window = gtk_widget_get_window(early_box);
  GdkWindow* later_window = gtk_widget_get_window(later_box);
  ASSERT_NE(early_window, later_window) << "each child needs a native window of its own for its cursor";
  EXPECT_TRUE(shows_hand(early_window));
  EXPECT_EQ(gdk_window_get_cursor(later_window), nullptr) << "a child never set keeps the default";

  // Realised now: each change shows at once, on that window only.
  using tk::native::Cursor;
  const struct {
    Handle window;
    Cursor cursor;
    bool early_hand, later_hand;
  } steps[] = {
      {later, Cursor::kHand, true, true},
      {early, Cursor::kArrow, false, true},
      {later, Cursor::kArrow, false, false},
      {early, Cursor::kHand, true, false},
  };
  for (const auto& step : steps) {
    backend().set_cursor(step.window, step.cursor);
    const std::string what = name_of(step.window) + (step.cursor == Cursor::kHand ? " hand" : " arrow");
    EXPECT_EQ(shows_hand(early_window), step.early_hand) << what;
    EXPECT_EQ(shows_hand(later_window), step.later_hand) << what;
    if (!step.early_hand) {
      EXPECT_EQ(gdk_window_get_cursor(early_window), nullptr) << what;
    }
    if (!step.later_hand) {
      EXPECT_EQ(gdk_window_get_cursor(later_window), nullptr) << what;
    }
  }
}

// A window that paints its canvas in one colour, counting its paints.
std::uint32_t g_fill_colour = 0;
int g_canvas_paints = 0;

LResult filling_proc(Handle h, std::uint32_t m, WParam w, LParam l) {
  if (m == msg::kPaint) {
    tk::native::Canvas c = backend().begin_paint(h);
    if (c.pixels) {
      ++g_canvas_paints;
      for (int y = c.dirty.top; y < c.dirty.bottom; ++y) {
        for (int x = c.dirty.left; x < c.dirty.right; ++x) c.pixels[y * c.stride + x] = g_fill_colour;
      }
    }
    backend().end_paint(h, c);
    return 0;
  }
  return backend().default_window_proc(h, m, w, l);
}

// The colour the X server shows at a point of a window's client area.
std::uint32_t shown_at(GtkWidget* box, int x, int y) {
  GdkWindow* gw = gtk_widget_get_window(box);
  gtkbe::GRef<GdkPixbuf> pixel(gdk_pixbuf_get_from_window(gw, x, y, 1, 1));
  if (!pixel) return 0xFFFFFFFFu;
  const guchar* p = gdk_pixbuf_read_pixels(pixel.get());
  return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

TEST_F(Backend, RepaintsShowWhatWasPaintedUntilTheWindowIsInvalidatedOrResized) {
  const Handle top = make("top", 0, Rect{0, 0, 300, 200});
  backend().set_window_proc(top, filling_proc);
  g_fill_colour = 0x123456;
  g_canvas_paints = 0;
  backend().show_window(top, tk::native::Show::kShow);
  GtkWidget* box = gtkbe::platform().container_of(top);
  ASSERT_TRUE(run_until([&] { return g_canvas_paints >= 1 && shown_at(box, 150, 100) == 0x123456; }, 10000))
      << "never painted";
  run_glib_for(200);
  const int first = g_canvas_paints;

  // A colour the window would paint now, but nothing told that its picture changed.
  g_fill_colour = 0xABCDEF;
  gtk_widget_queue_draw_area(box, 10, 10, 50, 50);
  gtk_widget_queue_draw(box);
  run_glib_for(300);
  EXPECT_EQ(g_canvas_paints, first) << "a repaint of an unchanged window painted a canvas again";
  EXPECT_EQ(shown_at(box, 20, 20), 0x123456u);
  EXPECT_EQ(shown_at(box, 290, 190), 0x123456u);

  backend().invalidate(top);
  ASSERT_TRUE(run_until([&] { return shown_at(box, 20, 20) == 0xABCDEF; }, 5000)) << "an invalidation did not show";
  EXPECT_EQ(g_canvas_paints, first + 1);
  EXPECT_EQ(shown_at(box, 290, 190), 0xABCDEFu) << "all of the window is painted again, not only a part";

  g_fill_colour = 0x00FF00;
  backend().move_window(top, Rect{0, 0, 400, 250});
  ASSERT_TRUE(run_until([&] { return shown_at(box, 390, 240) == 0x00FF00; }, 5000)) << "a new size did not show";
  EXPECT_EQ(shown_at(box, 20, 20), 0x00FF00u);
}

WebKitWebView* web_view_of(const tk::native::BrowserComponent& component) {
  GtkWidget* box = gtkbe::platform().container_of(component.component_window());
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
    b.component = backend().create_browser(b.browser_window, b.sink);
    ASSERT_NE(b.component, nullptr);
    b.view = web_view_of(*b.component);
    ASSERT_NE(b.view, nullptr);
    backend().show_window(b.browser_window, tk::native::Show::kShow);
    backend().show_window(b.top, tk::native::Show::kShow);
  }
};

TEST_F(BrowserBackend, TextZoomScalesOnlyTheTextAndGrowsWithTheLevel) {
  BrowserInWindow b;
  ASSERT_NO_FATAL_FAILURE(open(b));
  double previous = 0;
  for (int level : {0, 1, 2, 3, 4}) {
    b.component->set_text_zoom(level);
    const double zoom = webkit_web_view_get_zoom_level(b.view);
    EXPECT_TRUE(webkit_settings_get_zoom_text_only(webkit_web_view_get_settings(b.view))) << "level " << level;
    EXPECT_GT(zoom, previous) << "level " << level;
    if (level == 2) {
      EXPECT_DOUBLE_EQ(zoom, 1.0) << "level 2 is the normal size";
    }
    previous = zoom;
  }
  // Going back down gives the same sizes again, not a zoom relative to the last one.
  b.component->set_text_zoom(0);
  const double smallest = webkit_web_view_get_zoom_level(b.view);
  b.component->set_text_zoom(2);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(b.view), 1.0);
  EXPECT_LT(smallest, 1.0);
}

TEST_F(BrowserBackend, NavigateAsksWithinTheCallInTheEnginesSpellingAndTheEngineDoesNotAskAgain) {
  BrowserInWindow b;
  ASSERT_NO_FATAL_FAILURE(open(b));
  // Refused: asked at once, and nothing is loaded.
  b.sink.refuse_marked = true;
  b.component->navigate(page("<p>refuse</p>"));
  EXPECT_EQ(b.sink.navigations, (std::vector<std::string>{page("<p>refuse</p>")}));
  run_glib_for(500);
  EXPECT_TRUE(b.sink.completions.empty());
  EXPECT_EQ(b.component->location_url(), "");

  // Let through: asked once, with the address as the engine will report it, then loaded.
  b.sink.navigations.clear();
  const std::string go = page("<p>go</p>");
  b.component->navigate("HTTP" + go.substr(std::strlen("http")));
  EXPECT_EQ(b.sink.navigations, (std::vector<std::string>{page("<p>go</p>")}));
  ASSERT_TRUE(run_until([&] { return !b.sink.completions.empty(); }, 20000)) << "the page never finished";
  EXPECT_EQ(b.sink.navigations.size(), 1u) << "the engine's own decision on it was raised again";
  EXPECT_EQ(b.sink.completions, (std::vector<std::string>{page("<p>go</p>")}));
}

TEST_F(BrowserBackend, DocumentsOfOtherSchemesThanTheWebsAreRefusedUnheard) {
  BrowserInWindow b;
  ASSERT_NO_FATAL_FAILURE(open(b));
  // Refused before it is asked about, and nothing loads.
  b.component->navigate("file:///etc/hostname");
  run_glib_for(500);
  EXPECT_TRUE(b.sink.navigations.empty());
  EXPECT_EQ(b.component->location_url(), "");

  // Frames of every kind: the web's, the blank page and inline documents are asked about and
  // load; the others are never heard of.
  const std::string inner = page("<p>inner</p>");
  const std::string outer = page("<iframe src='" + inner + "'></iframe><iframe src='about:blank'></iframe>"
                                 "<iframe srcdoc='<b>inline</b>'></iframe><iframe src='data:text/html,x'></iframe>"
                                 "<iframe src='file:///etc/hostname'></iframe><iframe src='lumdera-e2e:x'></iframe>"
                                 "<iframe src='blob:http://127.0.0.1/x'></iframe>");
  b.component->navigate(outer);
  ASSERT_TRUE(run_until([&] { return std::count(b.sink.completions.begin(), b.sink.completions.end(), outer) > 0; },
                        20000));
  run_glib_for(500);
  std::vector<std::string> asked = b.sink.navigations, expected = {"about:blank", "about:srcdoc", inner, outer};
  std::sort(asked.begin(), asked.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(b.sink.engine_ends, 0);
}

TEST_F(BrowserBackend, APageIsRefusedThePlayersLocation) {
  BrowserInWindow b;
  ASSERT_NO_FATAL_FAILURE(open(b));
  // Even where the page may take the screen and the pointer.
  b.component->set_full_screen(true);
  b.component->navigate(page(
      "<title>asking</title><script>navigator.geolocation.getCurrentPosition("
      "function () { document.title = 'granted'; },"
      "function (e) { document.title = e.code == e.PERMISSION_DENIED ? 'denied' : 'failed'; });"
      "</script><p>asking</p>"));
  const auto answered = [&] {
    const gchar* title = webkit_web_view_get_title(b.view);
    return title && *title && std::string(title) != "asking";
  };
  EXPECT_TRUE(run_until(answered, 20000)) << "the page got no answer";
  EXPECT_STREQ(webkit_web_view_get_title(b.view), "denied");
}

// Connected after the backend's handler: reached only when that one let the dialog through.
struct DialogWitness {
  std::vector<WebKitScriptDialogType> reached;
  static gboolean on_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto* w = static_cast<DialogWitness*>(self);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    w->reached.push_back(type);
    // Answered here so that the engine's own dialog never waits for a person.
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return TRUE;
  }
};

TEST_F(BrowserBackend, SilentKeepsScriptDialogsFromShowingAndNotSilentLetsThemThrough) {
  // The title shows the page got past both dialogs, and what the confirmation answered.
  const std::string page = gtkbe_test::page(
      "<title>start</title><script>alert('a'); document.title = confirm('c') ? 'yes' : 'no';"
      "</script><p>page</p>");
  const struct {
    bool silent;
    std::vector<WebKitScriptDialogType> reached;
    const char* title;
  } cases[] = {
      {true, {}, "no"},
      {false, {WEBKIT_SCRIPT_DIALOG_ALERT, WEBKIT_SCRIPT_DIALOG_CONFIRM}, "yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.silent ? "silent" : "not silent");
    BrowserInWindow b;
    ASSERT_NO_FATAL_FAILURE(open(b));
    b.component->set_silent(c.silent);
    DialogWitness witness;
    const gulong id = g_signal_connect(b.view, "script-dialog", G_CALLBACK(DialogWitness::on_dialog), &witness);
    b.component->navigate(page);
    ASSERT_TRUE(run_until([&] { return !b.sink.completions.empty(); }, 20000)) << "the page never finished";
    // The title may come after the load has finished.
    const auto answered = [&] {
      const gchar* title = webkit_web_view_get_title(b.view);
      return title && (std::string(title) == "yes" || std::string(title) == "no");
    };
    EXPECT_TRUE(run_until(answered, 10000)) << "the page did not get past its dialogs";
    EXPECT_STREQ(webkit_web_view_get_title(b.view), c.title);
    EXPECT_EQ(witness.reached, c.reached);
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) EXPECT_FALSE(GTK_IS_DIALOG(l->data)) << "a dialog window is open";
    g_list_free(toplevels);
    g_signal_handler_disconnect(b.view, id);
    backend().destroy_window(b.top);
  }
}

}  // namespace

namespace {

// A game window as the toolkit builds it: a framed top level, its browser control, the browser.
struct FramedBrowser {
  Handle top = 0, control = 0;
  Sink sink;
  std::unique_ptr<tk::native::BrowserComponent> component;
  WebKitWebView* view = nullptr;
  GtkWidget* native_top = nullptr;
};

// How a game window is built: under which key, and whether a panel comes before the browser
// control or stands alone in its place.
struct Build {
  const char* key = "game";
  bool panel = false;
  bool browser = true;
};

class KeptGameWindow : public BrowserBackend {
 protected:
  void build(FramedBrowser& b, Build how = {}) {
    tk::native::WindowSpec top;
    top.style = tk::native::WindowStyle::kFramed;
    top.title = "game";
    top.rect = Rect{50, 50, 1050, 850};
    top.proc = recording_proc;
    top.role = tk::native::WindowRole::kWindow;
    top.key = how.key;
    b.top = backend().create_window(top);
    ASSERT_NE(b.top, 0u);
    backend_contract::record().names[b.top] = "game";
    tk::native::WindowSpec control;
    control.style = tk::native::WindowStyle::kChild;
    control.parent = b.top;
    control.rect = Rect{0, 0, 864, 420};
    control.proc = recording_proc;
    if (how.panel) {
      control.role = tk::native::WindowRole::kShapeBox;
      control.key = std::string(how.key) + "/panel";
      b.control = backend().create_window(control);
      ASSERT_NE(b.control, 0u);
    }
    if (how.browser) {
      control.role = tk::native::WindowRole::kWebBrowser;
      control.key = std::string(how.key) + "/browser";
      b.control = backend().create_window(control);
      ASSERT_NE(b.control, 0u);
    }
    b.native_top = gtk_widget_get_toplevel(gtkbe::platform().container_of(b.control));
    if (!how.browser) return;
    b.component = backend().create_browser(b.control, b.sink);
    ASSERT_NE(b.component, nullptr);
    b.view = web_view_of(*b.component);
    ASSERT_NE(b.view, nullptr);
    backend().show_window(b.control, tk::native::Show::kShow);
    backend().show_window(b.top, tk::native::Show::kMaximize);
  }
  // As the toolkit closes it: the browser goes while its window is being destroyed.
  static LResult ending_proc(Handle h, std::uint32_t m, WParam w, LParam l) {
    if (m == msg::kDestroy && h == closing_->control) closing_->component.reset();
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
  static gtkbe::KeptWindow& kept() { return gtkbe::platform().kept_window(); }
  // Until the closed window's page has been left and the window waits for the next one.
  static bool kept_and_ready() {
    return run_until([] { return kept().stage() == gtkbe::KeptWindow::Stage::kReady; }, 10000);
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
  g_log.clear();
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
    return GetParam() == FrameSite::kAnother ? gtkbe_test::page_of_another_site(html) : page(html);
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
    EXPECT_TRUE(run_until([&] { return gtkbe_test::requested(goodbye); }, 10000))
        << "the closed game page's unload handler did not reach its server";
    ASSERT_TRUE(kept_and_ready());
    ASSERT_TRUE(view_alive);
  } else {
    // The frame's storage kept apart under the game's site cannot be emptied: the view goes.
    EXPECT_EQ(kept().stage(), gtkbe::KeptWindow::Stage::kNone);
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
  EXPECT_EQ(kept().stage(), gtkbe::KeptWindow::Stage::kNone);

  // The next game window is built anew and works.
  FramedBrowser second;
  ASSERT_NO_FATAL_FAILURE(build(second));
  ASSERT_NO_FATAL_FAILURE(load(second, page("<p>played again</p>")));
  EXPECT_EQ(webkit_back_forward_list_get_length(webkit_web_view_get_back_forward_list(second.view)), 1u);
  close(second);
  run_glib_for(100);
}

}  // namespace
