#include "platform/gtk/codepage.h"

#include <gtest/gtest.h>

namespace tk::gtk {
namespace {

struct Case {
  const char* what;
  std::string utf8;
  std::string cp936;
};

class BothWays : public ::testing::TestWithParam<Case> {};

TEST_P(BothWays, ConvertsAndConvertsBack) {
  const Case& c = GetParam();
  for (Unmappable how : {Unmappable::kPercentEncode, Unmappable::kFourByteForm}) {
    EXPECT_EQ(to_cp936(c.utf8, how), c.cp936) << c.what;
    EXPECT_EQ(from_cp936(c.cp936, how), c.utf8) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BothWays,
    ::testing::Values(Case{"ascii address", "http://127.0.0.1:18080/game/play.php?server=1&game=lmdr",
                           "http://127.0.0.1:18080/game/play.php?server=1&game=lmdr"},
                      Case{"two-byte characters", "/home/玩家/桌面", "/home/\xCD\xE6\xBC\xD2/\xD7\xC0\xC3\xE6"},
                      Case{"euro sign, one byte", "\xE2\x82\xAC", "\x80"},
                      Case{"empty", "", ""}));

TEST(Unmappable, AddressCarriesTheCharacterPercentEncoded) {
  // U+1F600 has no code-page-936 form.
  EXPECT_EQ(to_cp936("http://h/?q=\xF0\x9F\x98\x80&x=\xE4\xB8\xAD", Unmappable::kPercentEncode),
            "http://h/?q=%F0%9F%98%80&x=\xD6\xD0");
}

TEST(Unmappable, FileNameKeepsTheCharacterAndComesBackExactly) {
  const std::string name = "/tmp/\xF0\x9F\x98\x80-\xE4\xB8\xAD-\xC3\xA9";
  const std::string bytes = to_cp936(name, Unmappable::kFourByteForm);
  EXPECT_EQ(bytes.substr(5, 4), "\x94\x39\xFC\x36");
  // Every byte of 0x80 and above stands in a pair that starts with a lead byte, as the
  // program's text functions expect.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x80) {
      EXPECT_TRUE(b >= 0x81 && b <= 0xFE) << "at " << i;
      ++i;
    }
  }
  EXPECT_EQ(from_cp936(bytes, Unmappable::kFourByteForm), name);
}

TEST(Unmappable, CharactersTheSystemConverterDropsAreKept) {
  // A tag character (U+E0041), which the system's converter to code page 936 drops silently.
  const std::string tagged = "a\xF3\xA0\x81\x81" "b";
  EXPECT_EQ(to_cp936(tagged, Unmappable::kPercentEncode), "a%F3%A0%81%81b");
  EXPECT_EQ(from_cp936(to_cp936(tagged, Unmappable::kFourByteForm), Unmappable::kFourByteForm), tagged);
}

TEST(Undecodable, BytesBecomePercentEscapesInAddressesAndReplacementsInNames) {
  const std::string broken = "a\x81";  // a lead byte with nothing after it
  EXPECT_EQ(from_cp936(broken, Unmappable::kPercentEncode), "a%81");
  EXPECT_EQ(from_cp936(broken, Unmappable::kFourByteForm), "a\xEF\xBF\xBD");
  EXPECT_EQ(from_cp936("\xFF", Unmappable::kPercentEncode), "%FF");
}

TEST(Undecodable, InvalidUtf8InAnAddressIsPercentEncoded) {
  EXPECT_EQ(to_cp936("x\xC3(", Unmappable::kPercentEncode), "x%C3(");
}

}  // namespace
}  // namespace tk::gtk
