// The desktop shortcut the launcher provides when it is created.
#include "tests/fixture.h"

namespace test {
namespace {

constexpr char kDesktop[] = "C:\\Users\\player\\Desktop";
constexpr char kLink[] = "C:\\Users\\player\\Desktop\\ZentapaLumdera.lnk";
constexpr char kOwnBytes[] = "L\x01\x14 the player's own link";

enum class AtTheLink { kNothing, kFile, kFolder };

struct ShortcutCase {
  const char* name;
  const char* desktop;  // as the platform reports it; empty when it cannot be had
  bool desktop_read_only;
  AtTheLink existing;
  const char* executable;
  int create_calls;
  const char* target;  // of the shortcut written at kLink; null when none is written
};
void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> shell_links(sim::Platform& p) {
  std::vector<std::string> out;
  for (const auto& [path, node] : p.files()) {
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".lnk") == 0) out.push_back(path);
  }
  return out;
}

class DesktopShortcut : public Client, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(DesktopShortcut, IsWrittenOnlyWhereNothingOfThatNameIs) {
  const ShortcutCase& c = GetParam();
  sim.set_desktop(c.desktop);
  if (c.desktop_read_only) sim.add_folder(c.desktop, true);
  if (c.existing == AtTheLink::kFile) sim.add_file(kLink, kOwnBytes);
  if (c.existing == AtTheLink::kFolder) sim.add_folder(kLink);
  sim.set_executable(c.executable);
  sim.add_file(c.executable, "MZ");

  then([&] {
    EXPECT_EQ(sim.create_shortcut_calls(), c.create_calls);
    const std::optional<sim::Shortcut> written = sim.shortcut(kLink);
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
    EXPECT_EQ(shell_links(sim), something_there ? std::vector<std::string>{kLink} : std::vector<std::string>{});
    if (c.existing == AtTheLink::kFile) {
      EXPECT_EQ(sim.node(kLink)->bytes, kOwnBytes);
    }
    if (c.existing == AtTheLink::kFolder) {
      EXPECT_TRUE(sim.node(kLink)->folder);
    }
    EXPECT_TRUE(sim.message_boxes().empty());
    EXPECT_TRUE(tk::visible(launcher::kWindow));
  });
  EXPECT_EQ(run_and_close(), 0);
}

constexpr char kExe[] = "C:\\Games\\Lumdera\\zentapa-lumdera.exe";

INSTANTIATE_TEST_SUITE_P(
    Desktops, DesktopShortcut,
    ::testing::Values(
        ShortcutCase{"Missing", kDesktop, false, AtTheLink::kNothing, kExe, 1, kExe},
        ShortcutCase{"FilePresent", kDesktop, false, AtTheLink::kFile, kExe, 0, nullptr},
        ShortcutCase{"FolderPresent", kDesktop, false, AtTheLink::kFolder, kExe, 0, nullptr},
        ShortcutCase{"ExecutableInADriveRoot", kDesktop, false, AtTheLink::kNothing, "C:\\zentapa-lumdera.exe", 1,
                     "C:\\zentapa-lumdera.exe"},
        ShortcutCase{"ReadOnlyDesktop", kDesktop, true, AtTheLink::kNothing, kExe, 1, nullptr},
        ShortcutCase{"NoDesktopFolder", "", false, AtTheLink::kNothing, kExe, 0, nullptr}),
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
