// The WebBrowser component in its container: against the system's own object, and against a
// stand-in registered under the object's class identifier for what the system's object does not
// show here.
//
// The navigation tests need the loopback server that platform/win32/tests/loopback_server.py
// runs beside this program: it names its port and its request log in LUMDERA_LOOPBACK_PORT and
// LUMDERA_LOOPBACK_LOG.
//
// Under Wine (no HTML engine) the object is created and in-place activates, and Navigate raises
// BeforeNavigate2 and honours its Cancel; an allowed navigation fetches the page and ends in
// NavigateError. Nothing after that can be seen there: no DocumentComplete (of a frame or of the
// top level), no frame, no document window, no page to take keys. Wine needs no Gecko and no
// mshtml override for any of this: with none installed, creation and navigation go the same way,
// no installer is offered, and WINEDLLOVERRIDES="mscoree=;winemenubuilder.exe=d" is enough.
#include <winsock2.h>
#include <windows.h>
#include <idispids.h>
#include <mshtmdid.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/browser.h"
#include "platform/win32/dpi.h"
#include "platform/win32/tests/fake_web_browser.h"

namespace {

using tk::native::BrowserComponent;
using tk::native::BrowserSink;

// "页面" and "测试" in code page 936.
constexpr char kPage936[] = "\xD2\xB3\xC3\xE6";
constexpr char kTest936[] = "\xB2\xE2\xCA\xD4";

class OleEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    std::printf("[ info     ] ANSI code page %u; the browser's texts are code page 936 whatever it is\n", GetACP());
  }
  void TearDown() override { OleUninitialize(); }
};
const testing::Environment* const kOle = testing::AddGlobalTestEnvironment(new OleEnvironment);

struct RecordingSink final : BrowserSink {
  std::vector<std::string> navigations;
  std::vector<std::string> completions;
  std::vector<std::string> failures;
  // Answers about_to_navigate; may end the component, as the other two may.
  std::function<bool(const std::string&)> answer = [](const std::string&) { return true; };
  std::function<void()> on_completion = [] {};
  std::function<void()> on_failure = [] {};

  bool about_to_navigate(const std::string& address) override {
    navigations.push_back(address);
    return answer(address);
  }
  void document_complete(const std::string& address) override {
    completions.push_back(address);
    on_completion();
  }
  void engine_ended() override { ++engine_ends; }
  void top_level_load_started(const std::string& address) override { loads.push_back("started " + address); }
  void top_level_load_committed() override {
    loads.push_back("committed");
    on_committed();
  }
  void top_level_load_failed(const std::string& address, tk::native::LoadFailure) override {
    failures.push_back(address);
    loads.push_back("failed " + address);
    on_failure();
  }
  std::vector<std::string> loads;  // the top-level loads' reports, in order
  std::function<void()> on_committed = [] {};
  void new_window_requested(const std::string& address, tk::native::NewWindowAsk ask) override {
    windows.push_back(address);
    asks.push_back(ask);
  }
  int engine_ends = 0;
  std::vector<std::string> windows;
  std::vector<tk::native::NewWindowAsk> asks;
};

// Dispatches the thread's messages until `done` holds or `limit_ms` has passed, counting the
// WM_TIMER messages among them in `timers` if given.
bool pump_until(const std::function<bool()>& done, DWORD limit_ms, int* timers = nullptr) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (timers && m.message == WM_TIMER) ++*timers;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (done()) return true;
    if (GetTickCount() - start >= limit_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

std::string class_of(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

HWND only_child(HWND parent) {
  HWND child = GetWindow(parent, GW_CHILD);
  return child && !GetWindow(child, GW_HWNDNEXT) ? child : nullptr;
}

// Bytes outside ASCII as \xNN, so that the output reads the same in any terminal.
std::string escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += (c >= 0x20 && c < 0x7F) ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return out;
}

// The class names from the browser window down, first children only.
std::string nesting(HWND browser_window) {
  std::string out;
  for (HWND w = GetWindow(browser_window, GW_CHILD); w; w = GetWindow(w, GW_CHILD)) {
    out += (out.empty() ? "" : " -> ") + ("\"" + class_of(w) + "\"");
  }
  return out.empty() ? "(none)" : out;
}

// A top-level window with a plain child window in it, as the toolkit makes a browser window.
class BrowserWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    static const ATOM kClass = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"LumderaBrowserTestWindow";
      return RegisterClassW(&wc);
    }();
    ASSERT_NE(kClass, 0);
    top_ = CreateWindowExW(0, L"LumderaBrowserTestWindow", L"browser test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                           700, 520, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(top_, nullptr);
    browser_window_ = CreateWindowExW(0, L"LumderaBrowserTestWindow", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 10,
                                      20, 600, 400, top_, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(browser_window_, nullptr);
  }
  void TearDown() override {
    browser_.reset();
    if (top_) DestroyWindow(top_);
  }

  void create() {
    browser_ = tk::win32::create_web_browser(browser_window_, sink_).value_or(nullptr);
    ASSERT_NE(browser_, nullptr) << "the WebBrowser object could not be created and activated";
  }

  HWND top_ = nullptr;
  HWND browser_window_ = nullptr;
  RecordingSink sink_;
  std::unique_ptr<BrowserComponent> browser_;
};

