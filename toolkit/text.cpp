#include "toolkit/text.h"

#include <cstring>
#include <new>

#include "toolkit/toolkit.h"

namespace tk {
namespace {
std::size_t g_live = 0;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool matches_at(const char* text, std::size_t text_len, std::size_t at, const char* sought, std::size_t sought_len,
                bool fold) {
  if (at + sought_len > text_len) return false;
  if (!fold) return std::memcmp(text + at, sought, sought_len) == 0;
  for (std::size_t i = 0; i < sought_len; ++i) {
    if (lower(text[at + i]) != lower(sought[i])) return false;
  }
  return true;
}
}  // namespace

Text Text::allocate(std::size_t size) {
  Text t;
  t.data_.reset(new (std::nothrow) char[size + 1]);
  if (!t.data_) fatal_error("Out of memory for a text.");
  t.data_[size] = '\0';
  t.size_ = size;
  ++g_live;
  return t;
}

Text Text::copy(std::string_view bytes) {
  Text t = allocate(bytes.size());
  if (!bytes.empty()) std::memcpy(t.data_.get(), bytes.data(), bytes.size());
  return t;
}

Text::Text(Text&& other) noexcept : data_(std::move(other.data_)), size_(other.size_) { other.size_ = 0; }

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    if (data_) --g_live;
    data_ = std::move(other.data_);
    size_ = other.size_;
    other.size_ = 0;
  }
  return *this;
}

Text::~Text() {
  if (data_) --g_live;
}

std::size_t live_texts() { return g_live; }

std::size_t text_length(const char* text) { return text ? std::strlen(text) : 0; }

Text join(std::initializer_list<const char*> texts) {
  std::size_t total = 0;
  for (const char* t : texts) total += text_length(t);
  Text joined = Text::allocate(total);
  std::size_t at = 0;
  for (const char* t : texts) {
    const std::size_t n = text_length(t);
    if (n) std::memcpy(joined.data_.get() + at, t, n);
    at += n;
  }
  return joined;
}

int find_text(const char* text, const char* sought, int start, std::int32_t case_insensitive) {
  const std::size_t text_len = text_length(text);
  const std::size_t sought_len = text_length(sought);
  if (sought_len == 0 || sought_len > text_len) return -1;
  const std::size_t from = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
  std::size_t i = 0;
  while (i + sought_len <= text_len) {
    if (i >= from && matches_at(text, text_len, i, sought, sought_len, case_insensitive != 0)) {
      return static_cast<int>(i + 1);
    }
    // A lead byte and its trail byte form one character; no occurrence starts on the trail.
    i += (is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text_len) ? 2 : 1;
  }
  return -1;
}

}  // namespace tk
