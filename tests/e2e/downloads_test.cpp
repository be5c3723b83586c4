// The gtk client's downloads end to end against hostile pages: a page that asks again and again,
// one that asks from behind the game window, links planted where the download is written, and a
// download without an end.
// GoogleTest before Xlib (through lumdera.h), whose macros (None, Bool) would clash with its names.
#include "lumdera.h"

#include <X11/Xutil.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <atomic>
#include <thread>

namespace e2e {
namespace {

constexpr int kPageLeftHalfX = kLoginPageArea.x + kLoginPageArea.width / 4;
constexpr int kPageRightHalfX = kLoginPageArea.x + kLoginPageArea.width * 3 / 4;
constexpr int kPageMiddleY = kLoginPageArea.y + kLoginPageArea.height / 2;

// The title of the message that a download the player said yes to left no file.
std::string lost_title(const std::string& name) { return "下载未完成：" + name; }

class LumderaDownloads : public Lumdera {
 protected:
  bool login_page_up() {
    const int logins = requests("GET /login/index.php");
    if (!wait_until([&] { return requests("GET /login/index.php") > logins; }, kPageTimeoutMs)) return false;
    pause_ms(1500);
    return true;
  }

  Window save_dialog() {
    const std::vector<Window> dialogs = windows_named(kSaveDialog);
    return dialogs.size() == 1 ? dialogs.front() : 0;
  }

  Window transient_for(Window w) {
    ::Window parent = 0;
    return XGetTransientForHint(desk_.display(), w, &parent) ? parent : 0;
  }

  // Every entry under `root`, with its kind, mode and bytes or link target, by its path there;
  // left out: the client's own folders of data and cache, and the desktop's list of recently
  // used files, where the save dialog notes the file saved.
  std::map<std::string, std::string> tree_state(const std::string& root, const std::string& under = "") {
    std::map<std::string, std::string> out;
    DIR* d = opendir((root + under).c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string relative = under + "/" + name;
      if (relative == "/.cache" || relative == "/.local/share/zentapa-lumdera" || relative == "/runtime" ||
          relative == "/.local/share/recently-used.xbel") {
        continue;
      }
      const std::string path = root + relative;
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) continue;
      std::ostringstream facts;
      facts << std::oct << st.st_mode << std::dec << ' ';
      if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX] = {};
        facts << "-> " << std::string(target, std::max<ssize_t>(0, readlink(path.c_str(), target, sizeof target)));
      } else if (S_ISREG(st.st_mode)) {
        facts << read_file(path);
      }
      out[relative] = facts.str();
      if (S_ISDIR(st.st_mode)) out.merge(tree_state(root, relative));
    }
    closedir(d);
    return out;
  }
};

// --- a page that asks again and again ------------------------------------------------------------

TEST_F(LumderaDownloads, APageGetsNoQuestionWithoutThePlayersClickAndNoneAgainForAWhileAfterANo) {
  ASSERT_TRUE(hostile("download_loop"));
  const std::string folder = home_->downloads();
  const auto before = folder_state(folder);
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_up());
  // The page's own downloads, every 300 ms, ask nothing.
  const int looped = requests("GET /attachment?name=loop-");
  ASSERT_TRUE(wait_until([&] { return requests("GET /attachment?name=loop-") >= looped + 8; }, 10000));
  EXPECT_TRUE(windows_named(kSaveDialog).empty()) << "a download the player did not start asked";

  // The player's click asks once, the loop going on meanwhile.
  click_launcher(kPageLeftHalfX, kPageMiddleY);
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs)) << "the player's own download did not ask";
  const Window dialog = save_dialog();
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(transient_for(dialog), launcher_) << "the question does not belong to the launcher";
  const int during = requests("GET /attachment?name=loop-");
  EXPECT_TRUE(wait_until([&] { return requests("GET /attachment?name=loop-") >= during + 4; }, 10000));
  EXPECT_EQ(windows_named(kSaveDialog).size(), 1u);
  desk_.key("Escape");
  ASSERT_TRUE(save_dialog_gone(5000));

  // After the no, the site's downloads are refused for a while, the player's clicks too.
  for (int i = 0; i < 3; ++i) {
    pause_ms(1000);
    click_launcher(kPageLeftHalfX, kPageMiddleY);
  }
  const int after = requests("GET /attachment?name=loop.txt");
  EXPECT_GE(after, 4) << "the clicks reached no download";
  pause_ms(1500);
  EXPECT_TRUE(windows_named(kSaveDialog).empty()) << "the site asked again right after the player's no";
  EXPECT_EQ(folder_state(folder), before);
  EXPECT_TRUE(client_.running());
}

