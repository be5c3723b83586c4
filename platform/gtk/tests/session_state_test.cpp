// The history shim on states written by hand in each form it knows, and in one it does not.
#include "platform/gtk/session_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tk::gtk {
namespace {

constexpr char kVersion2[] = "(qa(s(ssssasmayxx(ii)dm(sa(uaysxmxmds))av)u)mu)";
constexpr char kWithIdentifiers[] = "(qa(ts(ssssasmayxx(ii)dm(sa(uaysxmxmds))av)u)mu)";

// One entry of the history, at that address, in the text form of GVariant.
std::string entry(const char* form, const std::string& address, int n) {
  const std::string frame = "('" + address + "', '" + address + "', '', '', [], nothing, " + std::to_string(n) +
                            ", " + std::to_string(n + 1) + ", (0, 0), 1.0, nothing, [])";
  const std::string head = form == std::string(kWithIdentifiers) ? std::to_string(100 + n) + ", " : "";
  return "(" + head + "'page " + std::to_string(n) + "', " + frame + ", 1)";
}

GVariantRef state(const char* form, int entries, const char* current) {
  std::string text = "(2, [";
  for (int i = 0; i < entries; ++i) text += (i ? ", " : "") + entry(form, "http://a/" + std::to_string(i), i);
  text += std::string("], ") + current + ")";
  GError* error = nullptr;
  GVariantRef v = own_variant(g_variant_parse(G_VARIANT_TYPE(form), text.c_str(), nullptr, nullptr, &error));
  if (!v) ADD_FAILURE() << text << ": " << (error ? error->message : "");
  if (error) g_error_free(error);
  return v;
}

GBytesRef bytes_of(const GVariantRef& v) { return GBytesRef(g_variant_get_data_as_bytes(v.get())); }

struct Case {
  const char* name;
  const char* form;
  int entries;
  const char* current;
  HistoryCut outcome;
  int kept;  // the entry left when cut
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CutToCurrentEntry : public ::testing::TestWithParam<Case> {};

TEST_P(CutToCurrentEntry, LeavesTheCurrentEntryAloneInTheFormItCameIn) {
  const Case& c = GetParam();
  const GVariantRef whole = state(c.form, c.entries, c.current);
  ASSERT_TRUE(whole);
  GBytesRef cut(g_bytes_new("stale", 5));
  EXPECT_EQ(cut_to_current_entry(bytes_of(whole).get(), cut), c.outcome);
  if (c.outcome != HistoryCut::kCut) {
    EXPECT_FALSE(cut);
    return;
  }
  ASSERT_TRUE(cut);
  const GVariantRef back = own_variant(g_variant_new_from_bytes(G_VARIANT_TYPE(c.form), cut.get(), FALSE));
  ASSERT_TRUE(g_variant_is_normal_form(back.get()));
  // The version as it was, the one entry as it was, and that entry current.
  const GVariantRef version(g_variant_get_child_value(back.get(), 0));
  EXPECT_EQ(g_variant_get_uint16(version.get()), 2);
  const GVariantRef entries(g_variant_get_child_value(back.get(), 1));
  ASSERT_EQ(g_variant_n_children(entries.get()), 1u);
  const GVariantRef left(g_variant_get_child_value(entries.get(), 0));
  const GVariantRef original_entries(g_variant_get_child_value(whole.get(), 1));
  const GVariantRef original(g_variant_get_child_value(original_entries.get(), c.kept));
  EXPECT_TRUE(g_variant_equal(left.get(), original.get()));
  const GVariantRef current(g_variant_get_child_value(back.get(), 2));
  const GVariantRef index(g_variant_get_maybe(current.get()));
  ASSERT_TRUE(index);
  EXPECT_EQ(g_variant_get_uint32(index.get()), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    States, CutToCurrentEntry,
    ::testing::Values(Case{"Version2InTheMiddle", kVersion2, 3, "just 1", HistoryCut::kCut, 1},
                      Case{"Version2AtTheEnd", kVersion2, 3, "just 2", HistoryCut::kCut, 2},
                      Case{"WithIdentifiersAtTheStart", kWithIdentifiers, 2, "just 0", HistoryCut::kCut, 0},
                      Case{"OneEntry", kVersion2, 1, "just 0", HistoryCut::kNothingToCut, 0},
                      Case{"NoEntry", kVersion2, 0, "nothing", HistoryCut::kNothingToCut, 0},
                      Case{"NoCurrentEntry", kVersion2, 2, "nothing", HistoryCut::kNothingToCut, 0},
                      Case{"CurrentBeyondTheList", kVersion2, 2, "just 5", HistoryCut::kNothingToCut, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Another layout of the entries: a later engine's, say.
GBytesRef unknown_state() {
  GError* error = nullptr;
  const GVariantRef v = own_variant(
      g_variant_parse(G_VARIANT_TYPE("(qa(sx)mu)"), "(3, [('a', 1), ('b', 2)], just 1)", nullptr, nullptr, &error));
  if (error) g_error_free(error);
  return GBytesRef(g_variant_get_data_as_bytes(v.get()));
}

TEST(CutToCurrentEntry, AStateOfAnUnknownFormIsLeftAsItIs) {
  const GBytesRef bytes = unknown_state();
  GBytesRef cut;
  EXPECT_EQ(cut_to_current_entry(bytes.get(), cut), HistoryCut::kUnknownForm);
  EXPECT_FALSE(cut);
}

TEST(CutToCurrentEntryDeathTest, AnUnknownFormIsSaidOnceWhateverHowOftenItIsMet) {
  // In a process of its own, which has said nothing yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const GBytesRef bytes = unknown_state();
        for (int i = 0; i < 3; ++i) {
          GBytesRef cut;
          cut_to_current_entry(bytes.get(), cut);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^zentapa-lumdera: the web engine keeps its session state in a form this build does not know; "
      "a game window kept for the next one keeps its history\n$");
}

}  // namespace
}  // namespace tk::gtk
