#include "platform/gtk/desktop_entry.h"

#include <dirent.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace tk::gtk {
namespace {

// What a desktop environment runs for an Exec value: the general escapes undone, the command
// line split as the format's quoting says, then "%%" read as a percent sign.
std::vector<std::string> command_of(const std::string& entry_text) {
  GKeyFile* kf = g_key_file_new();
  std::vector<std::string> out;
  if (g_key_file_load_from_data(kf, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
      for (gchar** a = argv; *a; ++a) {
        std::string arg = *a, plain;
        for (std::size_t i = 0; i < arg.size(); ++i) {
          plain += arg[i];
          if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') ++i;
        }
        out.push_back(plain);
      }
      g_strfreev(argv);
    }
    g_free(exec);
  }
  g_key_file_free(kf);
  return out;
}

std::string value_of(const std::string& entry_text, const char* key) {
  GKeyFile* kf = g_key_file_new();
  std::string out = "<missing>";
  if (g_key_file_load_from_data(kf, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* v = g_key_file_get_string(kf, "Desktop Entry", key, nullptr)) {
      out = v;
      g_free(v);
    }
  }
  g_key_file_free(kf);
  return out;
}

class ExecTarget : public ::testing::TestWithParam<std::string> {};

TEST_P(ExecTarget, ReachesTheLauncherUnchanged) {
  DesktopEntry e;
  e.name = "ZentapaLumdera";
  e.target = GetParam();
  EXPECT_EQ(command_of(desktop_entry_text(e)), std::vector<std::string>{GetParam()});
}

INSTANTIATE_TEST_SUITE_P(Targets, ExecTarget,
                         ::testing::Values("/opt/lumdera/zentapa-lumdera", "/home/a b/游戏/zentapa-lumdera",
                                           "/x/\"quoted\"/`tick`/$HOME/back\\slash/100%/%u",
                                           "/x/tab\there/'single'"));

TEST(DesktopEntryText, HasTheFieldsADesktopNeeds) {
  DesktopEntry e;
  e.name = "ZentapaLumdera";
  e.target = "/opt/z/zentapa-lumdera";
  const std::string text = desktop_entry_text(e);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_EQ(value_of(text, "Type"), "Application");
  EXPECT_EQ(value_of(text, "Version"), "1.0");
  EXPECT_EQ(value_of(text, "Name"), "ZentapaLumdera");
  EXPECT_EQ(value_of(text, "Icon"), "zentapa-lumdera");
  EXPECT_EQ(value_of(text, "Terminal"), "false");
  EXPECT_EQ(value_of(text, "Comment"), "<missing>");
  EXPECT_EQ(value_of(text, "Path"), "<missing>");
}

TEST(DesktopEntryText, OptionalPartsGoWhereTheyBelong) {
  DesktopEntry e;
  e.name = "ZentapaLumdera";
  e.target = "/opt/z/run";
  e.comment = "Play\nnow";
  e.arguments = "--server 2 \"two words\"";
  e.working_directory = "/opt/z dir";
  const std::string text = desktop_entry_text(e);
  EXPECT_EQ(value_of(text, "Comment"), "Play\nnow");
  EXPECT_EQ(value_of(text, "Path"), "/opt/z dir");
  EXPECT_EQ(command_of(text), (std::vector<std::string>{"/opt/z/run", "--server", "2", "two words"}));
}

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/lumdera-entry-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    for (const std::string& f : entries()) unlink((dir_ + "/" + f).c_str());
    rmdir((dir_ + "/sub").c_str());
    rmdir(dir_.c_str());
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != ".." && n != "sub") out.push_back(n);
      }
      closedir(d);
    }
    return out;
  }
  std::string dir_;
};

TEST_F(Folder, WritesTheWholeTextExecutableAndNothingElse) {
  const std::string path = dir_ + "//ZentapaLumdera.desktop";
  ASSERT_TRUE(write_desktop_entry(path, "[Desktop Entry]\nName=x\n"));
  std::ifstream in(dir_ + "/ZentapaLumdera.desktop", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "[Desktop Entry]\nName=x\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(entries(), std::vector<std::string>{"ZentapaLumdera.desktop"});
}

TEST_F(Folder, FailsCleanlyWhereNothingCanBeWritten) {
  EXPECT_FALSE(write_desktop_entry(dir_ + "/missing/ZentapaLumdera.desktop", "x"));
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
  EXPECT_FALSE(write_desktop_entry(dir_ + "/sub", "x")) << "a folder of that name is not replaced";
  // Even root cannot create files here.
  EXPECT_FALSE(write_desktop_entry("/proc/ZentapaLumdera.desktop", "x"));
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    EXPECT_FALSE(write_desktop_entry(dir_ + "/ZentapaLumdera.desktop", "x"));
    chmod(dir_.c_str(), 0755);
  }
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace tk::gtk
