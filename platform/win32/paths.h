// The program's names for the system's paths. The program's texts are code page 936, and a path
// may hold characters that code page cannot (a Korean folder name, say); such a character reaches
// the program as "?". The backend remembers the UTF-16 path behind each text it gave the program,
// folder by folder, so that a path the program forms from one of them (the folder of its
// executable, the desktop folder and a file in it) names the same file again.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tk::win32 {

class PathNames {
 public:
  // The program's text for `path`, remembered with every folder on the way to it. A later path
  // whose text is the same as an earlier one's takes its place.
  std::string text_of(const std::wstring& path);
  // The path a program's text names: the longest remembered text that the text begins with, up
  // to a separator or its end, stands for its own path; the rest is code page 936.
  std::wstring path_of(std::string_view text) const;

 private:
  void remember(std::string text, std::wstring path);
  std::vector<std::pair<std::string, std::wstring>> known_;
};

}  // namespace tk::win32
