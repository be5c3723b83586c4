#include "platform/gtk/codepage.h"

#include <glib.h>

#include "platform/gtk/holders.h"

namespace tk::gtk {
namespace {

GIConv converter(const char* to, const char* from) {
  GIConv c = g_iconv_open(to, from);
  if (c == reinterpret_cast<GIConv>(-1)) {
    g_warning("no %s to %s conversion", from, to);
    return nullptr;
  }
  return c;
}

// One character's bytes through a converter; false when it does not convert.
bool convert(GIConv c, const char* bytes, std::size_t length, std::string& out) {
  if (!c) return false;
  gsize written = 0;
  const GText result(g_convert_with_iconv(bytes, static_cast<gssize>(length), c, nullptr, &written, nullptr));
  // glibc's converters drop some characters (the tag characters U+E0000..U+E007F) without an
  // error; a character that converts to nothing has no form there and must not vanish.
  if (!result || written == 0) return false;
  out.append(result.get(), written);
  return true;
}

GIConv utf8_to_cp936() {
  static GIConv c = converter("CP936", "UTF-8");
  return c;
}
GIConv utf8_to_gb18030() {
  static GIConv c = converter("GB18030", "UTF-8");
  return c;
}
GIConv cp936_to_utf8() {
  static GIConv c = converter("UTF-8", "CP936");
  return c;
}
GIConv gb18030_to_utf8() {
  static GIConv c = converter("UTF-8", "GB18030");
  return c;
}

void percent_encode(const unsigned char* bytes, std::size_t length, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < length; ++i) {
    out += '%';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
}

bool lead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool digit(unsigned char b) { return b >= 0x30 && b <= 0x39; }
bool trail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

}  // namespace

std::string to_cp936(const std::string& utf8, Unmappable how) {
  std::string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      out += static_cast<char>(s[i++]);
      continue;
    }
    const gunichar c = g_utf8_get_char_validated(reinterpret_cast<const gchar*>(s + i), static_cast<gssize>(n - i));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      if (how == Unmappable::kPercentEncode) percent_encode(s + i, 1, out);
      else out += static_cast<char>(s[i]);
      ++i;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(g_unichar_to_utf8(c, nullptr));
    const char* bytes = reinterpret_cast<const char*>(s + i);
    if (!convert(utf8_to_cp936(), bytes, length, out)) {
      if (how == Unmappable::kPercentEncode || !convert(utf8_to_gb18030(), bytes, length, out)) {
        percent_encode(s + i, length, out);
      }
    }
    i += length;
  }
  return out;
}

std::string from_cp936(std::string_view text, Unmappable how) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto undecodable = [&](std::size_t length) {
    if (how == Unmappable::kPercentEncode) percent_encode(s + i, length, out);
    else out += "\xEF\xBF\xBD";
    i += length;
  };
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const char* at = reinterpret_cast<const char*>(s + i);
    if (b == 0x80) {  // the euro sign, a single byte of its own
      if (convert(cp936_to_utf8(), at, 1, out)) ++i;
      else undecodable(1);
      continue;
    }
    if (lead(b) && i + 3 < n && digit(s[i + 1]) && lead(s[i + 2]) && digit(s[i + 3])) {
      if (convert(gb18030_to_utf8(), at, 4, out)) i += 4;
      else undecodable(4);
      continue;
    }
    if (lead(b) && i + 1 < n && trail(s[i + 1])) {
      if (convert(cp936_to_utf8(), at, 2, out) || convert(gb18030_to_utf8(), at, 2, out)) i += 2;
      else undecodable(2);
      continue;
    }
    undecodable(1);
  }
  return out;
}

}  // namespace tk::gtk
