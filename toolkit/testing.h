// Seams for tests of the toolkit itself; the program never calls these.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "toolkit/handles.h"

namespace tk::testing {

// The next run() reads these (name, JSON text) descriptions instead of the embedded ones.
void replace_descriptions(std::vector<std::pair<std::string, std::string>> named_texts);
void restore_descriptions();
std::vector<std::string> embedded_description_texts();

// A window the toolkit had the backend make: the key it was built under (WindowSpec::key), its
// handle and its parent's (0 for a top-level window).
struct MadeWindow {
  std::string key;
  Handle handle = 0;
  Handle parent = 0;
};
// From now on every window the toolkit makes goes into `into`, in the order made; nullptr stops.
void record_made_windows(std::vector<MadeWindow>* into);
// From now on every window the toolkit tells the backend of ahead (Backend::may_build_later) goes
// into `into` as its key and its browser control's; nullptr stops.
void record_windows_told_ahead(std::vector<std::pair<std::string, std::string>>* into);

}  // namespace tk::testing
