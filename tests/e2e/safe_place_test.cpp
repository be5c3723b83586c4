// The gtk client end to end against hostile pages: downloads, window floods, redirects to files,
// the storage quota, full screen and the pointer.
// GoogleTest before Xlib (through lumdera.h), whose macros (None, Bool) would clash with its names.
#include "lumdera.h"

namespace e2e {
namespace {

// --- the browser as a safe place -----------------------------------------------------------------

// Where the hostile pages' halves are, in launcher client coordinates.
constexpr int kPageLeftHalfX = kLoginPageArea.x + kLoginPageArea.width / 4;
constexpr int kPageRightHalfX = kLoginPageArea.x + kLoginPageArea.width * 3 / 4;
constexpr int kPageMiddleY = kLoginPageArea.y + kLoginPageArea.height / 2;

const std::string kPlayersReport = "the player's own report, not to be lost\n";

// How the player starts a download (one the page starts by itself asks nothing: downloads_test.cpp).
enum class DownloadFrom { kPageLink, kGamePageMenu };

class LumderaDownload : public Lumdera, public ::testing::WithParamInterface<DownloadFrom> {};

TEST_P(LumderaDownload, AsksWhereToSaveAndCancelLeavesTheFolderAsItWas) {
  const DownloadFrom from = GetParam();
  // A file of the name the download suggests is there already, and one more.
  ASSERT_TRUE(write_file(home_->downloads() + "/report.txt", kPlayersReport));
  ASSERT_TRUE(write_file(home_->downloads() + "/notes.txt", "other\n"));
  const auto before = folder_state(home_->downloads());
  const int attachments = requests("GET /attachment");
  ASSERT_TRUE(hostile(from == DownloadFrom::kPageLink ? "downloads" : "to_game"));
  const int logins = requests("GET /login/index.php");
  const int game_beats = requests("GET /report?page=game");
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return requests("GET /login/index.php") > logins; }, kPageTimeoutMs));
  if (from == DownloadFrom::kPageLink) {
    pause_ms(1500);
    click_launcher(kPageLeftHalfX, kPageMiddleY);
  } else if (from == DownloadFrom::kGamePageMenu) {
    const Window game = game_window();
    ASSERT_NE(game, 0u);
    ASSERT_TRUE(wait_until([&] { return requests("GET /report?page=game") > game_beats + 2; }, kPageTimeoutMs));
    const Box c = desk_.box_of(game);
    desk_.click(centre_x(c), centre_y(c), 3);
    ASSERT_TRUE(wait_until([&] { return !desk_.popups_of(client_.pid()).empty(); }, 5000)) << "no context menu";
    shot("download-context-menu");
    // Open Link, Open Link in New Window, Download Linked File.
    for (int i = 0; i < 3; ++i) desk_.key("Down");
    desk_.key("Return");
  }
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs)) << "the download did not ask where to save";
  pause_ms(500);
  shot(std::string("save-dialog-") + ::testing::PrintToString(static_cast<int>(from)));
  EXPECT_EQ(requests("GET /attachment"), attachments + 1);
  desk_.key("Escape");
  EXPECT_TRUE(save_dialog_gone(5000));
  pause_ms(1500);
  EXPECT_EQ(folder_state(home_->downloads()), before) << "the folder changed without the player's yes";
  EXPECT_TRUE(windows_named(kSaveDialog).empty()) << "asked again";
  EXPECT_TRUE(client_.running());
}

INSTANTIATE_TEST_SUITE_P(Sources, LumderaDownload,
                         ::testing::Values(DownloadFrom::kPageLink, DownloadFrom::kGamePageMenu),
                         [](const ::testing::TestParamInfo<DownloadFrom>& info) {
                           switch (info.param) {
                             case DownloadFrom::kPageLink: return "PageLink";
                             case DownloadFrom::kGamePageMenu: return "GamePageMenu";
                           }
                           return "";
                         });

