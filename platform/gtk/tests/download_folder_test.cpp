// The folder a download is written into and the move of its file to the chosen name, on a real
// file system, with what someone else may put in the chosen folder between the question and the
// end of the download.
#include "platform/gtk/download_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace tk::gtk {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

class DownloadFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumdera-download-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    chosen = root / "chosen";
    fs::create_directory(chosen);
    write(root / "victim", "untouched");
  }
  void TearDown() override { fs::remove_all(root); }

  // What the engine does: writes its file through the destination it was given.
  static void engine_writes(const DownloadFolder& d, const std::string& text) {
    std::ofstream(d.engine_destination()) << text;
  }
  // The chosen folder holds these names and nothing of ours.
  void only_left(std::initializer_list<std::string> names) {
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(chosen)) left.insert(e.path().filename());
    EXPECT_EQ(left, std::set<std::string>(names));
  }

  fs::path root, chosen;
};

TEST_F(DownloadFolderTest, TheFileReachesTheChosenNameAndNothingElseIsWrittenOrLeft) {
  struct Case {
    const char* what;
    bool taken_when_asked;                   // a file at the name when the player chose it
    bool plant_link_after;                   // a link to the victim put at the name meanwhile
    DownloadFolder::Placed placed;
    const char* at_name;                     // what the name reads after, nullptr: a link still
  };
  const Case cases[] = {
      {"a free name", false, false, DownloadFolder::Placed::kPlaced, "file"},
      {"a name the player agreed to replace", true, false, DownloadFolder::Placed::kPlaced, "file"},
      {"a link planted at a free name", false, true, DownloadFolder::Placed::kNameTaken, nullptr},
      // The player agreed to replace what was there: the link itself is replaced, not its target.
      {"a link planted at a taken name", true, true, DownloadFolder::Placed::kPlaced, "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(chosen / "game.zip");
    if (c.taken_when_asked) write(chosen / "game.zip", "old");
    DownloadFolder d;
    ASSERT_TRUE(d.open((chosen / "game.zip").string()));
    ASSERT_TRUE(d.make_own());
    engine_writes(d, "file");
    if (c.plant_link_after) {
      fs::remove(chosen / "game.zip");
      fs::create_symlink(root / "victim", chosen / "game.zip");
    }
    EXPECT_EQ(d.put_in_place(), c.placed);
    d.remove_own();
    if (c.at_name) {
      EXPECT_FALSE(fs::is_symlink(chosen / "game.zip"));
      EXPECT_EQ(read(chosen / "game.zip"), c.at_name);
    } else {
      EXPECT_TRUE(fs::is_symlink(chosen / "game.zip"));
    }
    EXPECT_EQ(read(root / "victim"), "untouched");
    only_left({"game.zip"});
  }
}

TEST_F(DownloadFolderTest, WhatIsPutInOurFolderInsteadOfTheEnginesFileIsNeitherPlacedNorFollowed) {
  DownloadFolder d;
  ASSERT_TRUE(d.open((chosen / "game.zip").string()));
  ASSERT_TRUE(d.make_own());
  // Our folder is the player's alone.
  std::string own;
  for (const auto& e : fs::directory_iterator(chosen)) own = e.path();
  struct stat st {};
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A link where the engine's file should be, and one to a folder beside it.
  fs::create_symlink(root / "victim", d.engine_destination());
  fs::create_directory_symlink(root, fs::path(own) / "elsewhere");
  EXPECT_EQ(d.put_in_place(), DownloadFolder::Placed::kNotPlaced);
  d.remove_own();
  EXPECT_EQ(read(root / "victim"), "untouched");
  EXPECT_TRUE(fs::exists(root / "chosen"));
  only_left({});
}

TEST_F(DownloadFolderTest, ANameNoFileCanHaveOrAFolderThatIsNotThereIsRefused) {
  for (const std::string& chosen_path : {std::string("/"), (root / "missing" / "game.zip").string()}) {
    DownloadFolder d;
    EXPECT_FALSE(d.open(chosen_path)) << chosen_path;
  }
}

TEST(DownloadMargin, IsFivePercentOfTheFileSystemAndAtMostOneGibibyte) {
  EXPECT_EQ(free_space_margin(64ull << 20), (64ull << 20) / 20);
  EXPECT_EQ(free_space_margin(20ull << 30), 1ull << 30);
  EXPECT_EQ(free_space_margin(100ull << 30), 1ull << 30);
}

}  // namespace
}  // namespace tk::gtk