// Where a download comes from that the player did not start.
struct Unasked {
  const char* name;
  const char* login;
  const char* requested;  // what the page asks the site for
};

class LumderaUnasked : public LumderaDownloads, public ::testing::WithParamInterface<Unasked> {};

TEST_P(LumderaUnasked, WritesNothingAndAsksNothing) {
  ASSERT_TRUE(hostile(GetParam().login));
  const auto before = folder_state(home_->downloads());
  const int asked = requests(GetParam().requested);
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(wait_until([&] { return requests(GetParam().requested) > asked; }, kPageTimeoutMs));
  pause_ms(3000);
  EXPECT_TRUE(windows_named(kSaveDialog).empty());
  EXPECT_EQ(folder_state(home_->downloads()), before);
  EXPECT_TRUE(client_.running());
}

INSTANTIATE_TEST_SUITE_P(Pages, LumderaUnasked,
                         ::testing::Values(Unasked{"HiddenFrameAsThePageLoads", "download_frame", "GET /attachment"},
                                           Unasked{"EveryThreeHundredMilliseconds", "download_loop",
                                                   "GET /attachment?name=loop-"}),
                         [](const ::testing::TestParamInfo<Unasked>& info) { return info.param.name; });

// How the player closes the window whose page is asking.
enum class Closing {
  kLauncherCloseButton,     // the question dragged aside, as it covers the button
  kLauncherCloseRequest,    // what the window manager's close and Alt+F4 ask for
  kGameWindowCloseRequest,  // then the launcher's close button
};

class LumderaClosing : public LumderaDownloads, public ::testing::WithParamInterface<Closing> {};

TEST_P(LumderaClosing, TheWindowOfAPageThatAsksAgainAndAgainClosesWithTheQuestionOpen) {
  const bool game = GetParam() == Closing::kGameWindowCloseRequest;
  ASSERT_TRUE(game ? hostile("to_game", "download_loop") : hostile("download_loop"));
  ASSERT_NE(start(), 0u);
  Window asking = launcher_;
  if (game) {
    asking = game_window();
    ASSERT_NE(asking, 0u);
    ASSERT_TRUE(wait_until([&] { return requests("GET /attachment?name=loop-") > 2; }, kPageTimeoutMs));
    const Box c = desk_.box_of(asking);
    desk_.click(centre_x(c), centre_y(c));
  } else {
    ASSERT_TRUE(login_page_up());
    click_launcher(kPageLeftHalfX, kPageMiddleY);
  }
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs));
  const Window dialog = save_dialog();
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(transient_for(dialog), asking) << "the question does not belong to the window that asked";
  pause_ms(1000);
  shot(game ? "question-over-the-game" : "question-over-the-launcher");

  if (game) {
    desk_.request_close(asking);
    // The game window goes, its question before it, and the launcher comes back to be closed.
    EXPECT_TRUE(save_dialog_gone(10000)) << "the question outlived its window";
    EXPECT_TRUE(wait_until([&] { return desk_.viewable(launcher_) && other_windows().empty(); }, 10000))
        << "the game window did not close while its page asked";
    pause_ms(1000);
    click_launcher(centre_x(kCloseButton), centre_y(kCloseButton));
  } else if (GetParam() == Closing::kLauncherCloseButton) {
    const Box d = desk_.box_of(dialog);
    desk_.drag(centre_x(d), d.y - 10, centre_x(d), desk_.height() - 30);
    ASSERT_TRUE(desk_.viewable(dialog));
    click_launcher(centre_x(kCloseButton), centre_y(kCloseButton));
  } else {
    ASSERT_TRUE(desk_.viewable(dialog));
    desk_.request_close(launcher_);
  }
  EXPECT_EQ(client_.wait_exit(30000), std::optional<int>(0)) << "the client did not end while its page asked";
  EXPECT_TRUE(folder_state(home_->downloads()).empty());
}

