// The program's texts are code-page-936 bytes; GTK, GLib, WebKit and the file system speak
// UTF-8. Conversions happen here and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace tk::gtk {

// What a character code page 936 cannot hold becomes.
enum class Unmappable {
  // In an address: the character's UTF-8 bytes, percent-encoded, as a URI carries them anyway.
  kPercentEncode,
  // In a file name: the character's four-byte GB 18030 form, which code page 936 texts can carry
  // (two byte pairs, each starting with a lead byte) and which converts back exactly. A few
  // private-use characters (U+E78D..U+E796, U+E816 and some after it: the ones GB 18030 gave up
  // when the standard characters they stood for got codes of their own) have no form at all;
  // they are percent-encoded as in an address, so a name holding one does not come back.
  kFourByteForm,
};

// UTF-8 to code page 936. Invalid UTF-8 bytes are percent-encoded (addresses) or kept (names).
std::string to_cp936(const std::string& utf8, Unmappable how);
// Code page 936 (and four-byte GB 18030 forms) to UTF-8. A byte that starts no character is
// percent-encoded for an address and becomes U+FFFD in a name.
std::string from_cp936(std::string_view bytes, Unmappable how);

}  // namespace tk::gtk
