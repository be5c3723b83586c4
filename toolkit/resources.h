// The files built into the executable: the window descriptions and every picture they name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tk::resources {

struct File {
  std::string_view name;
  std::span<const unsigned char> bytes;
};

std::span<const File> files();
// The names, among files(), of the window descriptions.
std::span<const std::string_view> descriptions();

inline const File* find(std::string_view name) {
  for (const File& f : files()) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace tk::resources