TEST_F(BrowserWindowTest, ComponentWindowIsTheBrowserWindowsOnlyChildAndFollowsItsSize) {
  create();
  const HWND component = reinterpret_cast<HWND>(browser_->component_window());
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(only_child(browser_window_), component) << "nesting: " << nesting(browser_window_);
  EXPECT_EQ(class_of(component), "Shell Embedding");

  RECT r{};
  GetWindowRect(component, &r);
  EXPECT_EQ(r.right - r.left, 600);
  EXPECT_EQ(r.bottom - r.top, 400);

  SetWindowPos(browser_window_, nullptr, 0, 0, 333, 211, SWP_NOMOVE | SWP_NOZORDER);
  browser_->resize({333, 211});
  GetWindowRect(component, &r);
  EXPECT_EQ(r.right - r.left, 333);
  EXPECT_EQ(r.bottom - r.top, 211);
  POINT origin{0, 0};
  MapWindowPoints(component, browser_window_, &origin, 1);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);

  // Ending the component takes its windows along and leaves the browser window empty.
  browser_.reset();
  EXPECT_FALSE(IsWindow(component));
  EXPECT_EQ(GetWindow(browser_window_, GW_CHILD), nullptr);
}

TEST_F(BrowserWindowTest, NoComponentInAWindowThatIsGone) {
  DestroyWindow(top_);
  top_ = nullptr;
  const auto made = tk::win32::create_web_browser(browser_window_, sink_);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.failure().text(), "win32: no browser window (0x00000578)");
}

TEST_F(BrowserWindowTest, TheSinkMayEndTheComponentInsideBeforeNavigate2) {
  create();
  sink_.answer = [this](const std::string&) {
    browser_.reset();
    return false;
  };
  browser_->navigate("http://127.0.0.1:9/lumdera/ended");
  // Whatever the object still sends after this must go nowhere.
  pump_until([] { return false; }, 500);
  EXPECT_EQ(browser_, nullptr);
  EXPECT_EQ(sink_.navigations.size(), 1u);
  EXPECT_EQ(GetWindow(browser_window_, GW_CHILD), nullptr);
}

// --- navigations to the loopback server ---------------------------------------------------------

class LoopbackTest : public BrowserWindowTest {
 protected:
  void SetUp() override {
    const char* port = std::getenv("LUMDERA_LOOPBACK_PORT");
    const char* log = std::getenv("LUMDERA_LOOPBACK_LOG");
    ASSERT_TRUE(port && *port && log && *log)
        << "run this program through platform/win32/tests/loopback_server.py, which names its server in "
           "LUMDERA_LOOPBACK_PORT and LUMDERA_LOOPBACK_LOG";
    origin_ = std::string("http://127.0.0.1:") + port;
    log_ = log;
    BrowserWindowTest::SetUp();
  }

