// The launcher as a user meets it: placement, outline, painting, buttons, dragging, and the
// web-browser control's settings, events and address reads.
#include "tests/fixture.h"

#include <algorithm>
#include <cstring>

#include "toolkit/description.h"
#include "toolkit/picture.h"
#include "toolkit/resources.h"
#include "tests/picture_facts.h"

namespace test {
namespace {

// A picture that is missing or does not decode fails the calling test through EXPECT rather than
// ASSERT, because ASSERT cannot be used in a function that returns a value. After a failed decode
// the caller gets a default Picture and carries on with the failure already recorded.
tk::Picture picture(const char* name) {
  const tk::resources::File* f = tk::resources::find(name);
  EXPECT_NE(f, nullptr) << name;
  auto p = tk::decode_picture(f->bytes);
  EXPECT_TRUE(p) << name;
  return p ? *p : tk::Picture{};
}

constexpr tk::sim::Point white_gap_near_top() { return {facts::kWhiteGapNearTop.x, facts::kWhiteGapNearTop.y}; }
constexpr tk::sim::Point bare_surface() { return {facts::kBareSurface.x, facts::kBareSurface.y}; }

// The skin's outline as measured independently: its rows of artwork and their runs.
void expect_skin_outline(const std::vector<tk::sim::Rect>& outline) {
  EXPECT_EQ(outline.size(), facts::kSkinRuns);
  for (const facts::SkinRow& row : facts::kSkinRows) EXPECT_EQ(facts::runs_at(outline, row.y), row.runs) << "row " << row.y;
  for (const tk::sim::Rect& r : outline) {
    ASSERT_TRUE(r.top >= facts::kSkinFirstRow && r.bottom <= facts::kSkinLastRow + 1 && r.height() == 1) << r.top;
    ASSERT_LE(r.right, 1100) << "columns 1100 to 1102 are always outside";
  }
}

// The launcher's description as the program embeds it: the one source of its controls' places.
const tk::WindowDescription& launcher_description() {
  static const std::unique_ptr<tk::WindowDescription> d = [] {
    for (const std::string& text : tk::testing::embedded_description_texts()) {
      if (text.find("启动器窗口") == std::string::npos) continue;
      tk::Result<std::unique_ptr<tk::WindowDescription>> parsed = tk::parse_description(text);
      EXPECT_TRUE(parsed) << parsed.failure().message;
      return std::move(parsed).value_or(nullptr);
    }
    return std::unique_ptr<tk::WindowDescription>();
  }();
  return *d;
}

// Returns a copy of the launcher's description with the first occurrence of `from` replaced. A
// missing `from` fails the test, since otherwise a changed description file would leave the test
// running on unaltered text. Nothing takes effect until the result goes to
// use_launcher_description.
std::string launcher_description_with(const std::string& from, const std::string& to) {
  for (std::string text : tk::testing::embedded_description_texts()) {
    if (text.find("启动器窗口") == std::string::npos) continue;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }
  return {};
}

// The replacement covers the whole set of descriptions, so the texts that are not the launcher's
// have to be handed back unchanged along with the new one. The tests call this before running the
// program, because the windows are built from the descriptions during the run.
void use_launcher_description(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> all;
  for (const std::string& t : tk::testing::embedded_description_texts()) {
    all.emplace_back(t.find("启动器窗口") != std::string::npos ? "launcher.json" : "game.json",
                     t.find("启动器窗口") != std::string::npos ? text : t);
  }
  tk::testing::replace_descriptions(all);
}

using Launcher = Client;

struct ScreenCase {
  tk::sim::Size screen;
  int left, top;
};
// GoogleTest finds this overload by the argument's type and uses it in failure messages instead of
// dumping the struct's bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.screen.width << "x" << c.screen.height; }

class LauncherOnAScreen : public Client, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(LauncherOnAScreen, IsCentredOnTheFullPrimaryScreenTruncatingTowardZero) {
  const ScreenCase& c = GetParam();
  sim.set_screen(c.screen);
  then([&, this] {
    const tk::sim::Rect r = sim.window_rect(launcher());
    EXPECT_EQ(r, (tk::sim::Rect{c.left, c.top, c.left + 1103, c.top + 756}));
    EXPECT_EQ(sim.client_size(launcher()), (tk::sim::Size{1103, 756}));
    EXPECT_EQ(sim.title(launcher()), "Lumdera");
    EXPECT_EQ(sim.active_window(), launcher());
  });
  EXPECT_EQ(run_and_close(), 0);
}

// Each corner is (screen - window) / 2 in integer arithmetic. For 1920x1080: 817 / 2 = 408 and 324
// / 2 = 162. For 1024x768: -79 / 2 = -39, where rounding down would give -40. For 800x600: -303 /
// 2 = -151 and -156 / 2 = -78.
INSTANTIATE_TEST_SUITE_P(Screens, LauncherOnAScreen,
                         ::testing::Values(ScreenCase{{1920, 1080}, 408, 162}, ScreenCase{{1024, 768}, -39, 6},
                                           ScreenCase{{800, 600}, -151, -78}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter's name, so the two sizes are joined by a plain "x".
                           return std::to_string(info.param.screen.width) + "x" +
                                  std::to_string(info.param.screen.height);
                         });

TEST_F(Launcher, IsShapedBeforeItIsFirstShownAndKeepsItsOutline) {
  std::vector<tk::sim::Rect> outline;
  then([&, this] {
    const auto* region = sim.region(launcher());
    ASSERT_NE(region, nullptr);
    outline = *region;
    expect_skin_outline(outline);
    sim.user_minimize(launcher());
    sim.user_restore(launcher());
    tk::set_visible(launcher::kWindow, false);
    tk::set_visible(launcher::kWindow, true);
    EXPECT_EQ(*sim.region(launcher()), outline);
  });
  EXPECT_EQ(run_and_close(), 0);
  const auto& log = sim.log();
  const auto shaped = std::find(log.begin(), log.end(), "region Lumdera");
  const auto shown = std::find(log.begin(), log.end(), "shown Lumdera");
  ASSERT_NE(shaped, log.end());
  EXPECT_LT(shaped, shown);
}

TEST_F(Launcher, APressOnWhiteSkinOrTheRightmostColumnsReachesTheWindowBehind) {
  const tk::sim::Point gap = white_gap_near_top();
  tk::Handle behind = 0;
  then([&, this] {
    behind = sim.create_foreign_window(sim.window_rect(launcher()));
    sim.activate(launcher());
    const tk::sim::Point origin = on_launcher(0, 0);
    for (const tk::sim::Point p : {gap, tk::sim::Point{1100, 400}, tk::sim::Point{1102, 10}, tk::sim::Point{1101, 755}}) {
      const int before = sim.presses_received_by(behind);
      sim.click({origin.x + p.x, origin.y + p.y});
      EXPECT_EQ(sim.presses_received_by(behind), before + 1) << p.x << "," << p.y;
    }
    // Columns 1100 to 1102 show what lies behind, never the launcher.
    const tk::sim::Image shot = sim.screenshot();
    for (int y = 0; y < 756; y += 50) {
      for (int x = 1100; x < 1103; ++x) EXPECT_EQ(shot.at(origin.x + x, origin.y + y), 0xC0C0C0u) << x << "," << y;
    }
    EXPECT_EQ(shot.at(origin.x + gap.x, origin.y + gap.y), 0xC0C0C0u);
    // A solid point is the launcher's own.
    const tk::sim::Point solid = bare_surface();
    EXPECT_EQ(sim.window_at({origin.x + solid.x, origin.y + solid.y}), launcher());
    EXPECT_EQ(shot.at(origin.x + solid.x, origin.y + solid.y), facts::kBareSurfaceColour);
  });
  EXPECT_EQ(run_and_close(), 0);
}

TEST_F(Launcher, ShapeFromAnEmptyOrUndecodablePictureChangesNothing) {
  then([this] {
    const std::vector<tk::sim::Rect> outline = *sim.region(launcher());
    const std::uint8_t garbage[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_EQ(tk::set_shape_from_picture(launcher::kWindow, {}, 0xFFFFFF), 0);
    EXPECT_EQ(tk::set_shape_from_picture(launcher::kWindow, garbage, 0xFFFFFF), 0);
    EXPECT_EQ(*sim.region(launcher()), outline);
    // Another picture replaces the outline; the colour is a COLORREF, so 0x0000FF is red.
    const tk::resources::File* close = tk::resources::find("pictures/close.jpg");
    EXPECT_EQ(tk::set_shape_from_picture(launcher::kWindow, close->bytes, 0x0000FF), 1);
    // No pixel of that picture is pure red: every one of its 22 rows of 20 is kept whole.
    std::vector<tk::sim::Rect> whole;
    for (int y = 0; y < 22; ++y) whole.push_back({0, y, 20, y + 1});
    EXPECT_EQ(*sim.region(launcher()), whole);
    // The same bytes as the window's own skin give the skin's outline back.
    const tk::Bytes own = tk::read_background_picture(launcher::kWindow);
    EXPECT_EQ(tk::set_shape_from_picture(launcher::kWindow, own, 0xFFFFFF), 1);
    EXPECT_EQ(*sim.region(launcher()), outline);
  });
  EXPECT_EQ(run_and_close(), 0);
}

TEST_F(Launcher, ReadsItsBackgroundPictureAsStored) {
  then([] {
    const tk::Bytes bytes = tk::read_background_picture(launcher::kWindow);
    const tk::resources::File* f = tk::resources::find("pictures/launcher_skin.gif");
    // The form of std::equal with both end iterators also compares the lengths, so a truncated or
    // padded copy fails.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), f->bytes.begin(), f->bytes.end()));
    // The game window has no picture to give at this point, and the read answers with empty bytes.
    EXPECT_TRUE(tk::read_background_picture(game::kWindow).empty());
  });
  EXPECT_EQ(run_and_close(), 0);
}

struct ClickCase {
  const char* name;
  bool leave_and_return;
  bool release_on_other;
  bool release_outside;
  // Another window takes the capture while the button is held, and lets it go again.
  bool capture_taken;
  int clicks;
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class PictureButtonClick : public Client, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(PictureButtonClick, OnlyAPressAndAReleaseOnTheButtonItselfClick) {
  const ClickCase& c = GetParam();
  then([&, this] {
    const tk::sim::Point on_button = centre_of(launcher::kRechargeButton);
    sim.press(on_button);
    if (c.capture_taken) {
      sim.set_capture(launcher());
      sim.release_capture();
    }
    if (c.leave_and_return) {
      sim.move_mouse(on_launcher(600, 400));
      sim.move_mouse(on_button);
    }
    const tk::sim::Point at = c.release_on_other ? centre_of(launcher::kOfficialSiteButton)
                          : c.release_outside ? on_launcher(600, 400)
                                              : on_button;
    sim.move_mouse(at);
    sim.release(at);
    EXPECT_EQ(sim.opened_addresses().size(), static_cast<std::size_t>(c.clicks));
    EXPECT_EQ(sim.capture(), 0u);
  });
  EXPECT_EQ(run_and_close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Gestures, PictureButtonClick,
                         ::testing::Values(ClickCase{"PressAndReleaseOnIt", false, false, false, false, 1},
                                           ClickCase{"ReleaseOutside", false, false, true, false, 0},
                                           ClickCase{"ReleaseOnAnotherButton", false, true, false, false, 0},
                                           ClickCase{"LeaveAndComeBackBeforeRelease", true, false, false, false, 1},
                                           // The press ended with the capture: the release is no click.
                                           ClickCase{"CaptureTakenAwayBeforeRelease", false, false, false, true, 0}),
                         [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST_F(Launcher, PaintsButtonsBlackUnderTheirPicturesAndThePanelAroundTheBrowser) {
  then([this] {
    const tk::sim::Image shot = sim.screenshot();
    const tk::sim::Point o = on_launcher(0, 0);
    auto px = [&](int x, int y) { return shot.at(o.x + x, o.y + y); };
    // Each button shows its picture at natural size from its top-left corner, clipped, on black,
    // where the launcher's description places it.
    std::size_t buttons = 0;
    for (const tk::ControlDescription& b : launcher_description().controls) {
      if (b.kind != tk::ControlKind::kPictureButton) continue;
      ++buttons;
      const tk::Picture p = picture(b.picture.c_str());
      for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
          const std::uint32_t expected = (x < p.width && y < p.height) ? p.at(x, y) : 0x000000;
          ASSERT_EQ(px(b.left + x, b.top + y), expected) << b.picture << " at " << x << "," << y;
        }
      }
      // The decoder's colours checked as well: the pictures' measured pixels show where they belong.
      for (const facts::Pixel& f : facts::kPixels) {
        if (f.picture != b.picture) continue;
        EXPECT_PRED3(facts::near, px(b.left + f.x, b.top + f.y), f.rgb, f.tolerance) << b.picture << " at " << f.x << "," << f.y;
      }
    }
    EXPECT_EQ(buttons, 6u);
    // The panel's strips are black; the browser shows exactly in columns 52..1047, rows 140..700.
    for (int y = 140; y < 710; y += 7) {
      for (int x = 48; x < 52; ++x) ASSERT_EQ(px(x, y), 0x000000u) << x << "," << y;
    }
    for (int x = 48; x < 1048; x += 9) {
      for (int y = 701; y < 710; ++y) ASSERT_EQ(px(x, y), 0x000000u) << x << "," << y;
    }
    for (const tk::sim::Point p : {tk::sim::Point{52, 140}, tk::sim::Point{1047, 140}, tk::sim::Point{52, 700}, tk::sim::Point{1047, 700}}) {
      EXPECT_EQ(px(p.x, p.y), tk::sim::kPageColour) << p.x << "," << p.y;
    }
    EXPECT_NE(px(1048, 300), tk::sim::kPageColour);
    EXPECT_NE(px(600, 139), tk::sim::kPageColour);
    // Elsewhere the tiled skin shows as it is (its white is outside the outline).
    for (const facts::Pixel& f : facts::kPixels) {
      if (f.picture == std::string("pictures/launcher_skin.gif") && f.rgb != 0xFFFFFF) {
        EXPECT_EQ(px(f.x, f.y), f.rgb) << f.x << "," << f.y;
      }
    }
  });
  EXPECT_EQ(run_and_close(), 0);
}

TEST_F(Launcher, ShowsTheHandOverButtonsOnly) {
  then([this] {
    for (tk::ControlRef b : {launcher::kCloseButton, launcher::kMinimizeButton, launcher::kOfficialSiteButton,
                             launcher::kRechargeButton, launcher::kForumButton, launcher::kCustomerServiceButton}) {
      EXPECT_EQ(sim.cursor(control(b)), tk::native::Cursor::kHand) << b.name;
    }
    // The window itself and the panel keep the arrow, so the hand cannot come from a setting
    // applied to the whole launcher.
    EXPECT_EQ(sim.cursor(launcher()), tk::native::Cursor::kArrow);
    EXPECT_EQ(sim.cursor(control(launcher::kBlackPanel)), tk::native::Cursor::kArrow);
  });
  EXPECT_EQ(run_and_close(), 0);
}

struct DragCase {
  const char* name;
  tk::sim::Point from;  // launcher client coordinates
  bool moves;
};
void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

class LauncherDrag : public Client, public ::testing::WithParamInterface<DragCase> {};

TEST_P(LauncherDrag, MovesTheLauncherFromItsSurfaceAndThePanelStripsOnly) {
  const DragCase& c = GetParam();
  then([&, this] {
    const tk::sim::Rect before = sim.window_rect(launcher());
    const tk::sim::Point from = on_launcher(c.from.x, c.from.y);
    sim.drag(from, {from.x + 30, from.y + 20});
    const tk::sim::Rect after = sim.window_rect(launcher());
    const tk::sim::Rect moved{before.left + 30, before.top + 20, before.right + 30, before.bottom + 20};
    EXPECT_EQ(after, c.moves ? moved : before);
  });
  EXPECT_EQ(run_and_close(), 0);
}

// The strip points lie in the parts of the black panel that the browser leaves free: column 49 is
// within 48 to 51, and row 705 within 701 to 709. The last two points are on a button and on the
// browser, which use the mouse themselves.
INSTANTIATE_TEST_SUITE_P(From, LauncherDrag,
                         ::testing::Values(DragCase{"Surface", bare_surface(), true},
                                           DragCase{"LeftStrip", {49, 300}, true},
                                           DragCase{"BottomStrip", {500, 705}, true},
                                           DragCase{"Button", {1030, 55}, false},
                                           DragCase{"Browser", {600, 400}, false}),
                         [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST_F(Launcher, LoginBrowserHasItsSettingsAndStartsOnTheLoginPage) {
  then([this] {
    tk::sim::Browser* b = login_browser();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text_zoom(), 2);
    EXPECT_FALSE(b->offline());
    EXPECT_TRUE(b->silent());
    // The skinned launcher is no window for a page to take the screen or the pointer in.
    EXPECT_FALSE(b->full_screen());
    EXPECT_EQ(b->navigations_started(), std::vector<std::string>{"http://127.0.0.1:18080/login/index.php"});
    EXPECT_EQ(read_address(launcher::kLoginBrowser), "http://127.0.0.1:18080/login/index.php");
    // The browser window is the control's own, inside the panel, with the component as its only child.
    const tk::Handle bw = tk::browser_window(launcher::kLoginBrowser);
    EXPECT_EQ(sim.window_rect(bw), (tk::sim::Rect{4, -1, 1006, 561}));
    EXPECT_EQ(sim.children(bw), std::vector<tk::Handle>{b->component_window()});
    EXPECT_EQ(sim.client_size(b->component_window()), (tk::sim::Size{1002, 562}));
  });
  EXPECT_EQ(run_and_close(), 0);
}

// The text zoom a description writes, and the one the browser gets.
class TextZoom : public Client, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(TextZoom, IsClampedToItsRange) {
  const auto [written, applied] = GetParam();
  // The search text includes the current value 2, so changing the zoom in the description means
  // changing it here too; the helper fails the test if it no longer matches.
  use_launcher_description(launcher_description_with("\"text zoom\": 2", "\"text zoom\": " + std::to_string(written)));
  then([&, this] { EXPECT_EQ(login_browser()->text_zoom(), applied); });
  EXPECT_EQ(run_and_close(), 0);
}

// One value beyond each end of the range 0 to 4: 9 becomes 4 and -3 becomes 0.
INSTANTIATE_TEST_SUITE_P(Written, TextZoom, ::testing::Values(std::pair{9, 4}, std::pair{-3, 0}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                           // The name depends only on the sign, and GoogleTest requires distinct
                           // names, so a further value needs a further name here.
                           return info.param.first < 0 ? "BelowTheRange" : "AboveTheRange";
                         });

TEST_F(Launcher, TheFirstNavigationDuringTheLoadReachesNoHandler) {
  // Even a login address with the game-start marker cannot start the game from inside the load.
  use_launcher_description(launcher_description_with("/login/index.php", "/login/index.php?game=lmdr"));
  then([this] {
    // The game window not being loaded and the launcher still being visible show that no handler
    // acted on the marker. The address read after them shows that the navigation did take place,
    // so the test does not pass merely because nothing was loaded.
    EXPECT_FALSE(tk::is_loaded(game::kWindow));
    EXPECT_TRUE(tk::visible(launcher::kWindow));
    EXPECT_EQ(read_address(launcher::kLoginBrowser), "http://127.0.0.1:18080/login/index.php?game=lmdr");
  });
  EXPECT_EQ(run_and_close(), 0);
}

TEST_F(Launcher, UndecodablePicturesLeaveAPlainWindowAndBlackButtonsThatStillWork) {
  // Names of embedded files that are no pictures: the checks at start-up pass, decoding fails.
  std::string text = launcher_description_with("\"pictures/launcher_skin.gif\"", "\"game.json\"");
  const std::size_t at = text.find("\"pictures/recharge.jpg\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::strlen("\"pictures/recharge.jpg\""), "\"game.json\"");
  use_launcher_description(text);
  then([this] {
    EXPECT_EQ(sim.region(launcher()), nullptr) << "no outline is cut from an undecodable skin";
    const tk::sim::Image shot = sim.screenshot();
    const tk::sim::Point o = on_launcher(0, 0);
    EXPECT_EQ(shot.at(o.x + 20, o.y + 400), 0xF0F0F0u) << "the button-face colour shows instead";
    EXPECT_EQ(shot.at(o.x + 1101, o.y + 10), 0xF0F0F0u) << "a plain rectangle, all of it the window's";
    for (int y = 100; y < 135; y += 5) {
      for (int x = 272; x < 428; x += 13) ASSERT_EQ(shot.at(o.x + x, o.y + y), 0x000000u);
    }
    click_control(launcher::kRechargeButton);
    EXPECT_EQ(sim.opened_addresses(), std::vector<std::string>{"http://127.0.0.1:18081/?payway=1&name=lmdr"});
  });
  EXPECT_EQ(run_and_close(), 0);
}

// --- the web-browser control's event address, with two browsers of one window ------------------

namespace two {
constexpr tk::WindowRef kWindow{"双浏览窗口"};
constexpr tk::ControlRef kA{kWindow, "甲"};
constexpr tk::ControlRef kB{kWindow, "乙"};
// Handlers are plain functions without captures, so what they observe and what they should answer
// pass through these two variables. They outlive a single test case, and each case has to set them
// afresh.
std::vector<std::string> seen;
tk::Reply answer = tk::kNoReply;

// Reads A's address before and after starting a navigation in B. If the two controls shared one
// event address, B's nested events would overwrite it and the second reading would give B's
// address or none.
tk::Reply a_navigates() {
  seen.push_back("A sees " + std::string(tk::read_address(kA).c_str()));
  tk::write_address(kB, "http://b/next");  // B's events run nested in A's handler
  seen.push_back("A still sees " + std::string(tk::read_address(kA).c_str()));
  return answer;
}
tk::Reply b_navigates() {
  // Runs inside A's handler, so it also records that A's event address is still readable while B's
  // own event is being handled.
  seen.push_back("B sees " + std::string(tk::read_address(kB).c_str()) + ", A reads " + tk::read_address(kA).c_str());
  return tk::kNoReply;
}
tk::Reply a_complete() {
  seen.push_back("A completes " + std::string(tk::read_address(kA).c_str()));
  return tk::kNoReply;
}
// Ties the handler names written in kDescription to the functions; the two have to agree.
constexpr tk::HandlerEntry kHandlers[] = {{"a_navigates", a_navigates}, {"b_navigates", b_navigates}, {"a_complete", a_complete}};
int entry() {
  tk::load_startup_window(kWindow);
  tk::run_message_loop();
  return 0;
}
// Two browsers side by side in one window. The second has no address, so it has nothing to report
// until A's handler sends it somewhere, and only the first reports completed documents.
const char* kDescription = R"({"name":"双浏览窗口","left":0,"top":0,"width":400,"height":300,"border":"resizable",
  "controls":[
    {"name":"甲","kind":"web-browser","left":0,"top":0,"width":200,"height":300,"address":"http://a/start",
     "events":{"about-to-navigate":"a_navigates","document-complete":"a_complete"}},
    {"name":"乙","kind":"web-browser","left":200,"top":0,"width":200,"height":300,
     "events":{"about-to-navigate":"b_navigates"}}]})";
}  // namespace two

// What A's handler returns, and whether the navigation then goes ahead.
struct AnswerCase {
  const char* name;
  tk::Reply answer;
  bool proceeds;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class BrowserControl : public Client, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(BrowserControl, EachControlHoldsItsOwnEventAddressOnlyWhileItsHandlerRuns) {
  const AnswerCase& c = GetParam();
  tk::testing::replace_descriptions({{"two.json", two::kDescription}});
  two::seen.clear();
  two::answer = c.answer;
  then([&, this] {
    tk::sim::Browser* a = sim.browser(tk::browser_window(two::kA));
    // Outside any handler the address read is the one shown at top level.
    EXPECT_EQ(std::string(tk::read_address(two::kA).c_str()), "http://a/start");
    EXPECT_TRUE(tk::read_address(two::kB).absent());
    two::seen.clear();
    EXPECT_EQ(a->page_navigates("http://a/frame-page", true), c.proceeds);
    EXPECT_EQ(std::string(tk::read_address(two::kA).c_str()), "http://a/start");
    std::vector<std::string> expected = {"A sees http://a/frame-page", "B sees http://b/next, A reads http://a/frame-page",
                                         "A still sees http://a/frame-page"};
    if (c.proceeds) expected.push_back("A completes http://a/frame-page");
    EXPECT_EQ(two::seen, expected);
    tk::destroy_window(two::kWindow);
  });
  EXPECT_EQ(tk::run(two::kHandlers, two::entry), 0);
}

// Returning nothing and returning a plain 1 both let the navigation continue; it takes the
// dedicated cancel reply to stop it.
INSTANTIATE_TEST_SUITE_P(Answers, BrowserControl,
                         ::testing::Values(AnswerCase{"NoResult", tk::kNoReply, true},
                                           AnswerCase{"True", tk::reply(1), true},
                                           AnswerCase{"CancelNavigation", tk::kCancelNavigation, false}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
