// Seams for tests of the toolkit itself; the program never calls these.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tk::testing {

// The next run() reads these (name, JSON text) descriptions instead of the embedded ones.
void replace_descriptions(std::vector<std::pair<std::string, std::string>> named_texts);
void restore_descriptions();
std::vector<std::string> embedded_description_texts();

}  // namespace tk::testing