INSTANTIATE_TEST_SUITE_P(Windows, LumderaClosing,
                         ::testing::Values(Closing::kLauncherCloseButton, Closing::kLauncherCloseRequest,
                                           Closing::kGameWindowCloseRequest),
                         [](const ::testing::TestParamInfo<Closing>& info) {
                           switch (info.param) {
                             case Closing::kLauncherCloseButton: return "LauncherCloseButton";
                             case Closing::kLauncherCloseRequest: return "LauncherCloseRequest";
                             case Closing::kGameWindowCloseRequest: return "GameWindowCloseRequest";
                           }
                           return "";
                         });

// --- a page behind the game window ---------------------------------------------------------------

TEST_F(LumderaDownloads, ALoginPageBehindTheGameWindowCannotAsk) {
  ASSERT_TRUE(hostile("download_hand_off"));
  const auto before = folder_state(home_->downloads());
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_up());
  // The click goes to the game and, answering it still, the hidden page starts a download.
  click_launcher(kPageBlankX, kPageBlankY);
  ASSERT_NE(game_window(), 0u);
  ASSERT_TRUE(wait_until([&] { return requests("GET /attachment?name=hand-off.txt") > 0; }, kPageTimeoutMs));
  pause_ms(2000);
  EXPECT_TRUE(windows_named(kSaveDialog).empty()) << "a page the player cannot see asked";
  EXPECT_EQ(folder_state(home_->downloads()), before);
  EXPECT_TRUE(client_.running());
}

// --- links planted where the download is written -------------------------------------------------

// What is at the chosen name when the player answers, and what comes there during the download.
enum class Planted { kNothing, kLinkToAnotherFile, kDanglingLink, kLinkAfterTheQuestion };

class LumderaPlanted : public LumderaDownloads, public ::testing::WithParamInterface<Planted> {};

