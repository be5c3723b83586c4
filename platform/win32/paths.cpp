#include "platform/win32/paths.h"

#include <windows.h>

#include <climits>

#include "platform/win32/codepage.h"

namespace tk::win32 {
namespace {

// No best fit: a look-alike letter would make the text name another file that may exist.
std::string path_text(std::wstring_view path) {
  if (path.empty() || path.size() > INT_MAX) return {};
  const int length = static_cast<int>(path.size());
  const int needed =
      WideCharToMultiByte(kChineseCodePage, WC_NO_BEST_FIT_CHARS, path.data(), length, nullptr, 0, "?", nullptr);
  if (needed <= 0) return {};
  std::string text(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(kChineseCodePage, WC_NO_BEST_FIT_CHARS, path.data(), length, text.data(), needed, "?", nullptr);
  return text;
}

}  // namespace

void PathNames::remember(std::string text, std::wstring path) {
  for (auto& [known_text, known_path] : known_) {
    if (known_text == text) {
      known_path = std::move(path);
      return;
    }
  }
  known_.emplace_back(std::move(text), std::move(path));
}

std::string PathNames::text_of(const std::wstring& path) {
  // Each character converts alone and the separator is ASCII, so a folder's text is the start of
  // its path's text.
  for (std::size_t i = path.find(L'\\', 1); i != std::wstring::npos; i = path.find(L'\\', i + 1)) {
    remember(path_text(std::wstring_view(path).substr(0, i)), path.substr(0, i));
  }
  std::string text = path_text(path);
  remember(text, path);
  return text;
}

std::wstring PathNames::path_of(std::string_view text) const {
  const std::pair<std::string, std::wstring>* best = nullptr;
  for (const auto& entry : known_) {
    const std::string& known = entry.first;
    // The known text ends at a whole character, so the byte after it starts one.
    if (known.empty() || text.size() < known.size() || text.compare(0, known.size(), known) != 0) continue;
    if (text.size() > known.size() && text[known.size()] != '\\') continue;
    if (!best || known.size() > best->first.size()) best = &entry;
  }
  if (!best) return widen(text, kChineseCodePage);
  return best->second + widen(text.substr(best->first.size()), kChineseCodePage);
}

}  // namespace tk::win32
