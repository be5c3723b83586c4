#include "platform/gtk/download_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tk::gtk {

namespace {

constexpr std::uint64_t kMostMarginBytes = 1ull << 30;

// The engine's name for the file in our folder. Short, so that the engine's own names beside
// it (it adds a suffix) stay within a file name's length whatever the player chose.
constexpr char kPartName[] = "download";
constexpr char kOwnFolderPrefix[] = ".lumdera-download-";

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes everything inside the open folder, through descriptors, so that no link in it is
// followed; folders in it to `depth` levels.
void empty_folder(int folder, int depth) {
  const int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return;
  DIR* dir = fdopendir(listing);
  if (!dir) {
    close(listing);
    return;
  }
  rewinddir(dir);
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (unlinkat(folder, name, 0) == 0 || errno != EISDIR || depth == 0) continue;
    const FileDescriptor inner(openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner) continue;
    empty_folder(inner.get(), depth - 1);
    unlinkat(folder, name, AT_REMOVEDIR);
  }
  closedir(dir);
}

std::string random_name() {
  char text[16];
  g_snprintf(text, sizeof text, "%08x%04x", g_random_int(), g_random_int() & 0xffff);
  return std::string(kOwnFolderPrefix) + text;
}

}  // namespace

// What a download must leave free on a file system of that size: 5% of it, at most 1 GiB. A
// large disk keeps room for everything else at the last gigabyte, a small one its share.
std::uint64_t free_space_margin(std::uint64_t file_system_bytes) {
  return std::min(file_system_bytes / 20, kMostMarginBytes);
}

// Whether the file system of the open folder keeps its margin free.
bool keeps_margin(int folder) {
  struct statvfs fs {};
  if (fstatvfs(folder, &fs) != 0) return true;  // nothing known to stop for
  const std::uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
  return static_cast<std::uint64_t>(fs.f_bavail) * unit >= free_space_margin(static_cast<std::uint64_t>(fs.f_blocks) * unit);
}

bool DownloadFolder::open(const std::string& chosen) {
  const GText folder_path(g_path_get_dirname(chosen.c_str()));
  const GText base(g_path_get_basename(chosen.c_str()));
  folder_path_ = folder_path.get();
  name_ = base.get();
  folder_ = FileDescriptor(::open(folder_path.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_) return false;
  if (name_ == "/" || name_ == "." || name_ == "..") {
    errno = EISDIR;
    return false;
  }
  // The dialog asked before it gave a name that is taken: by a file, a folder or a link,
  // whether the link leads anywhere or not.
  struct stat there {};
  replaces_ = fstatat(folder_.get(), name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
  return true;
}

bool DownloadFolder::make_own() {
  for (int tries = 0; tries < 16 && !own_; ++tries) {
    const std::string name = random_name();
    if (mkdirat(folder_.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    own_name_ = name;
    own_ = FileDescriptor(openat(folder_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Not opened: the name is no longer our folder's, and what is there now is not ours to remove.
    if (!own_) break;
  }
  if (!own_) return false;
  // The umask may only have taken permissions away; none are added for anyone else either way.
  fchmod(own_.get(), 0700);
  return true;
}

bool DownloadFolder::keeps_margin() const { return tk::gtk::keeps_margin(own_ ? own_.get() : folder_.get()); }

std::string DownloadFolder::engine_destination() const {
  // The engine's process reaches our folder through our own descriptor of it, so that whatever
  // is done to names in the chosen folder meanwhile, it writes into this folder and no other.
  // Through its name where /proc does not lead there.
  std::string destination = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(own_.get());
  struct stat by_descriptor {}, own {};
  if (stat(destination.c_str(), &by_descriptor) != 0 || fstat(own_.get(), &own) != 0 || !same_file(by_descriptor, own)) {
    const GText by_name(g_build_filename(folder_path_.c_str(), own_name_.c_str(), nullptr));
    destination = by_name.get();
  }
  return destination + "/" + kPartName;
}

DownloadFolder::Placed DownloadFolder::put_in_place() const {
  // What the engine left under our name must be its file, not something put there instead.
  struct stat part {};
  if (fstatat(own_.get(), kPartName, &part, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(part.st_mode)) return Placed::kNotPlaced;
  // A rename replaces the name itself, a link there included, and never what a link leads to.
  if (replaces_) return renameat(own_.get(), kPartName, folder_.get(), name_.c_str()) == 0 ? Placed::kPlaced : Placed::kNotPlaced;
  // Nothing was there when the player chose the name: nothing that came since is replaced.
  if (renameat2(own_.get(), kPartName, folder_.get(), name_.c_str(), RENAME_NOREPLACE) == 0) return Placed::kPlaced;
  if (errno == EEXIST) return Placed::kNameTaken;
  if (errno != EINVAL && errno != ENOSYS) return Placed::kNotPlaced;
  // File systems without the no-replace rename (some network ones): a second name is made only
  // where there is none; the first goes with our folder.
  if (linkat(own_.get(), kPartName, folder_.get(), name_.c_str(), 0) == 0) return Placed::kPlaced;
  return errno == EEXIST ? Placed::kNameTaken : Placed::kNotPlaced;
}

void DownloadFolder::remove_own() const {
  if (!own_) return;
  struct stat own {}, named {};
  const bool ours = fstat(own_.get(), &own) == 0 &&
                    fstatat(folder_.get(), own_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(own, named);
  for (int tries = 0; tries < 5; ++tries) {
    empty_folder(own_.get(), 4);
    if (!ours || unlinkat(folder_.get(), own_name_.c_str(), AT_REMOVEDIR) == 0 || errno != ENOTEMPTY) return;
  }
}

}  // namespace tk::gtk