TEST_P(LumderaPlanted, NoFileButTheChosenOneChangesAndNothingIsLeftBehind) {
  const Planted planted = GetParam();
  const std::string home = home_->path(), folder = home_->downloads();
  const std::string victim = home + "/victim.txt", nowhere = home + "/nowhere.txt";
  ASSERT_TRUE(write_file(victim, "the player's other file\n"));
  const bool replaces = planted == Planted::kLinkToAnotherFile || planted == Planted::kDanglingLink;
  const std::string name = replaces ? "report.txt" : "new-report.bin";
  const std::string chosen = folder + "/" + name;
  if (replaces) ASSERT_EQ(symlink((planted == Planted::kDanglingLink ? nowhere : victim).c_str(), chosen.c_str()), 0);
  // Links at the names the engine writes beside its destination, and a backup's.
  for (const char* suffix : {".wkdownload", ".wkdownload~", ".part", "~"}) {
    ASSERT_EQ(symlink(victim.c_str(), (chosen + suffix).c_str()), 0);
  }
  ASSERT_TRUE(hostile("download_slow"));
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_up());
  click_launcher(replaces ? kPageLeftHalfX : kPageRightHalfX, kPageMiddleY);
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs));
  pause_ms(500);

  // While the download is written, a link to the other file is planted at every name that
  // appears in the folder with each of those suffixes, and at the chosen name once the question
  // is answered when the case says so. (Inside the client's own folder, open to the player
  // alone, no one but the player could plant anything.)
  std::atomic<bool> racing{true};
  std::set<std::string> seen;
  std::vector<mode_t> new_folders;  // the modes of the folders that appeared
  std::thread racer([&] {
    while (racing) {
      DIR* d = opendir(folder.c_str());
      if (!d) break;
      while (dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == ".." || !seen.insert(entry).second) continue;
        struct stat st {};
        if (lstat((folder + "/" + entry).c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;  // planted
        if (S_ISDIR(st.st_mode)) new_folders.push_back(st.st_mode);
        for (const char* suffix : {".wkdownload", ".wkdownload~", ".part", "~"}) {
          symlink(victim.c_str(), (folder + "/" + entry + suffix).c_str());
        }
      }
      closedir(d);
      // Once the client has answered, which the folder it makes for the download shows.
      if (planted == Planted::kLinkAfterTheQuestion && !new_folders.empty()) symlink(victim.c_str(), chosen.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto before = tree_state(home);
  // The planted names begin with the chosen one, and the name field offers to complete it to
  // them: a Return takes the completion, as a person sees, and the next one the name.
  const std::size_t with_dialog = viewable_windows();
  for (int i = 0; i < 3 && !(replaces ? viewable_windows() > with_dialog : windows_named(kSaveDialog).empty()); ++i) {
    desk_.key("Return");
    pause_ms(1000);
  }
  if (replaces) {
    // The dialog asks before replacing what is at the name, a dangling link too.
    EXPECT_GT(viewable_windows(), with_dialog) << "replaced without asking";
    desk_.key("Return");
  }
  const std::string expected = attachment_bytes(name, 1000000);
  if (planted == Planted::kLinkAfterTheQuestion) {
    EXPECT_TRUE(wait_until([&] { return !windows_named(lost_title(name)).empty(); }, 20000))
        << "the player was not told that the name was taken meanwhile";
  } else {
    EXPECT_TRUE(wait_until(
        [&] {
          struct stat st {};
          return lstat(chosen.c_str(), &st) == 0 && S_ISREG(st.st_mode) && read_file(chosen) == expected;
        },
        20000))
        << "the download did not take the chosen name";
  }
  pause_ms(1000);
  racing = false;
  racer.join();
  EXPECT_EQ(new_folders.size(), 1u) << "the download was not written in a folder of its own";
  for (mode_t mode : new_folders) EXPECT_EQ(mode & 07777, 0700u) << "the download's folder is open to others";

  auto after = tree_state(home);
  // Only the chosen name may have changed, and only where the player agreed to it.
  if (planted != Planted::kLinkAfterTheQuestion) {
    EXPECT_EQ(after["/Downloads/" + name].substr(after["/Downloads/" + name].find(' ') + 1), expected);
    after.erase("/Downloads/" + name);
    auto was = before;
    was.erase("/Downloads/" + name);
    for (auto it = after.begin(); it != after.end();) {
      // The racer's own links, at names the client made and removed again.
      if (!was.count(it->first) && it->second.find("-> " + victim) != std::string::npos) it = after.erase(it);
      else ++it;
    }
    EXPECT_EQ(after, was);
  } else {
    for (auto it = after.begin(); it != after.end();) {
      if (!before.count(it->first) && it->second.find("-> " + victim) != std::string::npos) it = after.erase(it);
      else ++it;
    }
    EXPECT_EQ(after, before);
  }
  EXPECT_EQ(read_file(victim), "the player's other file\n");
  EXPECT_NE(access(nowhere.c_str(), F_OK), 0) << "written through the dangling link";
  for (const auto& [path, facts] : tree_state(home)) {
    const bool planted_link = facts.find("-> " + victim) != std::string::npos;
    EXPECT_TRUE(planted_link || (path.find(".wkdownload") == std::string::npos && path.find(".lumdera-download-") == std::string::npos &&
                                 path.back() != '~'))
        << "left behind: " << path;
  }
  EXPECT_TRUE(client_.running());
}

INSTANTIATE_TEST_SUITE_P(Cases, LumderaPlanted,
                         ::testing::Values(Planted::kNothing, Planted::kLinkToAnotherFile, Planted::kDanglingLink,
                                           Planted::kLinkAfterTheQuestion),
                         [](const ::testing::TestParamInfo<Planted>& info) {
                           switch (info.param) {
                             case Planted::kNothing: return "NewName";
                             case Planted::kLinkToAnotherFile: return "ReplacesALinkToAnotherFile";
                             case Planted::kDanglingLink: return "ReplacesADanglingLink";
                             case Planted::kLinkAfterTheQuestion: return "KeepsALinkThatCameAfterTheQuestion";
                           }
                           return "";
                         });

// --- a download without an end -------------------------------------------------------------------

// A mount namespace of this process's own, whose mounts no other process sees; for a user who is
// not root, inside a user namespace of its own too, where the user may mount, with the user's own
// ids mapped to themselves so that the files the client writes are still the user's.
bool own_mount_namespace() {
  const auto write_proc = [](const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
  };
  if (unshare(CLONE_NEWNS) != 0) {
    if (errno != EPERM) return false;
    const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !write_proc("/proc/self/setgroups", "deny") ||
        !write_proc("/proc/self/uid_map", uid + " " + uid + " 1") ||
        !write_proc("/proc/self/gid_map", gid + " " + gid + " 1")) {
      return false;
    }
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TEST_F(LumderaDownloads, ADownloadWithoutAnEndStopsBeforeTheDiskIsFullAndSaysSo) {
  const std::string folder = home_->downloads();
  // A small disk of its own for the Downloads folder.
  if (!own_mount_namespace()) GTEST_SKIP() << "no mount namespace of our own: " << std::strerror(errno);
  ASSERT_EQ(mount("lumdera-e2e", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0755"), 0)
      << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{folder};
  struct statvfs empty {};
  ASSERT_EQ(statvfs(folder.c_str(), &empty), 0);

  ASSERT_TRUE(hostile("download_endless"));
  ASSERT_NE(start(), 0u);
  ASSERT_TRUE(login_page_up());
  click_launcher(kPageLeftHalfX, kPageMiddleY);
  ASSERT_TRUE(save_dialog_shown(kPageTimeoutMs));
  pause_ms(500);
  std::atomic<bool> watching{true};
  std::atomic<std::uint64_t> least_free{UINT64_MAX};
  std::thread watcher([&] {
    while (watching) {
      struct statvfs now {};
      if (statvfs(folder.c_str(), &now) == 0 && now.f_bavail < least_free) least_free = now.f_bavail;
    }
  });
  desk_.key("Return");
  const auto saved_at = std::chrono::steady_clock::now();
  const bool told = wait_until([&] { return !windows_named(lost_title("endless.bin")).empty(); }, 60000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - saved_at).count();
  watching = false;
  watcher.join();
  // For bench/README.md; nothing is asserted of the time.
  std::printf("endless download into %.1f MiB: least free %.2f MiB, told after %.2f s\n",
              empty.f_blocks * double(empty.f_frsize) / (1 << 20), least_free.load() * double(empty.f_frsize) / (1 << 20),
              seconds);
  EXPECT_TRUE(told) << "the player was not told that the download stopped";
  shot("download-stopped-for-space");
  EXPECT_GT(least_free.load(), 0u) << "the disk was filled";
  EXPECT_LT(least_free.load(), empty.f_bavail / 2) << "the download never got going";
  EXPECT_TRUE(folder_state(folder).empty()) << "the partial download was left behind";
  struct statvfs end {};
  ASSERT_EQ(statvfs(folder.c_str(), &end), 0);
  EXPECT_EQ(end.f_bavail, empty.f_bavail);
  EXPECT_TRUE(client_.running());
}

}  // namespace
}  // namespace e2e