  // The request targets the server has received, in order, as sent.
  std::vector<std::string> requests() const {
    std::ifstream in(log_, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool received(const std::string& prefix) const {
    for (const std::string& r : requests()) {
      if (r.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  std::string origin_;
  std::string log_;
};

TEST_F(LoopbackTest, BeforeNavigate2BringsTheAddressInCodePage936AndItsAnswerDecidesTheRequest) {
  create();
  const std::string cancelled = origin_ + "/lumdera/cancelled/" + kPage936 + ".html?q=" + kTest936;
  const std::string allowed = origin_ + "/lumdera/allowed/" + kPage936 + ".html?q=" + kTest936;
  sink_.answer = [](const std::string& address) { return address.find("/cancelled/") == std::string::npos; };

  browser_->navigate(cancelled);
  ASSERT_TRUE(pump_until([&] { return !sink_.navigations.empty(); }, 5000)) << "no BeforeNavigate2";
  ASSERT_EQ(sink_.navigations.size(), 1u);
  EXPECT_EQ(sink_.navigations[0], cancelled);

  // The allowed request is the fence: once it is in, a cancelled one would have come before it.
  browser_->navigate(allowed);
  const bool fetched = pump_until([&] { return received("/lumdera/allowed/"); }, 15000);
  ASSERT_EQ(sink_.navigations.size(), 2u);
  EXPECT_EQ(sink_.navigations[1], allowed);
  EXPECT_TRUE(fetched) << "the allowed navigation never reached the server";
  EXPECT_FALSE(received("/lumdera/cancelled/")) << "the cancelled navigation reached the server";

  // Let the load run its course: it raises no navigation of its own.
  pump_until([] { return false; }, 1000);
  EXPECT_EQ(sink_.navigations.size(), 2u);
  EXPECT_TRUE(std::find(sink_.failures.begin(), sink_.failures.end(), cancelled) == sink_.failures.end());

  std::string log;
  for (const std::string& r : requests()) log += "\n             " + escaped(r);
  std::printf("[ info     ] server received:%s\n", log.c_str());
  std::printf("[ info     ] nesting after the navigation: %s\n", nesting(browser_window_).c_str());
  std::printf("[ info     ] DocumentComplete heard %u time(s); LocationURL \"%s\"\n",
              static_cast<unsigned>(sink_.completions.size()), escaped(browser_->location_url()).c_str());
  if (!sink_.failures.empty()) {
    std::printf("[ info     ] NavigateError for the page the server sent: with no engine to show it, this platform "
                "reports it as a failed top-level load\n");
  }
  if (sink_.completions.empty()) {
    std::printf("[ not shown] this platform showed no document: DocumentComplete (frames and top level), frames, "
                "the document window and keys in a page could not be tested against its object; the stand-in "
                "tests cover the container's side of them\n");
  }
}

// A loopback port that nobody listens on: one the system gave a socket of ours, closed again.
int refused_port() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  int port = 0;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
      port = ntohs(a.sin_port);
    }
    closesocket(s);
  }
  WSACleanup();
  return port;
}

TEST_F(BrowserWindowTest, ATopLevelLoadThatIsRefusedIsReportedUnlessTheSinkCancelledIt) {
  create();
  const int port = refused_port();
  ASSERT_NE(port, 0);
  const std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/lumdera/" + kPage936 + ".html";
  const std::string cancelled = refused + "?cancelled";
  const std::string again = refused + "?again";
  sink_.answer = [&](const std::string& address) { return address != cancelled; };

  browser_->navigate(refused);
  ASSERT_TRUE(pump_until([&] { return !sink_.failures.empty(); }, 20000)) << "the refused load was not reported";
  EXPECT_EQ(sink_.failures, std::vector<std::string>{refused});

  // The second refused load is the fence: whatever the cancelled one raised came before its end.
  sink_.failures.clear();
  browser_->navigate(cancelled);
  browser_->navigate(again);
  ASSERT_TRUE(pump_until([&] { return !sink_.failures.empty(); }, 20000)) << "the refused load was not reported";
  pump_until([] { return false; }, 500);
  EXPECT_EQ(sink_.failures, std::vector<std::string>{again});
  EXPECT_EQ(sink_.navigations, (std::vector<std::string>{refused, cancelled, again}));
  EXPECT_EQ(sink_.engine_ends, 0);
}

// The toolkit bounds the wait for an answer (its own timer) and then stops the load: here the
// test is the toolkit.
TEST_F(LoopbackTest, ATopLevelLoadTheServerNeverAnswersIsReportedStartedAndItsStopIsNoFailure) {
  // Longer than this platform takes to send the request, shorter than it waits for the answer
  // by itself (it reports nothing in 20 s).
  const DWORD wait = 5000;
  create();
  const std::string silent = origin_ + "/lumdera/silent/" + kPage936 + ".html";
  browser_->navigate(silent);
  EXPECT_EQ(sink_.loads, std::vector<std::string>{"started " + silent});
  pump_until([] { return false; }, wait);
  EXPECT_EQ(sink_.loads, std::vector<std::string>{"started " + silent}) << "the load ended by itself";
  browser_->stop();
  // Whatever the component raises for the load it was told to stop is no failure of its own.
  pump_until([] { return false; }, 3000);
  EXPECT_EQ(sink_.loads, std::vector<std::string>{"started " + silent});
  EXPECT_TRUE(sink_.failures.empty());
  EXPECT_EQ(sink_.navigations, std::vector<std::string>{silent});
  std::printf("[ info     ] stopped after %lu ms; the server %s the request\n", static_cast<unsigned long>(wait),
              received("/lumdera/silent/") ? "had received" : "never received");
}

// --- the container, call by call, against a stand-in object --------------------------------------

class StandInTest : public BrowserWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registration_.registered());
    BrowserWindowTest::SetUp();
  }
  fake::WebBrowser& object(std::size_t i = 0) { return *registration_.made().at(i); }

  fake::Registration registration_;
};

// A component that cannot be had says which step of its setting up failed, with the object's
// HRESULT, and leaves nothing in the browser window.
TEST_F(StandInTest, AComponentThatCannotBeHadNamesTheStepThatFailedAndItsHresult) {
  const struct {
    const char* step;
    std::function<void(fake::Registration&)> refuse;
    const char* says;
  } cases[] = {
      {"made", [](fake::Registration& r) { r.creation_refusal = E_OUTOFMEMORY; },
       "CoCreateInstance of the WebBrowser object failed (0x8007000E)"},
      {"activated",
       [](fake::Registration& r) { r.on_made = [](fake::WebBrowser& b) { b.activation_refusal = E_FAIL; }; },
       "IOleObject::DoVerb(OLEIVERB_INPLACEACTIVATE) failed (0x80004005)"},
      {"advised",
       [](fake::Registration& r) { r.on_made = [](fake::WebBrowser& b) { b.advise_refusal = CONNECT_E_CANNOTCONNECT; }; },
       "IConnectionPoint::Advise failed (0x80040202)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    registration_.creation_refusal = S_OK;
    registration_.on_made = nullptr;
    c.refuse(registration_);
    const auto made = tk::win32::create_web_browser(browser_window_, sink_);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.failure().text(), c.says);
    EXPECT_EQ(GetWindow(browser_window_, GW_CHILD), nullptr) << nesting(browser_window_);
  }
}

TEST_F(StandInTest, HostsInTheOrderTheObjectAsksForAndTearsDownInReverse) {
  const struct {
    DWORD misc_status;
    std::vector<std::string> set_up;
  } cases[] = {
      {OLEMISC_SETCLIENTSITEFIRST, {"SetClientSite", "InitNew", "DoVerb", "Advise"}},
      {0, {"InitNew", "SetClientSite", "DoVerb", "Advise"}},
  };
  const std::vector<std::string> tear_down = {"Unadvise", "InPlaceDeactivate", "Close", "SetClientSite(null)"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    registration_.misc_status = cases[i].misc_status;
    create();
    fake::WebBrowser& o = object(i);
    EXPECT_EQ(o.calls, cases[i].set_up);
    EXPECT_EQ(o.frame_window, top_);
    // The frame stands for the top-level window, the in-place site for the browser window.
    EXPECT_EQ(o.frame_answer, top_);
    EXPECT_EQ(o.site_answer, browser_window_);
    EXPECT_EQ(reinterpret_cast<HWND>(browser_->component_window()), o.window);
    EXPECT_EQ(only_child(browser_window_), o.window);

    o.calls.clear();
    browser_.reset();
    EXPECT_EQ(o.calls, tear_down);
    EXPECT_EQ(o.references(), 1u) << "the container kept references to the object";
    EXPECT_EQ(GetWindow(browser_window_, GW_CHILD), nullptr);
  }
}

