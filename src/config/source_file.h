#pragma once

// What Read keeps of the file it read, so that the write-back goes to that
// file and to no other: the file itself, held open so that its identity
// (device, inode) stays its own, and, for a regular file, the folder it was
// found in, reached by a walk that does not let a link of another user steer
// it.

#include <sys/stat.h>

#include <string>

#include "system/folder_trust.h"

namespace tovrik::config {

struct SourceFile {
  system::Fd fd;         // the file read
  struct stat st {};     // its status when read
  bool located = false;  // folder and name were found to hold that file
  system::OpenFolder folder;
  std::string name;      // the file's last name in folder
  bool wasLink = false;  // name was a symbolic link when read
  std::string distrust;  // why other users could steer the folder or link, if they can
  int holds = 0;         // the SourceHolds of it (config/source_hold.h)
};

}  // namespace tovrik::config
