#pragma once

// Replacing a file's content so that a failure leaves the old file whole: the
// new content goes to a temporary file beside the file, is flushed to disk and
// renamed over it. A symbolic link is followed: the file it points to is
// replaced and the link stays. The replacement keeps the old file's owner.
//
// Failures read "op path: reason" with the path as the caller gave it and op
// one of open, remove, chown, chmod, write, fsync, close, rename.
//
// The names a write-back through a folder (ReplaceFileAt) uses beside the
// file NAME, all of them fixed:
//   .NAME.new            the replacement while it is written; renamed over
//                        NAME once flushed. A leftover is removed by the next
//                        write-back and never read.
//   .NAME.rewrite.part   the new text of an in-place rewrite while it is
//                        written; a leftover is removed and never read.
//   .NAME.rewrite        that new text, complete: written, flushed, renamed
//                        from .part and the folder flushed before NAME is
//                        truncated. NAME is then truncated, written and
//                        flushed, and .NAME.rewrite removed and the folder
//                        flushed. A failed write of NAME puts its old text
//                        back at once (from memory) and removes the staged
//                        text.
//   .NAME.orig           a copy of the old text, as earlier versions kept it
//                        during an in-place rewrite; never made now.
//   .NAME.old.new        the previous text on its way to NAME.old
//                        (KeepCopy), renamed there once flushed.
//   .NAME.lock           the lock of a write-back (system/run_lock.h): a
//                        private file of the running user, removed when
//                        the lock is given up; a leftover is removed when
//                        the file is read next and no run holds it.
//
// The write-back of a configuration, in order: open NAME for writing (a
// file this user may not write is not replaced), take .NAME.lock, when the
// text read held comments keep it as NAME.old, then either stage .NAME.new
// and rename it over NAME (one link), or rewrite NAME in place through
// .NAME.rewrite (several links, or a folder that keeps NAME from being
// replaced), then give up the lock.
//
// Recovery (FinishRewrite), when the file is read: a .NAME.rewrite that is a
// regular file of one link owned by the running user is written into NAME
// (truncate, write, flush), then it and any .NAME.orig are removed and the
// folder flushed; the run goes on with NAME. Without one, NAME is whole. A
// .NAME.orig (regular, one link, owned by root or the running user, mode
// 0600) equal to NAME is removed; one that differs is put back into NAME and
// removed. A name of another kind or owner is reported and ignored.
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace tovrik::system {

/// The mode a replacement gets.
struct StagedMode {
  /// The mode of a new file, less the file creation mask; with force, the
  /// mode of every file written, exactly.
  mode_t mode = 0644;
  /// Whether the file gets mode whatever the file it replaces had. Without
  /// it an existing file keeps its mode.
  bool force = false;
};

/// One file being replaced, in steps, so that several files can be written
/// in full before any of them replaces its predecessor.
class StagedFile {
 public:
  StagedFile(std::string path, StagedMode mode) : path_(std::move(path)), mode_(mode) {}
  /// Closes and removes the temporary file unless it was committed.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  /// Finds the file the path names (following symbolic links) and opens it
  /// as writing it in place would, without changing it, to learn its owner
  /// and mode; with alsoRead, for reading too. A missing file is no
  /// failure. Fails ("open") on a directory, on a file this process may not
  /// write, and on an empty path.
  util::Status Probe(bool alsoRead = false);

  /// Creates the temporary file beside the file found by Probe, without
  /// following links, and gives it the old file's owner and the mode the
  /// policy says. Failures: "open", "chown", "chmod".
  util::Status Create();

  /// Writes data to the temporary file, flushes it to disk and closes it.
  /// Failures: "write", "fsync", "close".
  util::Status Write(std::string_view data);

  /// Renames the temporary file over the file and flushes the folder.
  /// Failure: "rename".
  util::Status Commit();

  /// The status of the file found by Probe, when it exists.
  const std::optional<struct stat>& existing() const { return existing_; }

  /// The operation word of the last failure.
  std::string_view failedOp() const { return failedOp_; }

 private:
  util::Status Fail(std::string_view op, int errnum);

  std::string path_;  // as the caller gave it, for messages
  StagedMode mode_;
  std::string target_;  // the file replaced, every link followed
  std::optional<struct stat> existing_;
  std::string temp_;  // the temporary file while it exists
  int fd_ = -1;
  std::string_view failedOp_;
};

/// The outcome of ReplaceFile.
struct Replaced {
  util::Status status;
  /// The data is in the file (when written in place, closing it may still
  /// have failed).
  bool written = false;
  /// The failure was one to open the file.
  bool openFailed = false;
};

/// Replaces the content of the file at path with data through a StagedFile,
/// a new file getting mode 0644 less the file creation mask and an existing
/// one keeping its mode. Where the file cannot be replaced by a rename but
/// can be written (a writable file in a folder this process may not write,
/// a file mounted on its own, a file of several names), it is truncated,
/// written and flushed in place instead. Anything but a regular file is not
/// written (NotARegularFile).
Replaced ReplaceFile(const std::string& path, std::string_view data);

/// The failure of a write-back to anything but a regular file ("not writing
/// P: not a regular file").
util::Error NotARegularFile(std::string_view path);
/// The failure of a write-back to a name that no longer holds the file read
/// ("not writing P: it is no longer the file that was read").
util::Error NotTheFileRead(std::string_view path);

/// The name of the copy of a file's previous content that earlier versions
/// kept beside the file while they rewrote it in place (".NAME.orig").
std::string BackupName(std::string_view name);

/// The name of the new text of an in-place rewrite, staged beside the file
/// before the file is truncated (".NAME.rewrite").
std::string RewriteName(std::string_view name);

/// Finishes, in the folder at, a rewrite in place of the file name (of
/// status expected) that was cut short, by the rules at the top of this
/// file. True when the file's content was changed (read it again). Fails
/// ("P may be incomplete: ...") only when the file cannot be written.
util::Result<bool> FinishRewrite(int at, const std::string& name, const std::string& path,
                                 const struct stat& expected);

/// The content of the file name in the folder at, read without following a
/// link while it is the file of status expected. Fails ("read P: reason").
util::Result<std::string> ReadFileAt(int at, const std::string& name, const std::string& path,
                                     const struct stat& expected);

/// Writes text as the file copy in the folder at, with the owner (as far as
/// this process may give it) and mode of like, staged under ".COPY.new" and
/// renamed over copy, which is replaced and never followed. path names the
/// file copied in messages.
util::Status KeepCopy(int at, const std::string& copy, const std::string& path,
                      const struct stat& like, std::string_view text);

/// Replaces the content of the file name in the open folder at as
/// ReplaceFile does, working only relative to that folder and never through
/// a link at name, and only while name still holds the file of status
/// expected (same device and inode), a regular file. The new file gets the
/// old one's owner, mode and extended attributes; where it cannot, the file
/// is written in place. The in-place write checks the file's identity again
/// on the file it opens and, where the folder takes a new file, stages the
/// new text under RewriteName(name) first; when that cannot be made (a full
/// disk) the file is not touched. The new content is written under the name
/// ".NAME.new", which replaces whatever has that name: callers keep other
/// runs out (system/run_lock.h). path names the file in messages.
Replaced ReplaceFileAt(int at, const std::string& name, const std::string& path,
                       const struct stat& expected, std::string_view data);

}  // namespace tovrik::system
