// The seams the toolkit's own tests use (toolkit/testing.h); not linked into the program.
#include "toolkit/testing.h"

#include "toolkit/internal.h"

namespace tk::testing {

void replace_descriptions(std::vector<std::pair<std::string, std::string>> named_texts) {
  std::vector<detail::DescriptionSource> v;
  for (auto& [name, text] : named_texts) v.push_back({std::move(name), std::move(text)});
  detail::description_override = std::move(v);
}

void restore_descriptions() { detail::description_override.reset(); }

void record_made_windows(std::vector<MadeWindow>* into) { detail::made_windows = into; }

void record_windows_told_ahead(std::vector<std::pair<std::string, std::string>>* into) {
  detail::windows_told_ahead = into;
}

std::vector<std::string> embedded_description_texts() {
  std::vector<std::string> out;
  for (auto& s : detail::embedded_descriptions()) out.push_back(s.text);
  return out;
}

}  // namespace tk::testing
