// Where a download is written and how its file reaches the name the player chose: a folder of
// ours made for the one download inside the chosen folder, readable by the player alone, and a
// move of the finished file out of it. Every call goes through descriptors of the two folders,
// so that no name in the chosen folder (a link someone else planted there) redirects a write, a
// move or a removal. Plain file-system calls, no GTK: the save itself is the engine's.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gtk/holders.h"

namespace tk::gtk {

class DownloadFolder {
 public:
  enum class Placed { kPlaced, kNameTaken, kNotPlaced };

  // Opens the folder of the path the player chose and notes whether the name was taken then.
  // False, with errno set, when the folder cannot be opened or the name is none a file can have.
  bool open(const std::string& chosen);
  // Makes our folder inside the chosen one; false, with errno set, when it cannot be had.
  bool make_own();
  // Whether the file system keeps its margin free: checked on the chosen folder before our
  // folder is made, on ours after.
  bool keeps_margin() const;
  // The path the engine's process writes the file to, through our descriptor of our folder.
  std::string engine_destination() const;
  // Moves the engine's finished file to the chosen name: replacing what is there only when
  // something was there as the player chose it, and never what a link there leads to.
  Placed put_in_place() const;
  // Removes our folder and everything in it, when it is still ours; again and again, since the
  // engine may still be creating its files as it takes in a cancellation.
  void remove_own() const;

  const std::string& name() const { return name_; }

 private:
  std::string folder_path_;
  FileDescriptor folder_;  // the chosen folder, opened once
  std::string name_;       // the chosen file's name in it
  bool replaces_ = false;  // something was at the chosen name, and the dialog asked before replacing it
  std::string own_name_;   // our folder's name in it
  FileDescriptor own_;     // our folder
};

// What a download must leave free on a file system of that size.
std::uint64_t free_space_margin(std::uint64_t file_system_bytes);

}  // namespace tk::gtk