TEST_F(Lumdera, SavingWritesTheChosenFileAndReplacesOneOnlyAfterTheQuestion) {
  const std::string folder = home_->downloads();
  ASSERT_TRUE(write_file(folder + "/report.txt", kPlayersReport));
  ASSERT_TRUE(hostile("downloads"));
  const int logins = requests("GET /login/index.php");
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return requests("GET /login/index.php") > logins; }, kPageTimeoutMs));
  pause_ms(1500);

  // A new name: the question starts in the Downloads folder with the page's name, and Save
  // writes the download there, under that name alone.
  click_launcher(kPageRightHalfX, kPageMiddleY);
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs));
  pause_ms(500);
  desk_.key("Return");
  const std::string saved = folder + "/new-report.bin";
  EXPECT_TRUE(wait_until([&] { return read_file(saved).size() == 200000; }, 10000)) << "nothing saved";
  EXPECT_EQ(read_file(saved), attachment_bytes("new-report.bin", 200000));
  pause_ms(500);
  std::set<std::string> names;
  for (const auto& [name, facts] : folder_state(folder)) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"new-report.bin", "report.txt"}));

  // The player's file of the same name: the dialog asks before it replaces it, and yes to both
  // questions puts the download in its place, and nothing else is left.
  click_launcher(kPageLeftHalfX, kPageMiddleY);
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs));
  pause_ms(500);
  std::size_t with_dialog = viewable_windows();
  desk_.key("Return");
  ASSERT_TRUE(wait_until([&] { return viewable_windows() > with_dialog; }, 5000)) << "replaced without asking";
  pause_ms(300);
  desk_.key("Return");
  EXPECT_TRUE(wait_until([&] { return read_file(folder + "/report.txt") == attachment_bytes("report.txt", 4096); }, 10000));
  names.clear();
  for (const auto& [name, facts] : folder_state(folder)) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"new-report.bin", "report.txt"}));

  // No to the second question keeps the file (after a no, the site asks nothing for a while:
  // this comes last).
  const auto before = folder_state(folder);
  click_launcher(kPageLeftHalfX, kPageMiddleY);
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs));
  pause_ms(500);
  with_dialog = viewable_windows();
  desk_.key("Return");
  ASSERT_TRUE(wait_until([&] { return viewable_windows() > with_dialog; }, 5000)) << "replaced without asking";
  pause_ms(500);
  shot("save-dialog-asks-before-replacing");
  desk_.key("Escape");
  EXPECT_TRUE(wait_until([&] { return viewable_windows() == with_dialog; }, 5000));
  desk_.key("Escape");
  EXPECT_TRUE(save_dialog_gone(5000));
  pause_ms(1500);
  EXPECT_EQ(folder_state(folder), before);
}

TEST_F(Lumdera, APageThatStartsFiftyDownloadsAtAClickAsksOnceAndWritesNothing) {
  ASSERT_TRUE(hostile("download_flood"));
  const int attachments = requests("GET /attachment");
  const int logins = requests("GET /login/index.php");
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return requests("GET /login/index.php") > logins; }, kPageTimeoutMs));
  pause_ms(1500);
  click_launcher(kPageBlankX, kPageBlankY);
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs));
  // The others arrive while the question is open, and are refused.
  EXPECT_TRUE(wait_until([&] { return requests("GET /attachment") - attachments >= 50; }, 10000))
      << requests("GET /attachment") - attachments << " of the page's downloads were asked for";
  pause_ms(1500);
  shot("download-flood");
  EXPECT_EQ(windows_named(kSaveDialog).size(), 1u);
  desk_.key("Escape");
  EXPECT_TRUE(save_dialog_gone(5000));
  pause_ms(2000);
  EXPECT_TRUE(windows_named(kSaveDialog).empty()) << "a refused download asked after all";
  EXPECT_TRUE(folder_state(home_->downloads()).empty());
  EXPECT_TRUE(client_.running());
}

TEST_F(Lumdera, AWindowFloodReachesTheDesktopsBrowserOnceASecondAndTenTimesAMinute) {
  ASSERT_TRUE(hostile("window_flood"));
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return !home_->opened_addresses().empty(); }, kPageTimeoutMs));
  pause_ms(4500);
  const std::size_t early = home_->opened_addresses().size();
  EXPECT_GE(early, 3u);
  EXPECT_LE(early, 6u) << "more than one a second";
  EXPECT_TRUE(wait_until([&] { return home_->opened_addresses().size() >= 10; }, 15000));
  pause_ms(3000);
  const std::vector<std::string> opened = home_->opened_addresses();
  EXPECT_EQ(opened.size(), 10u) << "more than ten a minute";
  for (const std::string& a : opened) EXPECT_EQ(a.rfind(official_site() + "/?flood=", 0), 0u) << a;
  EXPECT_TRUE(other_windows().empty()) << "the client opened a window of its own";
  EXPECT_TRUE(client_.running());
}

// The ids the page of that name reported itself with (each load has a new one), in order, in the
// request log from byte `from` on.
std::vector<std::string> page_ids(const std::string& page, std::size_t from) {
  std::vector<std::string> ids;
  std::istringstream in(read_file(required("E2E_REQUEST_LOG")).substr(from));
  const std::string key = "/report?page=" + page + "&id=";
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    const std::string id = line.substr(at + key.size(), line.find('&', at + key.size()) - at - key.size());
    if (ids.empty() || ids.back() != id) ids.push_back(id);
  }
  return ids;
}

