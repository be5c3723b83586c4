// Text crossing into and out of Windows' wide-character calls. The program's own texts, paths
// among them, are code page 936 whatever the machine's ANSI code page is, and what the user is
// shown is UTF-8, so every conversion names its code page.
#pragma once

#include <string>
#include <string_view>

namespace tk::win32 {

inline constexpr unsigned kChineseCodePage = 936;
inline constexpr unsigned kUtf8CodePage = 65001;  // CP_UTF8

// Characters that the code page cannot represent become the system's replacement character.
std::wstring widen(std::string_view text, unsigned code_page);
std::string narrow(std::wstring_view text, unsigned code_page);

}  // namespace tk::win32
