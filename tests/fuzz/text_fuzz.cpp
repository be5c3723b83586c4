// Any bytes as texts: find_text against a plain search over the character boundaries, and the
// code-page conversions, whose UTF-8 side must always be valid UTF-8 and whose file-name form
// must bring valid UTF-8 back exactly wherever it has a form for each character.
//
// Input: one byte of flags (bit 0: fold case, bit 1: file-name form, the rest: the start
// position, from -7 up), then the text, a NUL byte and the sought text.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gtk/codepage.h"
#include "toolkit/text.h"

namespace {

char folded(char c, bool fold) { return fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first occurrence at a character boundary at or after `start`, 1-based, or -1.
int expected_find(const std::string& text, const std::string& sought, int start, bool fold) {
  if (sought.empty()) return -1;
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<long long>(at) + 1 >= start && at + sought.size() <= text.size()) {
      bool same = true;
      for (std::size_t i = 0; i < sought.size() && same; ++i) same = folded(text[at + i], fold) == folded(sought[i], fold);
      if (same) return static_cast<int>(at + 1);
    }
    at += tk::is_lead_byte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
  }
  return -1;
}

// NUL bytes are valid UTF-8 but g_utf8_validate stops at them.
bool valid_utf8(std::string s) {
  std::replace(s.begin(), s.end(), '\0', ' ');
  return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool fold = data[0] & 1;
  const auto how = (data[0] & 2) ? tk::gtk::Unmappable::kFourByteForm : tk::gtk::Unmappable::kPercentEncode;
  const int start = (data[0] >> 2) - 7;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string text = rest.substr(0, nul);
  const std::string sought = nul == std::string::npos ? std::string() : rest.substr(nul + 1).c_str();

  if (tk::find_text(text.c_str(), sought.c_str(), start, fold) != expected_find(text, sought, start, fold)) std::abort();

  // The whole input, NUL bytes and all, through both conversions.
  const std::string utf8 = tk::gtk::from_cp936(rest, how);
  if (!valid_utf8(utf8)) std::abort();
  const std::string cp936 = tk::gtk::to_cp936(rest, how);
  // A name comes back exactly unless it held a character that had to be percent-encoded.
  const auto percents = [](const std::string& s) { return std::count(s.begin(), s.end(), '%'); };
  if (how == tk::gtk::Unmappable::kFourByteForm && valid_utf8(rest) && percents(cp936) == percents(rest) &&
      tk::gtk::from_cp936(cp936, how) != rest) {
    std::abort();
  }
  return 0;
}