TEST_F(Lumdera, RedirectsToAFileLeaveTheSharedEngineAndBothPagesAsTheyWere) {
  ASSERT_TRUE(hostile("redirects", "redirects"));
  const std::size_t log_from = read_file(required("E2E_REQUEST_LOG")).size();
  const int logins = requests("GET /login/index.php"), plays = requests("GET /game/play.php");
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return requests("GET /to-file?login-top") > 0; }, kPageTimeoutMs));
  const std::set<pid_t> engines = engine_processes(client_.pid());
  ASSERT_FALSE(engines.empty());
  EXPECT_EQ(requests("GET /to-file?login-frame"), 1);
  const Window game = game_window();
  ASSERT_NE(game, 0u) << "the login page did not live on to start the game";
  ASSERT_TRUE(wait_until([&] { return requests("GET /to-file?game-top") > 0; }, kPageTimeoutMs));
  EXPECT_EQ(requests("GET /to-file?game-frame"), 1);
  const int beats = requests("GET /report?page=game");
  pause_ms(2000);
  EXPECT_GT(requests("GET /report?page=game"), beats) << "the game page went quiet";
  EXPECT_EQ(engine_processes(client_.pid()), engines) << "the engine process went";
  // Each page was loaded once and kept its state: one id from first to last.
  EXPECT_EQ(requests("GET /login/index.php"), logins + 1);
  EXPECT_EQ(requests("GET /game/play.php"), plays + 1);
  EXPECT_EQ(page_ids("login", log_from).size(), 1u);
  EXPECT_EQ(page_ids("game", log_from).size(), 1u);
  shot("after-redirects-to-a-file");
  EXPECT_TRUE(client_.running());
}

TEST_F(Lumdera, ThePagesStorageHasAQuotaTheEngineEnforces) {
  ASSERT_TRUE(hostile("storage"));
  ASSERT_NE(start(), 0u);
  std::string report;
  ASSERT_TRUE(wait_until(
      [&] {
        std::istringstream in(read_file(required("E2E_REQUEST_LOG")));
        for (std::string line; std::getline(in, line);) {
          if (line.find("/report?page=storage&") != std::string::npos) report = line.substr(line.find("mb="));
        }
        return !report.empty();
      },
      60000))
      << "the page never said how far it got";
  const int stored = std::atoi(report.c_str() + 3);
  EXPECT_NE(report.find("error=QuotaExceededError"), std::string::npos) << report;
  EXPECT_LE(stored, 50) << report;
  EXPECT_GT(stored, 0) << "nothing could be stored at all: " << report;
}

// What a hostile page reported of itself, "KEY=VALUE", in order, from byte `from` of the log on.
std::vector<std::string> page_reports(const std::string& page, const std::string& key, std::size_t from) {
  std::vector<std::string> out;
  std::istringstream in(read_file(required("E2E_REQUEST_LOG")).substr(from));
  const std::string prefix = "/report?page=" + page + "&" + key + "=";
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(prefix);
    if (at != std::string::npos) out.push_back(line.substr(at + prefix.size()));
  }
  return out;
}

TEST_F(Lumdera, TheLoginPageGetsNeitherFullScreenNorThePointerAndTheGamePageBothUntilEscape) {
  ASSERT_TRUE(hostile("full_screen", "full_screen"));
  const std::size_t log_from = read_file(required("E2E_REQUEST_LOG")).size();
  const int logins = requests("GET /login/index.php");
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return requests("GET /login/index.php") > logins; }, kPageTimeoutMs));
  pause_ms(1500);
  const Box placed = launcher_box();
  click_launcher(kPageLeftHalfX, kPageMiddleY);
  EXPECT_TRUE(wait_until([&] { return page_reports("login", "fullscreen", log_from).size() == 1 &&
                                      page_reports("login", "pointerlock", log_from).size() == 1; }, 5000));
  EXPECT_EQ(page_reports("login", "fullscreen", log_from), std::vector<std::string>{"refused"});
  EXPECT_EQ(page_reports("login", "pointerlock", log_from), std::vector<std::string>{"refused"});
  EXPECT_EQ(launcher_box(), placed);
  EXPECT_FALSE(desk_.has_state(launcher_, "_NET_WM_STATE_FULLSCREEN"));

  // The page goes on to the game, whose window may be taken whole, and the pointer with it.
  const Window game = game_window();
  ASSERT_NE(game, 0u);
  pause_ms(1500);
  const Box c = desk_.box_of(game);
  desk_.click(centre_x(c), centre_y(c));
  EXPECT_TRUE(wait_until([&] { return desk_.has_state(game, "_NET_WM_STATE_FULLSCREEN"); }, 5000));
  EXPECT_TRUE(wait_until([&] { return page_reports("game", "pointerlock", log_from).size() == 1; }, 5000));
  EXPECT_EQ(page_reports("game", "fullscreen", log_from), std::vector<std::string>{"on"});
  EXPECT_EQ(page_reports("game", "pointerlock", log_from), std::vector<std::string>{"on"});
  shot("game-page-full-screen");
  // One Escape gives both back.
  desk_.key("Escape");
  EXPECT_TRUE(wait_until([&] { return !desk_.has_state(game, "_NET_WM_STATE_FULLSCREEN"); }, 5000));
  EXPECT_TRUE(wait_until([&] { return page_reports("game", "pointerlock", log_from).size() == 2; }, 5000));
  EXPECT_EQ(page_reports("game", "fullscreen", log_from), (std::vector<std::string>{"on", "off"}));
  EXPECT_EQ(page_reports("game", "pointerlock", log_from), (std::vector<std::string>{"on", "off"}));
}

}  // namespace
}  // namespace e2e
