#pragma once

// What a power cut can leave on disk: a folder tree as the disk holds it,
// the operations a run made on it, and every state that a crash at any
// moment can leave under three models of what reaches the disk.
//
// An operation on a file's data, size or mode is durable once an fsync of
// that file follows it; a name made, renamed or removed in a folder once an
// fsync of that folder follows (a rename needs both folders). The models:
//   prefix       exactly the operations of the first k calls are on disk
//                (what a kill leaves);
//   ordered      the operations on names, sizes and modes reach the disk in
//                the order they were made, a prefix of them; every data
//                block not yet flushed is there or not (a journal that
//                orders its metadata and writes data blocks on its own);
//   independent  every operation not yet flushed is there or not, on its
//                own (a file system that keeps no order at all).

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tovrik::e2e::crash {

/// A file or a folder.
struct Inode {
  bool folder = false;
  mode_t mode = 0;
  std::string data;
};

/// A folder tree: the files by number and the names that lead to them,
/// relative to the tree's root ("" is the root folder, file 0).
struct Disk {
  std::vector<Inode> inodes;
  std::map<std::string, int> names;

  /// The file a name holds, or -1.
  int Find(const std::string& name) const;
};

/// Reads the tree under root, hard links as one file of several names.
Disk Snapshot(const std::string& root);
/// Makes the tree under root (an empty folder): folders, files with their
/// data and modes, hard links. Files that no name holds are left out.
void Materialise(const Disk& disk, const std::string& root);

enum class OpKind { kCreate, kMkdir, kLink, kRename, kUnlink, kTruncate, kWrite, kChmod, kFsync };

/// One change that a call made, or a flush.
struct Op {
  OpKind kind = OpKind::kFsync;
  int call = 0;           ///< the index of the call it comes from
  int inode = 0;          ///< the file changed, named, unnamed or flushed; -1: all (sync)
  std::string name{};     ///< create, mkdir, link, unlink: the name; rename: from
  std::string to{};       ///< rename: to
  int folder = 0;         ///< the folder of name
  int toFolder = 0;       ///< rename: the folder of to
  long long offset = 0;   ///< write: where; truncate: the new size
  std::string data{};     ///< write: one block at most
  mode_t mode = 0;        ///< create, mkdir, chmod
  bool dataOnly = false;  ///< fsync: an fdatasync, which leaves the mode
  std::string what{};     ///< the change in words, for reports
};

/// Applies one change to the tree.
void Apply(Disk& disk, const Op& op);

/// The operations of a recorded run and the tree before it.
struct Run {
  Disk before;
  int files = 0;  ///< files known in all, made by the run included
  std::vector<Op> ops;
};

enum Model : unsigned { kPrefix = 1, kOrdered = 2, kIndependent = 4 };
inline constexpr Model kModels[] = {kPrefix, kOrdered, kIndependent};
const char* ModelName(Model model);

/// One state a crash can leave, with the models that allow it.
struct State {
  Disk disk;
  unsigned models = 0;
  std::string how;  ///< where the run stopped and what did not reach the disk
};

/// Every distinct state of the three models, from the tree before the run to
/// the tree after it. Where more than a few changes are pending at once they
/// are grouped (the blocks of one call, then the changes of one file), so
/// that a run gives at most a few hundred states.
std::vector<State> CrashStates(const Run& run);

}  // namespace tovrik::e2e::crash
