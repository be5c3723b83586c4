// Window descriptions: what the parser refuses, and why. What the two embedded descriptions say
// is checked by the behaviour tests of the windows built from them.
#include <gtest/gtest.h>

#include "toolkit/description.h"
#include "toolkit/testing.h"

namespace {

// The one setting no platform shows a test: both windows get a task-bar button of their own.
TEST(Description, BothEmbeddedWindowsHaveATaskBarButton) {
  const std::vector<std::string> texts = tk::testing::embedded_description_texts();
  ASSERT_EQ(texts.size(), 2u);
  for (const std::string& text : texts) {
    const auto d = tk::parse_description(text);
    ASSERT_TRUE(d) << d.failure().message;
    EXPECT_TRUE((*d)->taskbar) << (*d)->name;
  }
}

TEST(Description, MalformedDescriptionsSayWhatIsWrong) {
  const char* base = R"("name":"w","left":0,"top":0,"width":10,"height":10)";
  auto with = [&](const std::string& rest) { return "{" + std::string(base) + rest + "}"; };
  const std::pair<std::string, const char*> cases[] = {
      {"{", "not valid JSON"},
      {"[1]", "must be an object"},
      {R"({"name":"w","left":0,"top":0,"width":10})", "missing setting \"height\""},
      {with(R"(,"colour":"red")"), "unknown setting \"colour\""},
      {with(R"(,"position":7)"), "\"position\" must be 0 to 3"},
      {with(R"(,"border":"thick")"), "unknown border"},
      {with(R"(,"events":{"clicked":"x"})"), "no event \"clicked\""},
      {with(R"(,"controls":[{"name":"c","kind":"slider","left":0,"top":0,"width":1,"height":1}])"), "unknown control kind"},
      {with(R"(,"controls":[{"name":"c","kind":"shape box","left":0,"top":0,"width":1,"height":1,"background colour":"black"}])"),
       "not a colour"},
      {with(R"(,"controls":[{"name":"b","kind":"web-browser","left":0,"top":0,"width":1,"height":1,"address":"http://h/\u00e9"}])"),
       "printable ASCII"},
      {with(R"(,"width":"wide")"), "wrong type"},
      // Names differ in the whole window, a box's children included.
      {with(R"(,"controls":[{"name":"c","kind":"shape box","left":0,"top":0,"width":1,"height":1,)"
            R"("controls":[{"name":"c","kind":"shape box","left":0,"top":0,"width":1,"height":1}]}])"),
       "w/c/c: a second control of that name"},
      // Settings the toolkit does not carry out are refused when asked for, naming the window.
      {with(R"(,"always on top":true)"), "w: \"always on top\" is not supported"},
      {with(R"(,"escape closes":true)"), "w: \"escape closes\" is not supported"},
      {with(R"(,"escape closes":"yes")"), "setting \"escape closes\" has the wrong type"},
      // A screen reader's name is words, said for a button only.
      {with(R"(,"controls":[{"name":"b","kind":"picture button","left":0,"top":0,"width":1,"height":1,)"
            R"("accessible name":7}])"),
       "w/b: \"accessible name\" must be a text"},
      {with(R"(,"controls":[{"name":"b","kind":"picture button","left":0,"top":0,"width":1,"height":1,)"
            R"("accessible name":["关闭"]}])"),
       "w/b: \"accessible name\" must be a text"},
      {with(R"(,"controls":[{"name":"b","kind":"picture button","left":0,"top":0,"width":1,"height":1,)"
            R"("accessible name":" "}])"),
       "w/b: \"accessible name\" must not be blank"},
      {with(R"(,"controls":[{"name":"c","kind":"shape box","left":0,"top":0,"width":1,"height":1,)"
            R"("accessible name":"框"}])"),
       "w/c: unknown setting \"accessible name\""},
  };
  for (const auto& [json, expected] : cases) {
    const auto d = tk::parse_description(json);
    ASSERT_FALSE(d) << json;
    EXPECT_NE(d.failure().message.find(expected), std::string::npos) << json << " gave: " << d.failure().message;
  }
  // Asked for as false they are what the toolkit does anyway.
  const auto d = tk::parse_description(with(R"(,"always on top":false,"escape closes":false)"));
  EXPECT_TRUE(d) << d.failure().message;
}

}  // namespace
