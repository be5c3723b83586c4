// The desktop shortcut the launcher provides when it is created.
#include "tests/fixture.h"

namespace test {
namespace {

constexpr char kDesktop[] = "C:\\Users\\player\\Desktop";
constexpr char kLink[] = "C:\\Users\\player\\Desktop\\ZentapaLumdera.lnk";
constexpr char kOwnBytes[] = "L\x01\x14 the player's own link";
constexpr char kExe[] = "C:\\Games\\Lumdera\\zentapa-lumdera.exe";
// A folder and a file named with a code-page-936 character whose trail byte is the separator's.
constexpr char kDoubleByteDesktop[] = "C:\\Users\\\x95\x5C";
constexpr char kDoubleByteExe[] = "C:\\Games\\\x95\x5Cx.exe";

enum class AtTheLink { kNothing, kFile, kFolder };

struct ShortcutCase {
  const char* name;
  const char* desktop;  // as the platform reports it; empty when it cannot be had
  bool desktop_read_only;
  AtTheLink existing;
  const char* executable;
  int create_calls;
  const char* target;  // of the shortcut written; null when none is written
  // What the toolkit gives the program: the desktop folder with its separator, and the run
  // directory and executable name the start-up took from the executable's path.
  const char* desktop_text = "C:\\Users\\player\\Desktop\\";
  const char* run_directory = "C:\\Games\\Lumdera";
  const char* executable_name = "zentapa-lumdera.exe";
};
void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> shell_links(tk::sim::SimBackend& p) {
  std::vector<std::string> out;
  for (const auto& [path, node] : p.files()) {
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".lnk") == 0) out.push_back(path);
  }
  return out;
}

class DesktopShortcut : public Client, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(DesktopShortcut, IsWrittenOnlyWhereNothingOfThatNameIs) {
  const ShortcutCase& c = GetParam();
  // The file the launcher names: the folder's text, then its own separator and the name.
  const std::string link = sim.normalise(std::string(c.desktop_text) + "\\ZentapaLumdera.lnk");
  sim.set_desktop(c.desktop);
  if (*c.desktop) sim.add_folder(c.desktop, c.desktop_read_only);
  if (c.existing == AtTheLink::kFile) sim.add_file(link, kOwnBytes);
  if (c.existing == AtTheLink::kFolder) sim.add_folder(link);
  sim.set_executable(c.executable);
  sim.add_file(c.executable, "MZ");

  then([&] {
    EXPECT_EQ(tk::shell::desktop_folder().view(), std::string_view(c.desktop_text));
    EXPECT_STREQ(tk::shell::run_directory(), c.run_directory);
    EXPECT_STREQ(tk::shell::executable_name(), c.executable_name);
    EXPECT_EQ(sim.current_directory(), std::string(c.run_directory) + "\\");
    EXPECT_EQ(sim.create_shortcut_calls(), c.create_calls);
    const std::optional<tk::sim::Shortcut> written = sim.shortcut(link);
    if (c.target) {
      ASSERT_TRUE(written);
      EXPECT_EQ(written->target, c.target);
      EXPECT_EQ(written->show_command, 5);
      EXPECT_FALSE(written->description);
      EXPECT_FALSE(written->arguments);
      EXPECT_FALSE(written->working_directory);
    } else {
      EXPECT_FALSE(written);
    }
    const bool something_there = c.target || c.existing != AtTheLink::kNothing;
    EXPECT_EQ(shell_links(sim), something_there ? std::vector<std::string>{link} : std::vector<std::string>{});
    if (c.existing == AtTheLink::kFile) {
      EXPECT_EQ(sim.node(link)->bytes, kOwnBytes);
    }
    if (c.existing == AtTheLink::kFolder) {
      EXPECT_TRUE(sim.node(link)->folder);
    }
    EXPECT_TRUE(sim.message_boxes().empty());
    EXPECT_TRUE(tk::visible(launcher::kWindow));
  });
  EXPECT_EQ(run_and_close(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, DesktopShortcut,
    ::testing::Values(
        ShortcutCase{"Missing", kDesktop, false, AtTheLink::kNothing, kExe, 1, kExe},
        ShortcutCase{"FilePresent", kDesktop, false, AtTheLink::kFile, kExe, 0, nullptr},
        ShortcutCase{"FolderPresent", kDesktop, false, AtTheLink::kFolder, kExe, 0, nullptr},
        ShortcutCase{"ExecutableInADriveRoot", kDesktop, false, AtTheLink::kNothing, "C:\\zentapa-lumdera.exe", 1,
                     "C:\\zentapa-lumdera.exe", "C:\\Users\\player\\Desktop\\", "C:", "zentapa-lumdera.exe"},
        ShortcutCase{"ReadOnlyDesktop", kDesktop, true, AtTheLink::kNothing, kExe, 1, nullptr},
        ShortcutCase{"NoDesktopFolder", "", false, AtTheLink::kNothing, kExe, 0, nullptr, ""},
        // The last byte of the folder's name is a trail byte, not a separator: the toolkit still
        // appends one. The executable's name begins with such a character: the run directory ends
        // before it, not inside it.
        ShortcutCase{"DesktopEndingInADoubleByteCharacter", kDoubleByteDesktop, false, AtTheLink::kNothing, kExe, 1,
                     kExe, "C:\\Users\\\x95\x5C\\"},
        ShortcutCase{"ExecutableNameBeginningWithADoubleByteCharacter", kDesktop, false, AtTheLink::kNothing,
                     kDoubleByteExe, 1, kDoubleByteExe, "C:\\Users\\player\\Desktop\\", "C:\\Games",
                     "\x95\x5Cx.exe"}),
    [](const ::testing::TestParamInfo<ShortcutCase>& info) { return std::string(info.param.name); });

using Shortcut = Client;

TEST_F(Shortcut, IsProvidedAfterTheOutlineBeforeTheLauncherIsShownAndOnlyOnce) {
  then([this] {
    std::vector<std::string> order;
    for (const std::string& e : sim.log()) {
      if (e.rfind("region", 0) == 0 || e.rfind("shortcut", 0) == 0 || e.rfind("shown", 0) == 0) order.push_back(e);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"region Lumdera", std::string("shortcut ") + kLink, "shown Lumdera"}));
    // Gone again: providing it a second time would show.
    sim.files().erase(kLink);
    ASSERT_FALSE(login_browser()->page_navigates("http://127.0.0.1:18080/game/play.php?game=lmdr"));
  });
  then([this] { sim.user_close(game_window()); });
  then([this] {
    EXPECT_TRUE(tk::visible(launcher::kWindow));
    EXPECT_EQ(sim.create_shortcut_calls(), 1);
    EXPECT_EQ(sim.node(kLink), nullptr);
  });
  EXPECT_EQ(run_and_close(), 0);
}

}  // namespace
}  // namespace test
