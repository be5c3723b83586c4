#include <gtest/gtest.h>

#include "toolkit/text.h"

namespace {

struct FindCase {
  const char* name;
  const char* text;
  const char* sought;
  int start;
  int case_insensitive;
  int expected;
};

class FindText : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindText, FindsOnlyAtCharacterBoundaries) {
  const FindCase& c = GetParam();
  EXPECT_EQ(tk::find_text(c.text, c.sought, c.start, c.case_insensitive), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindText,
    ::testing::Values(
        FindCase{"query", "http://h/p?game=lmdr", "game=lmdr", 1, 0, 12},
        FindCase{"among_keys", "http://h/p?a=1&game=lmdr&b=2", "game=lmdr", 1, 0, 16},
        FindCase{"at_start", "game=lmdr", "game=lmdr", 1, 0, 1},
        FindCase{"other_case_is_not_found", "http://h/?GAME=lmdr", "game=lmdr", 1, 0, -1},
        FindCase{"other_case_folded_when_asked", "http://h/?GAME=LMDR", "game=lmdr", 1, 1, 11},
        FindCase{"absent", "http://h/login/index.php", "game=lmdr", 1, 0, -1},
        FindCase{"absent_text", nullptr, "game=lmdr", 1, 0, -1},
        FindCase{"empty_sought", "abc", "", 1, 0, -1},
        FindCase{"longer_than_text", "game", "game=lmdr", 1, 0, -1},
        FindCase{"from_a_later_start", "ab ab", "ab", 2, 0, 4},
        // 0x81 0x67 is one double-byte character whose trail byte is 'g'.
        FindCase{"never_on_a_trail_byte", "\x81game=lmdr", "game=lmdr", 1, 0, -1},
        FindCase{"after_a_whole_double_byte_character", "\xB5\xC7game=lmdr", "game=lmdr", 1, 0, 3},
        FindCase{"double_byte_sought", "a\xB5\xC7\xC2\xBC", "\xC2\xBC", 1, 0, 4},
        FindCase{"double_byte_sought_across_characters", "\xB5\xC7\xC2\xBC", "\xC7\xC2", 1, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// What a page may open, at the top or in a frame: the web's documents and two pages of the engine's.
TEST(Text, APageMayOpenWebAddressesAndOnlyTheNamedAboutPages) {
  const struct {
    const char* address;
    bool web, opens;
  } cases[] = {
      {"http://127.0.0.1:18080/login/index.php", true, true},
      {"HTTPS://h/", true, true},
      {"about:blank", false, true},
      {"ABOUT:Blank#top", false, true},
      {"about:srcdoc", false, true},
      {"about:blank?x", false, true},
      {"about:blankets", false, false},
      {"about:", false, false},
      {"about:config", false, false},
      {"file:///etc/hostname", false, false},
      {"data:text/html,x", false, false},
      {"blob:http://127.0.0.1/x", false, false},
      {"javascript:void(0)", false, false},
      {"mailto:service@example.com", false, false},
      {"httpx://h/", false, false},
      {" http://h/", false, false},
      {"", false, false},
      {nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address ? c.address : "(absent)");
    EXPECT_EQ(tk::is_web_address(c.address), c.web);
    EXPECT_EQ(tk::may_open_in_page(c.address), c.opens);
  }
  EXPECT_TRUE(tk::is_about_page("about:srcdoc", "srcdoc"));
  EXPECT_FALSE(tk::is_about_page("about:srcdoc", "blank"));
}

TEST(Text, LengthAndJoinTreatAbsentAsEmpty) {
  EXPECT_EQ(tk::text_length(nullptr), 0u);
  EXPECT_EQ(tk::text_length("\xB5\xC7lu"), 4u);
  const tk::Text joined = tk::join({"http://", nullptr, "h", "", "/"});
  EXPECT_STREQ(joined.c_str(), "http://h/");
  EXPECT_EQ(joined.size(), 9u);
  const tk::Text absent;
  EXPECT_TRUE(absent.absent());
  EXPECT_STREQ(absent.c_str(), "");
}

TEST(Text, OwnershipMovesAndReleases) {
  const std::size_t before = tk::live_texts();
  {
    tk::Text a = tk::Text::copy("one");
    tk::Text b = std::move(a);
    EXPECT_TRUE(a.absent());
    EXPECT_STREQ(b.c_str(), "one");
    EXPECT_EQ(tk::live_texts(), before + 1);
    b = tk::Text::copy("two");  // the earlier text goes
    EXPECT_EQ(tk::live_texts(), before + 1);
  }
  EXPECT_EQ(tk::live_texts(), before);
}

}  // namespace
