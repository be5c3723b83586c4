#include <gtest/gtest.h>

#include "platform/description.h"
#include "platform/toolkit_testing.h"

namespace {

std::unique_ptr<tk::WindowDescription> embedded(const char* name) {
  for (const std::string& text : tk::testing::embedded_description_texts()) {
    std::string error;
    auto d = tk::parse_description(text, error);
    EXPECT_TRUE(d) << error;
    if (d && d->name == name) return d;
  }
  return nullptr;
}

TEST(Description, LauncherWindowSettings) {
  const auto d = embedded("启动器窗口");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "Lumdera");
  EXPECT_EQ(d->width, 1103);
  EXPECT_EQ(d->height, 756);
  EXPECT_EQ(d->position, 1);
  EXPECT_EQ(d->border, tk::Border::kNone);
  EXPECT_TRUE(d->visible);
  EXPECT_TRUE(d->taskbar);
  EXPECT_FALSE(d->always_on_top);
  EXPECT_EQ(d->background_picture, "pictures/launcher_skin.gif");
  EXPECT_EQ(d->background_layout, tk::PictureLayout::kTiled);
  EXPECT_TRUE(d->drag_to_move);
  EXPECT_FALSE(d->escape_closes);
  EXPECT_EQ(d->handlers.at(tk::Event::kCreated), "launcher_created");
}

TEST(Description, LauncherControls) {
  const auto d = embedded("启动器窗口");
  ASSERT_TRUE(d);
  struct Row {
    const char* name;
    tk::ControlKind kind;
    int left, top, width, height;
    const char* picture;
    const char* clicked;
  };
  const Row rows[] = {
      {"关闭按钮", tk::ControlKind::kPictureButton, 1023, 48, 23, 23, "pictures/close.jpg", "close_button_clicked"},
      {"最小化按钮", tk::ControlKind::kPictureButton, 989, 47, 24, 23, "pictures/minimize.jpg", "minimize_button_clicked"},
      {"图形按钮1", tk::ControlKind::kPictureButton, 110, 100, 156, 35, "pictures/official_site.jpg", "open_official_site"},
      {"图形按钮2", tk::ControlKind::kPictureButton, 272, 100, 156, 35, "pictures/recharge.jpg", "open_recharge_page"},
      {"图形按钮3", tk::ControlKind::kPictureButton, 672, 100, 156, 35, "pictures/forum.jpg", "open_official_site"},
      {"图形按钮4", tk::ControlKind::kPictureButton, 834, 96, 156, 35, "pictures/customer_service.jpg", "open_customer_service"},
      {"外形框1", tk::ControlKind::kShapeBox, 48, 140, 1000, 570, "", nullptr},
  };
  ASSERT_EQ(d->controls.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const tk::ControlDescription& c = d->controls[i];
    const Row& r = rows[i];
    EXPECT_EQ(c.name, r.name);
    EXPECT_EQ(c.kind, r.kind) << r.name;
    EXPECT_EQ((std::array{c.left, c.top, c.width, c.height}), (std::array{r.left, r.top, r.width, r.height})) << r.name;
    EXPECT_EQ(c.picture, r.picture) << r.name;
    EXPECT_TRUE(c.hot_picture.empty() && c.pressed_picture.empty() && c.disabled_picture.empty()) << r.name;
    EXPECT_TRUE(c.visible && c.enabled) << r.name;
    if (r.clicked) EXPECT_EQ(c.handlers.at(tk::Event::kClicked), r.clicked) << r.name;
  }
  const tk::ControlDescription& panel = d->controls.back();
  EXPECT_EQ(panel.background_colour, 0x000000u);
  EXPECT_EQ(panel.outline_colour, 0x000000u);
  EXPECT_EQ(panel.outline_width, 1);
  ASSERT_EQ(panel.children.size(), 1u);
  const tk::ControlDescription& browser = panel.children[0];
  EXPECT_EQ(browser.name, "超文本浏览框1");
  EXPECT_EQ(browser.kind, tk::ControlKind::kWebBrowser);
  EXPECT_EQ((std::array{browser.left, browser.top, browser.width, browser.height}), (std::array{4, -1, 1002, 562}));
  EXPECT_EQ(browser.text_zoom, 2);
  EXPECT_FALSE(browser.offline);
  EXPECT_TRUE(browser.silent);
  EXPECT_EQ(browser.address, "http://127.0.0.1:18080/login/index.php");
  EXPECT_EQ(browser.handlers.at(tk::Event::kAboutToNavigate), "login_about_to_navigate");
  EXPECT_EQ(browser.handlers.at(tk::Event::kDocumentComplete), "login_document_complete");
}

TEST(Description, GameWindow) {
  const auto d = embedded("游戏窗口");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "Lumdera");
  EXPECT_EQ((std::array{d->left, d->top, d->width, d->height}), (std::array{50, 50, 1000, 800}));
  EXPECT_EQ(d->position, 3);
  EXPECT_EQ(d->border, tk::Border::kResizable);
  EXPECT_TRUE(d->drag_to_move);
  EXPECT_TRUE(d->background_picture.empty());
  EXPECT_EQ(d->handlers.at(tk::Event::kCreated), "game_created");
  EXPECT_EQ(d->handlers.at(tk::Event::kSizeChanged), "game_size_changed");
  EXPECT_EQ(d->handlers.at(tk::Event::kWillBeDestroyed), "game_closing");
  EXPECT_FALSE(d->handlers.count(tk::Event::kPositionChanged));
  EXPECT_FALSE(d->handlers.count(tk::Event::kMayClose));
  ASSERT_EQ(d->controls.size(), 1u);
  const tk::ControlDescription& b = d->controls[0];
  EXPECT_EQ(b.name, "超文本浏览框2");
  EXPECT_EQ((std::array{b.left, b.top, b.width, b.height}), (std::array{0, 0, 864, 420}));
  EXPECT_EQ(b.text_zoom, 2);
  EXPECT_TRUE(b.silent);
  EXPECT_TRUE(b.address.empty());
  EXPECT_EQ(b.handlers.at(tk::Event::kAboutToNavigate), "game_about_to_navigate");
  EXPECT_EQ(b.handlers.at(tk::Event::kDocumentComplete), "game_document_complete");
}

TEST(Description, MalformedDescriptionsSayWhatIsWrong) {
  struct Case {
    const char* json;
    const char* error;
  };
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
  };
  for (const auto& [json, expected] : cases) {
    std::string error;
    EXPECT_FALSE(tk::parse_description(json, error)) << json;
    EXPECT_NE(error.find(expected), std::string::npos) << json << " gave: " << error;
  }
}

}  // namespace