// A document in a window that draws at the screen's own DPI is laid out at that DPI; one in an
// unaware window, which Windows stretches, keeps the object's own flags.
TEST_F(StandInTest, TheSiteTellsTheObjectToLayOutAtTheScreensDpiInAnAwareWindowOnly) {
  const struct {
    tk::win32::DpiAwareness awareness;
    long long flags;
  } cases[] = {
      {tk::win32::DpiAwareness::kUnaware, fake::WebBrowser::kNoHostFlags},
      {tk::win32::DpiAwareness::kPerMonitor, DOCHOSTUIFLAG_DPI_AWARE},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    HWND top = nullptr, host = nullptr;
    {
      const tk::win32::ThreadDpiAwareness made(cases[i].awareness);
      top = CreateWindowExW(0, L"LumderaBrowserTestWindow", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
      host = CreateWindowExW(0, L"LumderaBrowserTestWindow", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, top, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    }
    ASSERT_TRUE(top && host);
    EXPECT_EQ(tk::win32::draws_at_screen_dpi(host), cases[i].awareness == tk::win32::DpiAwareness::kPerMonitor);
    auto browser = tk::win32::create_web_browser(host, sink_).value_or(nullptr);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(object(i).host_flags, cases[i].flags);
    browser.reset();
    DestroyWindow(top);
  }
}

TEST_F(StandInTest, SettingsAndNavigationReachTheObjectAsSet) {
  create();
  fake::WebBrowser& o = object();
  browser_->navigate(std::string("http://h/") + kPage936 + "?q=" + kTest936);
  EXPECT_EQ(o.navigated, L"http://h/\u9875\u9762?q=\u6D4B\u8BD5");
  EXPECT_EQ(o.flags_type, VT_I4);
  EXPECT_EQ(o.flags, 0);
  EXPECT_EQ(o.target_type, VT_EMPTY);
  EXPECT_EQ(o.post_data_type, VT_EMPTY);
  EXPECT_EQ(o.headers_type, VT_EMPTY);
  browser_->navigate("");
  EXPECT_EQ(o.navigated, L"about:blank");

  o.location = L"http://h/\u6D4B\u8BD5";
  EXPECT_EQ(browser_->location_url(), std::string("http://h/") + kTest936);

  for (const auto& [level, sent] : {std::pair{0, 0}, {2, 2}, {4, 4}, {7, 4}, {-1, 0}}) {
    o.zoom_levels.clear();
    browser_->set_text_zoom(level);
    EXPECT_EQ(o.zoom_levels, std::vector<LONG>{sent}) << "level " << level;
  }

  // The ambient properties follow the properties, so that a re-read cannot undo them.
  VARIANT_BOOL value = 0;
  ASSERT_TRUE(o.ambient(DISPID_AMBIENT_USERMODE, value));
  EXPECT_EQ(value, VARIANT_TRUE);
  for (const bool on : {true, false}) {
    browser_->set_offline(on);
    browser_->set_silent(on);
    const VARIANT_BOOL expected = on ? VARIANT_TRUE : VARIANT_FALSE;
    EXPECT_EQ(o.offline, expected);
    EXPECT_EQ(o.silent, expected);
    ASSERT_TRUE(o.ambient(DISPID_AMBIENT_OFFLINEIFNOTCONNECTED, value));
    EXPECT_EQ(value, expected);
    ASSERT_TRUE(o.ambient(DISPID_AMBIENT_SILENT, value));
    EXPECT_EQ(value, expected);
  }
  EXPECT_FALSE(o.ambient(DISPID_AMBIENT_DLCONTROL, value)) << "an ambient the container has no say in";
}

TEST_F(StandInTest, BeforeNavigate2OfTheTopLevelAndOfFramesAsksTheSink) {
  create();
  fake::WebBrowser& o = object();
  fake::Frame frame;
  const std::wstring wide = L"http://h/\u9875\u9762";
  const std::string narrow = std::string("http://h/") + kPage936;
  const struct {
    IDispatch* source;
    fake::UrlForm form;
    bool answer;
  } cases[] = {
      {o.top_level(), fake::UrlForm::kVariantByRef, true},
      {o.top_level(), fake::UrlForm::kVariantByRef, false},
      {&frame, fake::UrlForm::kVariantByRef, false},
      {&frame, fake::UrlForm::kBstr, true},
      {o.top_level(), fake::UrlForm::kBstrByRef, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    sink_.navigations.clear();
    sink_.answer = [&](const std::string&) { return cases[i].answer; };
    const VARIANT_BOOL cancel = o.before_navigate(cases[i].source, wide, cases[i].form);
    EXPECT_EQ(sink_.navigations, std::vector<std::string>{narrow});
    EXPECT_EQ(cancel, cases[i].answer ? VARIANT_FALSE : VARIANT_TRUE);
  }
}

TEST_F(StandInTest, DocumentCompleteForEachFrameThenTheTopLevelAndNoneForAFailedLoad) {
  create();
  fake::WebBrowser& o = object();
  fake::Frame left, right;
  o.location = L"http://h/\u9875";
  o.document_complete(&left, L"http://h/left");
  o.document_complete(&right, L"http://h/right");
  o.document_complete(o.top_level(), L"http://h/\u9875");
  // Without an address, the top-level document's is the browser's own.
  o.document_complete(o.top_level(), nullptr);
  EXPECT_EQ(sink_.completions,
            (std::vector<std::string>{"http://h/left", "http://h/right", "http://h/\xD2\xB3", "http://h/\xD2\xB3"}));

  sink_.completions.clear();
  o.navigate_error(o.top_level(), L"http://h/gone");
  EXPECT_TRUE(sink_.navigations.empty());
  EXPECT_TRUE(sink_.completions.empty());
}

TEST_F(StandInTest, NavigateErrorOfTheTopLevelDocumentIsAFailedLoad) {
  create();
  fake::WebBrowser& o = object();
  fake::Frame frame;
  const LONG kDownloadFailure = 0x800C0008L, kCannotConnect = 0x800C0004L;
  const struct {
    IDispatch* source;
    LONG status;
    bool reported;
  } cases[] = {
      {o.top_level(), kDownloadFailure, true},
      {o.top_level(), kCannotConnect, true},
      {&frame, kCannotConnect, false},
      // The server answered; its page is what the component shows.
      {o.top_level(), 404, false},
      {o.top_level(), 503, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    sink_.failures.clear();
    // Cancel stays as it is, so that the component shows its error page.
    EXPECT_EQ(o.navigate_error(cases[i].source, L"http://h/\u9875", cases[i].status), VARIANT_FALSE);
    EXPECT_EQ(sink_.failures, cases[i].reported ? std::vector<std::string>{"http://h/\xD2\xB3"} : std::vector<std::string>{});
  }
  EXPECT_TRUE(sink_.completions.empty()) << "the error page is no document of the program's";
}

TEST_F(StandInTest, ANavigationTheSinkCancelledAtTopLevelIsNoFailedLoad) {
  create();
  fake::WebBrowser& o = object();
  fake::Frame frame;
  sink_.answer = [](const std::string& address) { return address.find("/no") == std::string::npos; };
  o.before_navigate(o.top_level(), L"http://h/no");
  o.before_navigate(&frame, L"http://h/no-frame");
  o.navigate_error(o.top_level(), L"http://h/no");
  o.navigate_error(o.top_level(), L"http://h/no-frame");  // cancelled in a frame only
  o.navigate_error(o.top_level(), L"http://h/other");
  EXPECT_EQ(sink_.failures, (std::vector<std::string>{"http://h/no-frame", "http://h/other"}));

  // Allowed again later, the same address fails as any other.
  sink_.failures.clear();
  sink_.answer = [](const std::string&) { return true; };
  o.before_navigate(o.top_level(), L"http://h/no");
  o.navigate_error(o.top_level(), L"http://h/no");
  EXPECT_EQ(sink_.failures, std::vector<std::string>{"http://h/no"});
}

// --- the top-level loads' reports and their stop, against the stand-in ---------------------------
// The toolkit bounds each reported load's wait for an answer and stops it when the bound runs out.

constexpr DWORD kWhile = 300;  // for whatever the object still sends

TEST_F(StandInTest, AStoppedTopLevelLoadIsStoppedOnceAndItsErrorIsNoFailure) {
  const std::wstring wide = L"http://h/\u9875";
  const std::string narrow = "http://h/\xD2\xB3";
  // The page's load is let through in BeforeNavigate2; ours starts in Navigate, which the
  // stand-in lets run without asking.
  for (const bool ours : {false, true}) {
    SCOPED_TRACE(ours ? "our navigation" : "the page's navigation");
    browser_.reset();
    sink_.failures.clear();
    sink_.loads.clear();
    create();
    fake::WebBrowser& o = object(ours ? 1 : 0);
    // The stopped load ends with an error of its own, inside the Stop and after it.
    o.on_stop = [&] { o.navigate_error(o.top_level(), wide); };
    if (ours) browser_->navigate(narrow);
    else o.before_navigate(o.top_level(), wide);
    EXPECT_EQ(sink_.loads, std::vector<std::string>{"started " + narrow});
    browser_->stop();
    o.navigate_error(o.top_level(), wide);
    pump_until([] { return false; }, kWhile);
    EXPECT_EQ(sink_.loads, std::vector<std::string>{"started " + narrow});
    EXPECT_EQ(o.stops, 1);

    // The next load is on its own again: its error is a failure like any other.
    o.before_navigate(o.top_level(), L"http://h/next");
    o.navigate_error(o.top_level(), L"http://h/next");
    pump_until([] { return false; }, kWhile);
    EXPECT_EQ(sink_.loads,
              (std::vector<std::string>{"started " + narrow, "started http://h/next", "failed http://h/next"}));
    EXPECT_EQ(o.stops, 1);
  }
}

TEST_F(StandInTest, TopLevelLoadsAreReportedFromTheirStartToTheirAnswerOrFailure) {
  create();
  fake::WebBrowser& o = object();
  fake::Frame frame;
  IDispatch* const top = o.top_level();
  sink_.answer = [](const std::string& address) { return address.find("/no") == std::string::npos; };
  const struct {
    const char* what;
    std::function<void()> events;
    std::vector<std::string> loads;
  } cases[] = {
      {"committed", [&] { o.before_navigate(top, L"http://h/a"); o.navigate_complete(top, L"http://h/a"); },
       {"started http://h/a", "committed"}},
      {"completed", [&] { o.before_navigate(top, L"http://h/a"); o.document_complete(top, L"http://h/a"); },
       {"started http://h/a", "committed"}},
      {"failed, reported by its error alone",
       [&] { o.before_navigate(top, L"http://h/a"); o.navigate_error(top, L"http://h/a"); },
       {"started http://h/a", "failed http://h/a"}},
      {"answered with an HTTP error",
       [&] { o.before_navigate(top, L"http://h/a"); o.navigate_error(top, L"http://h/a", 404); },
       {"started http://h/a", "committed"}},
      {"ours, committed", [&] { browser_->navigate("http://h/a"); o.navigate_complete(top, L"http://h/a"); },
       {"started http://h/a", "committed"}},
      // The sink, which heard the load started, hears it cancelled.
      {"ours, cancelled when the object asked later",
       [&] { browser_->navigate("http://h/no"); o.before_navigate(top, L"http://h/no"); }, {"started http://h/no"}},
      {"cancelled", [&] { o.before_navigate(top, L"http://h/no"); }, {}},
      {"a frame's", [&] { o.before_navigate(&frame, L"http://h/f"); }, {}},
      // Only the top-level document's answer counts.
      {"a frame's answer while the top level waits",
       [&] {
         o.before_navigate(top, L"http://h/a");
         o.before_navigate(&frame, L"http://h/f");
         o.navigate_complete(&frame, L"http://h/f");
         o.document_complete(&frame, L"http://h/f");
         o.navigate_error(&frame, L"http://h/f");
       },
       {"started http://h/a"}},
      {"superseded", [&] { o.before_navigate(top, L"http://h/a"); o.before_navigate(top, L"http://h/b"); },
       {"started http://h/a", "started http://h/b"}},
      // Which addresses make a document to wait for is the sink's rule: every load is reported.
      {"a mail address", [&] { o.before_navigate(top, L"mailto:service@h"); }, {"started mailto:service@h"}},
      {"ours, to a program's address", [&] { browser_->navigate("tencent://message/?uin=1"); },
       {"started tencent://message/?uin=1"}},
      // The server answered with a download, which goes to the download prompt.
      {"a download", [&] { o.before_navigate(top, L"http://h/a.zip"); o.file_download(false); },
       {"started http://h/a.zip", "committed"}},
      {"a download of a document that never commits",
       [&] { o.before_navigate(top, L"http://h/a"); o.file_download(true); }, {"started http://h/a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sink_.loads.clear();
    o.stops = 0;
    c.events();
    pump_until([] { return false; }, kWhile);
    EXPECT_EQ(sink_.loads, c.loads);
    EXPECT_EQ(o.stops, 0) << "the component stopped a load by itself";
  }
}

TEST_F(StandInTest, AComponentStartsNoTimerOfItsOwnForALoad) {
  create();
  fake::WebBrowser& o = object();
  o.before_navigate(o.top_level(), L"http://h/a");
  int timers = 0;
  pump_until([] { return false; }, kWhile, &timers);
  browser_.reset();
  pump_until([] { return false; }, kWhile, &timers);
  EXPECT_EQ(timers, 0);
  EXPECT_EQ(sink_.loads, std::vector<std::string>{"started http://h/a"});
  EXPECT_EQ(o.stops, 0);
}

TEST_F(StandInTest, TheSinkMayEndTheComponentInsideItsStop) {
  // In an event the Stop raises, which leaves no one to report to; and in a load's report.
  for (const bool in_stop : {false, true}) {
    SCOPED_TRACE(in_stop ? "ended inside the Stop" : "ended in the commit's report");
    sink_.loads.clear();
    create();
    fake::WebBrowser& o = object(in_stop ? 1 : 0);
    auto end = [this] { browser_.reset(); };
    sink_.on_completion = end;
    sink_.on_committed = end;
    if (in_stop) o.on_stop = [&] { o.document_complete(o.top_level(), L"http://h/a"); };
    o.before_navigate(o.top_level(), L"http://h/a");
    if (in_stop) browser_->stop();
    else o.navigate_complete(o.top_level(), L"http://h/a");
    EXPECT_EQ(browser_, nullptr);
    int timers = 0;
    pump_until([] { return false; }, kWhile, &timers);
    EXPECT_EQ(timers, 0);
    EXPECT_EQ(sink_.loads, (std::vector<std::string>{"started http://h/a", "committed"}));
    EXPECT_EQ(o.stops, in_stop ? 1 : 0);
    EXPECT_FALSE(o.advised());
  }
  sink_.on_completion = [] {};
  sink_.on_committed = [] {};
}

TEST_F(StandInTest, TextZoomIsAppliedAgainToEachNewTopLevelDocumentOnly) {
  create();
  fake::WebBrowser& o = object();
  browser_->set_text_zoom(3);
  fake::Frame frame;
  o.navigate_complete(&frame, L"http://h/frame");
  EXPECT_EQ(o.zoom_levels, std::vector<LONG>{3});
  o.navigate_complete(o.top_level(), L"http://h/");
  EXPECT_EQ(o.zoom_levels, (std::vector<LONG>{3, 3}));
}

TEST_F(StandInTest, KeyMessagesGoToTheBrowserHoldingTheFocus) {
  create();
  RecordingSink other_sink;
  const HWND other_window = CreateWindowExW(0, L"LumderaBrowserTestWindow", L"", WS_CHILD | WS_VISIBLE, 10, 430, 300,
                                            60, top_, nullptr, GetModuleHandleW(nullptr), nullptr);
  auto other = tk::win32::create_web_browser(other_window, other_sink).value_or(nullptr);
  ASSERT_NE(other, nullptr);
  fake::WebBrowser& first = object(0);
  fake::WebBrowser& second = object(1);

  auto offer = [](UINT id) {
    MSG m{};
    m.hwnd = GetFocus();
    m.message = id;
    m.wParam = VK_TAB;
    return tk::win32::translate_browser_accelerator(m);
  };
  second.show_document(L"http://h/");
  SetFocus(second.document);
  ASSERT_EQ(GetFocus(), second.document);
  EXPECT_TRUE(offer(WM_KEYDOWN));
  EXPECT_FALSE(offer(WM_TIMER)) << "only key messages are offered";
  second.accelerator_answer = S_FALSE;
  EXPECT_FALSE(offer(WM_KEYUP)) << "a key the page does not take goes on";
  EXPECT_EQ(second.keys, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
  EXPECT_TRUE(first.keys.empty());

  SetFocus(first.window);
  EXPECT_TRUE(offer(WM_CHAR));
  EXPECT_EQ(first.keys, std::vector<UINT>{WM_CHAR});

  SetFocus(top_);
  EXPECT_FALSE(offer(WM_KEYDOWN)) << "no browser holds the focus";
  EXPECT_EQ(first.keys.size() + second.keys.size(), 3u);
  other.reset();
}

// The object never opens a page's window itself: whatever the address or scheme, the request is
// cancelled and its address goes to the sink, which decides; an object that names no address
// gets its request cancelled with nothing for the sink.
TEST_F(StandInTest, APagesNewWindowIsCancelledAndItsAddressGoesToTheSink) {
  create();
  fake::WebBrowser& o = object();
  o.show_document(L"http://h/page");
  const struct {
    const wchar_t* wide;
    std::string address;
  } cases[] = {
      {L"http://h/\u9875\u9762", std::string("http://h/") + kPage936},
      {L"https://h/a?b=1", "https://h/a?b=1"},
      {L"file:///C:/windows/win.ini", "file:///C:/windows/win.ini"},
      {L"javascript:alert(1)", "javascript:alert(1)"},
      {L"mailto:a@h", "mailto:a@h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    sink_.windows.clear();
    EXPECT_EQ(o.new_window3(c.wide, 0x2 /* NWMF_USERINITED */), VARIANT_TRUE);
    EXPECT_EQ(sink_.windows, std::vector<std::string>{c.address});
  }
  o.page_opens_window(L"http://h/popup");
  EXPECT_TRUE(o.own_windows.empty()) << "the object opened a window of its own";

  sink_.windows.clear();
  o.raises_new_window3 = false;
  EXPECT_EQ(o.new_window2(), VARIANT_TRUE);
  o.page_opens_window(L"http://h/popup");
  EXPECT_TRUE(o.own_windows.empty()) << "the older object opened a window of its own";
  EXPECT_TRUE(sink_.windows.empty());
}

// A window the object says a user's action asked for (NWMF_USERINITED) is a click's of the
// player's when the player pressed the left or middle button in the browser, on the page or
// around it, and that press has opened none yet; each press has its own number. Whatever else
// asks is the page.
TEST_F(StandInTest, EachOfThePlayersPressesInTheBrowserOpensOneWindowAsTheirClick) {
  using By = tk::native::NewWindowAsk::By;
  constexpr LONG kUserInited = 0x2, kFirst = 0x4;
  BYTE saved[256];
  ASSERT_TRUE(GetKeyboardState(saved));
  // `held`: the button is down as the queue's message says; a press another program posts leaves
  // the button's state alone.
  auto press = [&](HWND where, UINT id, bool held = true) {
    BYTE keys[256];
    std::copy(std::begin(saved), std::end(saved), keys);
    keys[VK_LBUTTON] = keys[VK_MBUTTON] = keys[VK_RBUTTON] = held ? 0x80 : 0;
    SetKeyboardState(keys);
    MSG m{};
    m.hwnd = where;
    m.message = id;
    tk::win32::note_browser_press(m);
    SetKeyboardState(saved);
  };
  fake::WebBrowser* o = nullptr;
  const struct {
    const char* what;
    std::function<void()> presses;
    std::vector<LONG> windows;  // the flags of each NewWindow3, one after the other
    std::vector<By> expected;
  } cases[] = {
      {"two presses, two windows", [&] { press(o->document, WM_LBUTTONDOWN), press(browser_window_, WM_MBUTTONDOWN); },
       {kUserInited | kFirst, kUserInited | kFirst},
       {By::kPlayersClick, By::kPlayersClick}},
      {"a second window for one press", [&] { press(o->document, WM_LBUTTONDOWN); },
       {kUserInited | kFirst, kUserInited},
       {By::kPlayersClick, By::kPage}},
      {"a double click is one press",
       [&] { press(o->document, WM_LBUTTONDOWN), press(o->document, WM_LBUTTONDBLCLK); },
       {kUserInited | kFirst, kUserInited | kFirst},
       {By::kPlayersClick, By::kPage}},
      {"the flag without a press", [] {}, {kUserInited | kFirst}, {By::kPage}},
      {"a press, a window the object does not call the user's", [&] { press(o->document, WM_LBUTTONDOWN); }, {0},
       {By::kPage}},
      {"a press outside the browser", [&] { press(top_, WM_LBUTTONDOWN); }, {kUserInited}, {By::kPage}},
      {"the right button", [&] { press(o->document, WM_RBUTTONDOWN); }, {kUserInited}, {By::kPage}},
      {"a posted press", [&] { press(o->document, WM_LBUTTONDOWN, false); }, {kUserInited}, {By::kPage}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    create();  // a browser of its own: no press of another case's is left
    o = registration_.made().back();
    o->show_document(L"http://h/page");
    sink_.asks.clear();
    c.presses();
    for (LONG flags : c.windows) EXPECT_EQ(o->new_window3(L"http://h/popup", flags), VARIANT_TRUE);
    ASSERT_EQ(sink_.asks.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(sink_.asks[i].by, c.expected[i]) << i;
      EXPECT_EQ(sink_.asks[i].click != 0, c.expected[i] == By::kPlayersClick) << i;
    }
    if (c.expected.size() == 2 && c.expected[1] == By::kPlayersClick) {
      EXPECT_NE(sink_.asks[0].click, sink_.asks[1].click) << "two presses with one number open one window";
    }
  }
}

// Ctrl+N is the component's own key for a window on the page it shows: it is the page's request,
// and the component never sees it. N alone, and Ctrl with Alt (AltGr), are keys like any other.
TEST_F(StandInTest, CtrlNIsThePagesRequestForAWindowOnItsAddress) {
  create();
  fake::WebBrowser& o = object();
  o.show_document(L"http://h/\u9875\u9762");
  SetFocus(o.document);
  ASSERT_EQ(GetFocus(), o.document);
  BYTE saved[256];
  ASSERT_TRUE(GetKeyboardState(saved));
  auto press_n = [&](bool control, bool alt) {
    BYTE keys[256];
    std::copy(std::begin(saved), std::end(saved), keys);
    keys[VK_CONTROL] = control ? 0x80 : 0;
    keys[VK_MENU] = alt ? 0x80 : 0;
    SetKeyboardState(keys);
    MSG m{};
    m.hwnd = GetFocus();
    m.message = WM_KEYDOWN;
    m.wParam = 'N';
    const bool consumed = tk::win32::translate_browser_accelerator(m);
    SetKeyboardState(saved);
    return consumed;
  };
  o.accelerator_answer = S_FALSE;
  {  // a press of the player's just before: the key is still no click
    BYTE keys[256];
    std::copy(std::begin(saved), std::end(saved), keys);
    keys[VK_LBUTTON] = 0x80;
    SetKeyboardState(keys);
    MSG m{};
    m.hwnd = o.document;
    m.message = WM_LBUTTONDOWN;
    tk::win32::note_browser_press(m);
    SetKeyboardState(saved);
  }
  EXPECT_TRUE(press_n(true, false));
  EXPECT_EQ(sink_.windows, std::vector<std::string>{std::string("http://h/") + kPage936});
  EXPECT_EQ(sink_.asks.at(0).by, tk::native::NewWindowAsk::By::kPage) << "a key is no click";
  EXPECT_TRUE(o.keys.empty()) << "the component saw Ctrl+N";
  EXPECT_FALSE(press_n(false, false));
  EXPECT_FALSE(press_n(true, true));
  EXPECT_EQ(o.keys, (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN}));
  EXPECT_EQ(sink_.windows.size(), 1u);
  EXPECT_TRUE(o.own_windows.empty());
}

TEST_F(StandInTest, TheSinkMayEndTheComponentInsideItsEvent) {
  create();
  fake::WebBrowser& o = object();
  sink_.answer = [this](const std::string&) {
    browser_.reset();
    return false;
  };
  EXPECT_EQ(o.before_navigate(o.top_level(), L"http://h/"), VARIANT_TRUE);
  EXPECT_EQ(browser_, nullptr);
  EXPECT_EQ(o.calls.back(), "SetClientSite(null)");
  EXPECT_FALSE(o.advised());
  EXPECT_EQ(o.references(), 1u);
  EXPECT_EQ(GetWindow(browser_window_, GW_CHILD), nullptr);
  // Whatever the object still sends reaches no one.
  o.document_complete(o.top_level(), L"http://h/");
  EXPECT_TRUE(sink_.completions.empty());
}

// --- addresses from the component ---------------------------------------------------------------

TEST(AddressFromWide, IsCodePage936WithWhatItCannotHoldPercentEncoded) {
  const struct {
    const wchar_t* wide;
    std::string expected;
  } cases[] = {
      {L"http://h/a?b=1", "http://h/a?b=1"},
      {L"http://h/\u9875\u9762?q=\u6D4B\u8BD5", std::string("http://h/") + kPage936 + "?q=" + kTest936},
      // Outside code page 936: a letter with a best-fit look-alike and a character beyond the BMP.
      {L"http://h/\u00C0/x", "http://h/%C3%80/x"},
      {L"http://h/\U0001F600\u9875", std::string("http://h/%F0%9F%98%80") + "\xD2\xB3"},
      {L"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tk::win32::address_from_wide(c.wide), c.expected) << "for " << tk::win32::address_from_wide(c.wide);
  }
}

}  // namespace
