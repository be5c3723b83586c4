// Texts are NUL-terminated byte strings in code page 936 (GBK): ASCII bytes stand for
// themselves, and a byte 0x81..0xFE starts a two-byte character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace tk {

// An owned text, or an absent one. Moving hands the text over; it is released with its owner.
class Text {
 public:
  Text() = default;
  static Text copy(std::string_view bytes);
  Text(Text&& other) noexcept;
  Text& operator=(Text&& other) noexcept;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text();

  bool absent() const { return data_ == nullptr; }
  // Absent reads as the empty text.
  const char* c_str() const { return data_ ? data_.get() : ""; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {c_str(), size_}; }

 private:
  friend Text join(std::initializer_list<const char*> texts);
  static Text allocate(std::size_t size);  // uninitialised bytes, terminated

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// Texts alive right now; lets tests see that a replaced text really went.
std::size_t live_texts();

// Length in bytes; an absent (null) text has length 0.
std::size_t text_length(const char* text);

// A new text of the given texts in order; absent ones count as empty.
Text join(std::initializer_list<const char*> texts);

// 1-based byte position of the first occurrence of `sought` in `text` at or after `start`, or
// -1. Occurrences begin only at character boundaries: the search steps over double-byte
// characters. Case folding, when asked for, is for ASCII letters only.
int find_text(const char* text, const char* sought, int start = 1, std::int32_t case_insensitive = 0);

// True when the address is a web address: its scheme is http or https, in any case. Only these
// are handed to the game window or the desktop's web browser; what else a page names (a file,
// data, a scheme some program on the desktop answers to) is outside input that goes nowhere. Only
// these make a document that a load waits for or is tried again for: a mail, script or download
// address a page lets through never does. (Header-only: the backends use it too.)
inline bool is_web_address(const char* address) {
  auto scheme_is = [address](const char* scheme) {
    // The address's terminating NUL matches no letter of a scheme, so the scan stops there.
    for (std::size_t i = 0; scheme[i]; ++i) {
      const char c = address[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) return false;
    }
    return true;
  };
  return address && (scheme_is("http:") || scheme_is("https:"));
}

// The engine's own pages a page may open besides the web's, at the top or in a frame: the blank
// page, and a frame's inline document (the engine shows an iframe's srcdoc content at
// about:srcdoc; at the top the gtk backend leaves it for the blank page, as browsers refuse it).
inline constexpr const char* kOpenableAboutPages[] = {"blank", "srcdoc"};

// True when the address is the engine's page of that name: about:NAME, in any case, alone or with
// a query or a fragment.
inline bool is_about_page(const char* address, const char* name) {
  auto same = [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; };
  if (!address) return false;
  const char* rest = address;
  for (const char* p = "about:"; *p; ++p, ++rest) {
    if (!same(*rest, *p)) return false;
  }
  for (; *name; ++name, ++rest) {
    if (!same(*rest, *name)) return false;
  }
  return *rest == '\0' || *rest == '#' || *rest == '?';
}

// The only documents a page may open, at the top or in a frame, redirects included: web
// addresses and the about: pages above. Anything else (file:, data:, blob:, custom schemes) the
// client never needs, and a platform that would open it keeps it from the page.
inline bool may_open_in_page(const char* address) {
  if (is_web_address(address)) return true;
  for (const char* page : kOpenableAboutPages) {
    if (is_about_page(address, page)) return true;
  }
  return false;
}

// True when the byte starts a double-byte character of code page 936.
inline bool is_lead_byte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// The byte position of the last `separator` in a path that stands for itself, or npos. Paths are
// double-byte texts too: a character's trail byte may be the separator's byte (0x95 0x5C is one
// character in code page 936), so the search steps over each character whose lead byte `lead`
// names, as find_text does.
template <typename LeadByte>
std::size_t find_last_separator(std::string_view path, char separator, LeadByte lead) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < path.size();) {
    if (path[i] == separator) found = i;
    i += (lead(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) ? 2 : 1;
  }
  return found;
}
inline std::size_t find_last_separator(std::string_view path, char separator) {
  return find_last_separator(path, separator, is_lead_byte);
}

}  // namespace tk
