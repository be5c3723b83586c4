// The programs a web address goes to when the desktop's default handler cannot open it: which
// are tried, in which order, what they are given, what is said when none takes it, and that
// every one of them is reaped.
#include "platform/gtk/web_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace tk::gtk {
namespace {

// An address that a shell would split, expand and run, and that holds an option's sign.
constexpr char kAddress[] = "http://127.0.0.1:9/?a=1;touch x&b=$(id) 'c' --help \"d\"";

class WebOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "web-opener-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Only the fakes below are installed.
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }

  // A program that writes its name, its argument count and its one argument to the log, then
  // sleeps and ends with `status`.
  void install(const std::string& name, int status, int sleep_s = 0) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\nprintf '%s %s [%s]\\n' \"${0##*/}\" \"$#\" \"$1\" >> '" << dir_
                        << "/log'\n" << (sleep_s ? "/bin/sleep " + std::to_string(sleep_s) + "\n" : "")
                        << "exit " << status << "\n";
    chmod(path.c_str(), 0755);
  }

  std::string log() {
    std::ifstream in(dir_ + "/log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static std::string given(const std::string& program) { return program + " 1 [" + kAddress + "]\n"; }

  // Opens and runs the main context until the opening is done; nullopt when it never was.
  std::optional<std::string> open(const std::string& uri, unsigned taken_after_ms = kTakenAfterMs) {
    std::optional<std::string> outcome;
    WebOpening o;
    o.uri = uri;
    o.tried = {"the desktop's default handler: Operation not supported"};
    o.taken_after_ms = taken_after_ms;
    o.done = [&](const std::string& failure) { outcome = failure; };
    open_with_programs(std::move(o));
    run_until([&] { return outcome.has_value(); });
    return outcome;
  }

  // Children of this process, reaped or not: a zombie counts.
  static int children() {
    int n = 0;
    std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/children");
    for (long pid = 0; in >> pid;) ++n;
    return n;
  }

  template <typename F>
  static bool run_until(F condition, int timeout_ms = 20000) {
    const gint64 end = g_get_monotonic_time() + timeout_ms * 1000LL;
    while (!condition()) {
      if (g_get_monotonic_time() > end) return false;
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    return true;
  }

  std::string dir_;
  std::string saved_path_;
};

TEST_F(WebOpenerTest, TriesTheOpenersInTurnUntilOneTakesTheAddressAsItsOneArgument) {
  struct Program {
    const char* name;
    int status;
  };
  struct Case {
    const char* what;
    std::vector<Program> installed;
    std::string ran;      // the log: who was given what, in order
    std::string failure;  // what is said, after "cannot open ADDRESS: "
  };
  const std::string before = "the desktop's default handler: Operation not supported; ";
  const Case cases[] = {
      {"the desktop's opener takes it", {{"xdg-open", 0}, {"x-www-browser", 0}}, given("xdg-open"), ""},
      {"the opener finds nothing, the browser alternative takes it",
       {{"xdg-open", 3}, {"x-www-browser", 0}, {"sensible-browser", 0}},
       given("xdg-open") + given("x-www-browser"),
       ""},
      {"only the browser alternative", {{"x-www-browser", 0}}, given("x-www-browser"), ""},
      {"only Debian's choice of browser", {{"sensible-browser", 0}}, given("sensible-browser"), ""},
      {"none installed", {}, "",
       before + "xdg-open: not installed; x-www-browser: not installed; sensible-browser: not installed"},
      {"every one fails",
       {{"xdg-open", 4}, {"x-www-browser", 1}, {"sensible-browser", 1}},
       given("xdg-open") + given("x-www-browser") + given("sensible-browser"),
       before + "xdg-open: exit status 4; x-www-browser: exit status 1; sensible-browser: exit status 1"},
  };
  ASSERT_EQ(web_openers(), (std::vector<std::string>{"xdg-open", "x-www-browser", "sensible-browser"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(entry.path());
    for (const Program& p : c.installed) install(p.name, p.status);
    const std::optional<std::string> outcome = open(kAddress);
    ASSERT_TRUE(outcome.has_value()) << "never done";
    EXPECT_EQ(log(), c.ran);
    EXPECT_EQ(*outcome, c.failure.empty() ? "" : std::string("cannot open ") + kAddress + ": " + c.failure);
    EXPECT_TRUE(run_until([] { return children() == 0; })) << "a program was left unreaped";
  }
}

TEST_F(WebOpenerTest, GivesNoProgramAnAddressThatIsNotAWebOne) {
  install("xdg-open", 0);
  for (const char* uri : {"--help", "-x http://h/", "file:///etc/passwd", "javascript:alert(1)", "httpx://h/", "http:/h"}) {
    const std::optional<std::string> outcome = open(uri);
    ASSERT_TRUE(outcome.has_value()) << uri;
    EXPECT_NE(outcome->find("not a web address"), std::string::npos) << *outcome;
  }
  EXPECT_EQ(log(), "");
  EXPECT_TRUE(is_web_uri("HTTPS://h/"));
}

TEST_F(WebOpenerTest, ABrowserThatHasRunAWhileHasTheAddressHoweverItEnds) {
  // The browser is used for a while and closed with a failing status: nothing opens the address
  // a second time, and the browser is reaped when it ends.
  install("x-www-browser", 1, 2);
  install("sensible-browser", 0);
  const std::optional<std::string> outcome = open(kAddress, 100);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, "");
  EXPECT_TRUE(run_until([] { return children() == 0; })) << "the browser was left unreaped";
  EXPECT_EQ(log(), given("x-www-browser"));
}

}  // namespace
}  // namespace tk::gtk
