// The client as the Debian package installs it, run from the scratch root the package was
// installed into, against the demo platform: the launcher comes with its skin, the login page
// loads, and what the client writes at run time stays inside the user's home, in the places the
// manual page names.
// GoogleTest before Xlib (through launcher.h), whose macros would clash with its names.
#include "launcher.h"

#include <X11/extensions/shape.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "session.h"

namespace e2e {
namespace {

// Every control of the launcher lies inside this box; around it the skin shows as drawn.
constexpr Box kControlsArea{48, 47, 1000, 663};
// The part of the login browser that the black panel lets show.
constexpr Box kLoginPageArea{52, 140, 996, 561};

std::string required(const char* name) { return required_variable(name, "tests/package/run.sh"); }

const Box kCloseButton = launcher_button(required("PACKAGE_SOURCE_DIR"), "关闭按钮").box;

const Shot& skin() {
  static const Shot s = Shot::load(required("PACKAGE_SOURCE_DIR") + "/resources/pictures/launcher_skin.gif");
  return s;
}

int requests(const std::string& what) { return logged_requests(required("PACKAGE_REQUEST_LOG"), what); }

// The launcher as it shows on screen, cut along its outline: the picture for the software centre.
bool save_shaped(const Shot& screen, const Box& at, const std::vector<bool>& outline, const std::string& path) {
  const std::string pam = path + ".pam";
  FILE* f = std::fopen(pam.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", at.width, at.height);
  for (int y = 0; y < at.height; ++y) {
    for (int x = 0; x < at.width; ++x) {
      const std::uint32_t p = screen.at(at.x + x, at.y + y);
      const bool inside = outline[static_cast<std::size_t>(y) * at.width + x];
      const unsigned char rgba[4] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                     static_cast<unsigned char>(p), static_cast<unsigned char>(inside ? 255 : 0)};
      std::fwrite(rgba, 1, 4, f);
    }
  }
  std::fclose(f);
  const std::string command = "convert '" + pam + "' -strip -define png:exclude-chunks=date,time '" + path +
                              "' && rm -f '" + pam + "'";
  return std::system(command.c_str()) == 0;
}

// The files and folders under `root`, relative to it, each folder with a trailing "/".
std::set<std::string> tree_of(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = std::filesystem::relative(e.path(), root).string();
    if (e.is_directory() && !e.is_symlink()) name += "/";
    out.insert(name);
  }
  return out;
}

class InstalledClient : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<Home>(required("PACKAGE_HOMES"));
    before_ = tree_of(home_->path());
    ASSERT_GT(skin().width, 0) << "the launcher's skin picture could not be decoded";
  }

  void TearDown() override {
    if (HasFailure()) {
      const std::string path = required("PACKAGE_SHOTS") + "/failed.png";
      if (!desk_.grab().save_png(path)) std::fprintf(stderr, "could not save %s\n", path.c_str());
    }
    client_.stop();
  }

  Window start() {
    client_.start(required("PACKAGE_CLIENT"), *home_, required("PACKAGE_SHOTS") + "/client.log");
    Window launcher = 0;
    wait_until(
        [&] {
          const auto managed = desk_.managed_windows_of(client_.pid());
          launcher = managed.empty() ? 0 : managed.front();
          return launcher && desk_.viewable(launcher);
        },
        30000);
    return launcher;
  }

  Desk desk_;
  std::unique_ptr<Home> home_;
  std::set<std::string> before_;
  Client client_;
};

TEST_F(InstalledClient, ShowsTheSkinnedLauncherWithTheLoginPageAndWritesOnlyIntoItsPlacesInTheHome) {
  const Window launcher = start();
  ASSERT_NE(launcher, 0u) << "no launcher window appeared";
  expect_launcher_placed(desk_, launcher);
  const std::vector<bool> outline = mask_without(skin(), kWhite, kLauncherWidth, kLauncherHeight);
  EXPECT_EQ(mismatches(desk_.shape_mask(launcher, ShapeBounding, kLauncherWidth, kLauncherHeight), outline), 0)
      << "the launcher's outline is not the skin's";

  // The page reports its load to the platform, and the panel shows it: many colours, mostly not
  // the panel's black.
  ASSERT_TRUE(wait_until([] { return requests("GET /loaded?page=login") > 0; }, 20000))
      << "the login page did not load from the demo platform";
  EXPECT_GT(requests("GET /login/index.php"), 0);
  const Box b = desk_.box_of(launcher);
  Shot screen;
  const bool page_shown = wait_until(
      [&] {
        screen = desk_.grab();
        std::set<std::uint32_t> colours;
        int black = 0, total = 0;
        for (int y = kLoginPageArea.y; y < kLoginPageArea.y + kLoginPageArea.height; y += 3) {
          for (int x = kLoginPageArea.x; x < kLoginPageArea.x + kLoginPageArea.width; x += 3) {
            const std::uint32_t p = screen.at(b.x + x, b.y + y);
            colours.insert(p);
            black += p == 0;
            ++total;
          }
        }
        return colours.size() > 40 && black * 2 < total;
      },
      20000, 250);
  EXPECT_TRUE(page_shown) << "the panel does not show the login page";

  // Around the controls every point of the skin shows as the picture has it.
  int skin_points = 0, shown = 0;
  for (int y = 0; y < kLauncherHeight; ++y) {
    for (int x = 0; x < kLauncherWidth; ++x) {
      if (kControlsArea.contains(x, y) || !outline[static_cast<std::size_t>(y) * kLauncherWidth + x]) continue;
      ++skin_points;
      shown += screen.at(b.x + x, b.y + y) == skin().at(x, y);
    }
  }
  ASSERT_GT(skin_points, 10000);
  EXPECT_EQ(shown, skin_points) << "points of the skin around the controls differ on screen";
  EXPECT_TRUE(save_shaped(screen, b, outline, required("PACKAGE_SHOTS") + "/launcher.png"));

  desk_.click(b.x + centre_x(kCloseButton), b.y + centre_y(kCloseButton));
  ASSERT_EQ(client_.wait_exit(15000), 0) << "the close button did not end the program";

  // The one shortcut, pointing at the installed program, and the engine's own folders.
  const std::string entry = home_->desktop() + "/ZentapaLumdera.desktop";
  char real[PATH_MAX];
  ASSERT_NE(realpath(required("PACKAGE_CLIENT").c_str(), real), nullptr);
  EXPECT_NE(read_file(entry).find("\nExec=\"" + std::string(real) + "\"\n"), std::string::npos) << read_file(entry);
  // Besides, the libraries every desktop program shares keep what they keep for all of them: the
  // session's settings bus in the runtime folder (gone at log-out) and the shader cache of the
  // graphics library the engine draws with.
  const std::vector<std::string> places = {"Desktop/ZentapaLumdera.desktop", ".local/share/zentapa-lumdera/",
                                           ".cache/zentapa-lumdera/", "runtime/", ".cache/mesa_shader_cache/"};
  std::vector<std::string> elsewhere;
  for (const std::string& name : tree_of(home_->path())) {
    if (before_.count(name)) continue;
    const bool placed = std::any_of(places.begin(), places.end(), [&](const std::string& p) {
      return name.rfind(p, 0) == 0;
    });
    if (!placed) elsewhere.push_back(name);
  }
  std::string listed;
  for (const std::string& name : elsewhere) listed += " " + name;
  EXPECT_TRUE(elsewhere.empty()) << "the client wrote outside its places in the home:" << listed;
}

}  // namespace
}  // namespace e2e
