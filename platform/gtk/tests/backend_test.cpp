// The backend on a real display: the backend contract of every backend (window procedures,
// destruction order, the queue, thread timers, capture: platform/tests/backend_contract.h), and
// what the gtk backend adds to it: timers through GLib's main context, child geometry, cursors,
// repaints, the browser component's window nesting, text zoom and script dialogs (the kept game
// window's tests are in kept_window_test.cpp). Skipped without a display (tests/e2e/run.sh runs
// them under Xvfb).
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
#include "platform/gtk/tests/display.h"
#include "platform/gtk/tests/pages.h"
#include "platform/gtk/widget_handle.h"
#include "platform/tests/backend_contract.h"

namespace gtk_test {
namespace {

const backend_contract::Target kGtk{"Gtk", backend, display_ready, [](std::uint32_t ms) { run_glib_for(int(ms)); }};
using backend_contract::BackendContract;
INSTANTIATE_TEST_SUITE_P(OnADisplay, BackendContract, ::testing::Values(&kGtk), backend_contract::target_name);

TEST_F(Backend, MovingAChildReportsItsNewSizeAtOnce) {
  const Handle top = make("top", 0, Rect{0, 0, 400, 300});
  const Handle child = make("child", top, Rect{4, -1, 104, 49});
  heard().clear();
  backend().move_window(child, Rect{4, -1, 204, 99});
  EXPECT_EQ(heard(), (std::vector<std::string>{"size child 200x100"}));
  EXPECT_EQ(backend().window_rect(child), (Rect{4, -1, 204, 99}));
  EXPECT_EQ(backend().client_size(child), (tk::native::Size{200, 100}));
  heard().clear();
  backend().move_window(child, Rect{10, 20, 210, 120});
  EXPECT_EQ(heard(), (std::vector<std::string>{"move child"}));
}

// What cannot be built says why: the window it was to go in is gone.
TEST_F(Backend, AChildOrAComponentWhoseWindowIsGoneSaysWhichWindowIsMissing) {
  const Handle top = make("top", 0, Rect{0, 0, 400, 300});
  const Handle gone = make("gone", top, Rect{0, 0, 300, 200});
  backend().destroy_window(gone);
  tk::native::WindowSpec orphan;
  orphan.style = tk::native::WindowStyle::kChild;
  orphan.parent = gone;
  orphan.rect = Rect{0, 0, 10, 10};
  orphan.proc = recording_proc;
  orphan.key = "top/orphan";
  const auto window = backend().create_window(orphan);
  ASSERT_FALSE(window);
  EXPECT_EQ(window.failure().text(), "gtk: no parent window " + std::to_string(gone));
  Sink sink;
  const auto component = backend().create_browser(gone, sink);
  ASSERT_FALSE(component);
  EXPECT_EQ(component.failure().text(), "gtk: no browser window " + std::to_string(gone));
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
        backend().post_message(r->window, tk::wm::kUser, 9, 0);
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
  EXPECT_EQ(m.id, tk::wm::kTimer);
  EXPECT_EQ(m.wparam, g_tick_id);
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  EXPECT_TRUE(backend().kill_timer(g_tick_id));
  if (!rescue.fired) g_source_remove(rescue_source);
}

Handle document_of(Handle browser_window) {
  const Handle component = backend().first_child(browser_window);
  const Handle view = component ? backend().first_child(component) : 0;
  return view ? backend().first_child(view) : 0;
}

tk::native::WindowProc g_document_previous = nullptr;
LResult document_spy(Handle h, std::uint32_t m, WParam w, LParam l) {
  if (m == tk::wm::kDestroy) heard().push_back("document destroy");
  if (m == tk::wm::kNcDestroy) heard().push_back("document ncdestroy");
  return backend().call_window_proc(g_document_previous, h, m, w, l);
}

TEST_F(Backend, EachCommittedTopLevelDocumentReplacesTheDocumentWindows) {
  const Handle top = make("top", 0, Rect{0, 0, 400, 300});
  const Handle browser_window = make("browser", top, Rect{0, 0, 300, 200});
  Sink sink;
  auto component = backend().create_browser(browser_window, sink).value_or(nullptr);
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

  heard().clear();
  g_document_previous = backend().set_window_proc(first, document_spy);
  component->navigate(page("<p>second</p>"));
  ASSERT_TRUE(run_until([&] { return sink.completions.size() >= 2; }, 20000)) << "the second page never finished";
  EXPECT_FALSE(backend().is_window(first));
  EXPECT_EQ(heard(), (std::vector<std::string>{"document destroy", "document ncdestroy"}))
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

TEST_F(Backend, ARefusedTopLevelLoadIsReportedOnceAndItsErrorPageIsNoCompletedDocument) {
  const Handle top = make("top", 0, Rect{0, 0, 400, 300});
  const Handle browser_window = make("browser", top, Rect{0, 0, 300, 200});
  Sink sink;
  auto component = backend().create_browser(browser_window, sink).value_or(nullptr);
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
  GtkWidget* early_box = tk::gtk::platform().container_of(early);
  GtkWidget* later_box = tk::gtk::platform().container_of(later);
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
  if (m == tk::wm::kPaint) {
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
  tk::gtk::GRef<GdkPixbuf> pixel(gdk_pixbuf_get_from_window(gw, x, y, 1, 1));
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
  GtkWidget* box = tk::gtk::platform().container_of(top);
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

// The views are painted on the CPU (the first frame would wait for GL shaders otherwise), the
// first view and a later one sharing its engine alike; a game's WebGL must still draw there.
TEST_F(BrowserBackend, ViewsArePaintedOnTheCpuAndAPagesWebGlStillShows) {
  // Red where WebGL draws, blue where the page gets no WebGL context.
  const std::string webgl = page(
      "<style>body { margin: 0; background: #0000ff; }</style><canvas width=300 height=200></canvas><script>"
      "var gl = document.querySelector('canvas').getContext('webgl', {preserveDrawingBuffer: true});"
      "if (gl) { document.body.style.background = '#000'; gl.clearColor(1, 0, 0, 1);"
      " gl.clear(gl.COLOR_BUFFER_BIT); }</script>");
  BrowserInWindow first, later;
  for (BrowserInWindow* b : {&first, &later}) {
    SCOPED_TRACE(b == &first ? "the first view" : "a later view");
    ASSERT_NO_FATAL_FAILURE(open(*b));
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(b->view)),
              WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    b->component->navigate(webgl);
    GtkWidget* box = tk::gtk::platform().container_of(b->top);
    std::uint32_t shown = 0;
    EXPECT_TRUE(run_until([&] { return (shown = shown_at(box, 150, 100)) == 0xFF0000; }, 20000))
        << std::hex << "the page shows 0x" << shown << (shown == 0x0000FF ? " (no WebGL context)" : "");
  }
}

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

TEST_F(BrowserBackend, NavigateIsAskedAboutOnceWhenTheEngineAsksInItsSpelling) {
  BrowserInWindow b;
  ASSERT_NO_FATAL_FAILURE(open(b));
  // Refused: asked once, and nothing is loaded.
  b.sink.refuse_marked = true;
  b.component->navigate(page("<p>refuse</p>"));
  ASSERT_TRUE(run_until([&] { return !b.sink.navigations.empty(); }, 10000)) << "the navigation was not asked about";
  run_glib_for(500);
  EXPECT_EQ(b.sink.navigations, (std::vector<std::string>{page("<p>refuse</p>")}));
  EXPECT_TRUE(b.sink.completions.empty());
  EXPECT_TRUE(b.sink.loads.empty()) << b.sink.loads.front();
  EXPECT_EQ(b.component->location_url(), "");

  // Let through: asked once, with the address as the engine spells it, then loaded.
  b.sink.navigations.clear();
  const std::string go = page("<p>go</p>");
  b.component->navigate("HTTP" + go.substr(std::strlen("http")));
  ASSERT_TRUE(run_until([&] { return !b.sink.completions.empty(); }, 20000)) << "the page never finished";
  EXPECT_EQ(b.sink.navigations, (std::vector<std::string>{go}));
  EXPECT_EQ(b.sink.completions, (std::vector<std::string>{go}));
  EXPECT_EQ(b.sink.loads, (std::vector<std::string>{"started " + go, "committed"}));
}

// The toolkit bounds the wait for an answer and stops the load: the stop is no failure of the
// component's, and the load's end is no document.
TEST_F(BrowserBackend, AStoppedLoadThatGotNoAnswerIsReportedNeitherFailedNorComplete) {
  BrowserInWindow b;
  ASSERT_NO_FATAL_FAILURE(open(b));
  const std::string silent = page_server().base + kSilentPath + "page";
  b.component->navigate(silent);
  ASSERT_TRUE(run_until([&] { return requested(std::string(kSilentPath) + "page"); }, 10000)) << "never requested";
  run_glib_for(300);
  EXPECT_EQ(b.sink.loads, std::vector<std::string>{"started " + silent});
  b.component->stop();
  run_glib_for(1500);
  EXPECT_EQ(b.sink.loads, std::vector<std::string>{"started " + silent});
  EXPECT_TRUE(b.sink.completions.empty()) << b.sink.completions.front();

  // The next load is on its own again, and so is one the page starts.
  const std::string other = page_server().base + kSilentPath + "other";
  const std::string next = page("<p>next</p><script>setTimeout(function () { location.href = '" + other + "'; }, 100);</script>");
  b.component->navigate(next);
  ASSERT_TRUE(run_until([&] { return requested(std::string(kSilentPath) + "other"); }, 20000)) << "no page after the stop";
  run_glib_for(300);
  EXPECT_EQ(b.sink.completions, std::vector<std::string>{next});
  EXPECT_EQ(b.sink.loads,
            (std::vector<std::string>{"started " + silent, "started " + next, "committed", "started " + other}));
  EXPECT_TRUE(b.sink.failures.empty());
  b.component->stop();
  run_glib_for(500);
  EXPECT_EQ(b.sink.completions, std::vector<std::string>{next});
  EXPECT_TRUE(b.sink.failures.empty());
}

// The toolkit loads a page again from its address when its engine ends, also when the engine
// ended before the page's load was reported finished; the engine forgets the address by then.
TEST_F(BrowserBackend, AViewWhoseEngineEndedStillGivesItsPagesAddressUntilTheNextLoad) {
  BrowserInWindow b;
  ASSERT_NO_FATAL_FAILURE(open(b));
  const std::string shown = page("<p>shown</p>");
  b.component->navigate(shown);
  ASSERT_TRUE(run_until([&] { return !b.sink.completions.empty(); }, 20000)) << "the page never finished";
  bool ended = false;
  const gulong watch = g_signal_connect(b.view, "web-process-terminated",
                                        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer e) {
                                          *static_cast<bool*>(e) = true;
                                        }),
                                        &ended);
  webkit_web_view_terminate_web_process(b.view);
  ASSERT_TRUE(run_until([&] { return ended; }, 10000)) << "the engine did not end";
  g_signal_handler_disconnect(b.view, watch);
  EXPECT_EQ(b.component->location_url(), shown);

  const std::string next = page("<p>next</p>");
  b.component->navigate(next);
  ASSERT_TRUE(run_until([&] { return b.sink.completions.size() == 2; }, 20000)) << "no page after the engine's end";
  EXPECT_EQ(b.component->location_url(), next);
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

TEST_F(BrowserBackend, AnInlineDocumentOpensInAFrameButNeverAtTheTop) {
  BrowserInWindow b;
  ASSERT_NO_FATAL_FAILURE(open(b));
  b.component->navigate("about:srcdoc");
  run_glib_for(500);
  EXPECT_TRUE(b.sink.navigations.empty());
  EXPECT_EQ(b.component->location_url(), "");

  // The page's frame has its inline document; the page's own navigation to one at the top is
  // left for the blank page, whose load completes once.
  const std::string here =
      page("<title>here</title><iframe srcdoc='<b>inline</b>'></iframe>"
           "<script>setTimeout(function () { location.href = 'about:srcdoc'; }, 300);</script>");
  b.component->navigate(here);
  ASSERT_TRUE(run_until([&] { return std::count(b.sink.completions.begin(), b.sink.completions.end(), here) > 0; },
                        20000));
  EXPECT_TRUE(run_until([&] { return b.component->location_url() == "about:blank"; }, 5000))
      << b.component->location_url();
  run_glib_for(1000);
  EXPECT_EQ(b.component->location_url(), "about:blank");
  EXPECT_EQ(std::count(b.sink.completions.begin(), b.sink.completions.end(), "about:srcdoc"), 1) << "the frame's only";
  EXPECT_EQ(std::count(b.sink.completions.begin(), b.sink.completions.end(), "about:blank"), 1);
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
  const std::string page = gtk_test::page(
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
}  // namespace gtk_test
