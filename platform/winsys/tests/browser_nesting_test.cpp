// The browser component's windows below its browser window, as both emulating backends keep them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/backend_contract.h"
#include "platform/winsys/browser_nesting.h"
#include "platform/winsys/tests/emulation_only.h"

namespace winsys_test {
namespace {

using backend_contract::record;
using backend_contract::recording_proc;
using Log = std::vector<std::string>;
using Nested = tk::winsys::BrowserNesting<EmulationOnly>;

class Nesting : public ::testing::Test {
 protected:
  void SetUp() override {
    emulation().reset();
    record() = backend_contract::Record{};
    browser_window = make("browser", make("top", 0));
  }
  void TearDown() override { record() = backend_contract::Record{}; }

  Handle make(const std::string& name, Handle parent) {
    const Handle h = emulation().system().create(parent, recording_proc);
    record().names[h] = name;
    return h;
  }
  // The document's windows, named in order of their making; the one that `fail_in` counts down
  // to cannot be made.
  Nested::MakeDocumentWindow maker() {
    return [this](Handle parent, const tk::native::Rect&) -> Handle {
      if (fail_in > 0 && --fail_in == 0) return 0;
      made.push_back(true);
      return make("doc" + std::to_string(made.size()), parent);
    };
  }
  Handle make_component() {
    made.push_back(false);
    return make("component" + std::to_string(made.size()), browser_window);
  }

  Handle browser_window = 0;
  std::vector<bool> made;  // whether each window made was one of the document's
  int fail_in = 0;
  Log& log = record().log;
};

TEST_F(Nesting, EachDocumentGetsAViewAndADocumentWindowBelowTheComponentWindowAndTheyGoWithIt) {
  Nested n(emulation(), maker());
  ASSERT_TRUE(n.adopt(make_component()));
  const Handle component = n.component();
  EXPECT_EQ(emulation().first_child(browser_window), component);
  EXPECT_EQ(n.view(), 0u);
  EXPECT_EQ(n.document(), 0u);

  n.replace_documents();
  const Handle view = n.view(), document = n.document();
  EXPECT_EQ(emulation().first_child(component), view);
  EXPECT_EQ(emulation().first_child(view), document);
  EXPECT_EQ(made, (std::vector<bool>{false, true, true}));

  // The next document's windows come after the last one's have gone, in Win32's order.
  n.replace_documents();
  EXPECT_EQ(log, (Log{"destroy doc2", "destroy doc3", "ncdestroy doc3", "ncdestroy doc2"}));
  EXPECT_FALSE(emulation().is_window(view));
  EXPECT_NE(n.document(), document);
  EXPECT_EQ(emulation().first_child(emulation().first_child(component)), n.document());

  log.clear();
  n.destroy_documents();
  EXPECT_EQ(emulation().first_child(component), 0u);
  EXPECT_EQ(n.view(), 0u);
  EXPECT_TRUE(emulation().is_window(component));

  // A document whose window cannot be made leaves no view window behind it either.
  fail_in = 2;
  n.replace_documents();
  EXPECT_EQ(made.size(), 6u) << "the view window was not made";
  EXPECT_EQ(n.document(), 0u);
  EXPECT_EQ(n.view(), 0u);
  EXPECT_EQ(emulation().first_child(component), 0u);

  n.replace_documents();
  log.clear();
  n.destroy();
  EXPECT_EQ(log.front(), "destroy doc7");  // the view and document went first
  EXPECT_FALSE(emulation().is_window(component));
  EXPECT_EQ(emulation().first_child(browser_window), 0u);
  EXPECT_TRUE(emulation().is_window(browser_window));
}

TEST_F(Nesting, AComponentWindowAlreadyGoneIsNotDestroyedAgain) {
  {
    Nested n(emulation(), maker());
    ASSERT_TRUE(n.adopt(make_component()));
    n.replace_documents();
    // The browser window's own destruction took the nesting along (a window closed under it).
    emulation().destroy_window(browser_window);
    log.clear();
  }
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace winsys_test
