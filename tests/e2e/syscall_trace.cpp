/*
 * Runs the tovrik binary under strace and turns the trace into an ordered list of operations on
 * the files of one tree. Record takes a snapshot of the tree, runs the binary and hands the text
 * to ReadTrace, which joins split lines, parses them and feeds the calls to one Reader in trace
 * order. The Reader applies what it derives from a call to its own model of the tree at once, so
 * that later calls are looked up in the state they met. Lines and calls on the tree that it cannot
 * interpret go to the recording's unknown list.
 */
#include "syscall_trace.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace tovrik::e2e::crash {
namespace {

// Every call that makes, names, changes or flushes a file, and those that
// move or copy descriptors; calls on the tree that are not read below are
// reported, never skipped.
constexpr char kTraced[] =
    "openat,openat2,open,creat,close,dup,dup2,dup3,fcntl,lseek,write,pwrite64,writev,pwritev,"
    "pwritev2,sendfile,copy_file_range,fallocate,ftruncate,truncate,fsync,fdatasync,sync,syncfs,"
    "rename,renameat,renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat,link,linkat,symlink,symlinkat,"
    "fchmod,fchmodat,chmod,fchown,fchownat,chown";

// Data reaches the disk block by block.
constexpr long long kBlock = 4096;

// One call as strace wrote it.
struct Call {
  int pid = 0;
  std::string name;
  std::vector<std::string> args;
  long long ret = -1;
  std::string line;
};

// The bytes of a text that strace wrote with -xx ("\x2f\x74", or the same
// without quotes inside a <path> decoration).
std::string Unhex(std::string_view text) {
  // strace ends a text cut at the -s limit with three dots. Going on would put wrong bytes into
  // the model, so this throws and Read files the call under unknown.
  if (text.size() >= 3 && text.substr(text.size() - 3) == "...") {
    throw std::runtime_error("strace cut a text short: raise -s");
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') continue;
    // \x2f\x74 becomes /t: the two digits are read as hex, and i moves by 3 here and by 1 in the
    // loop, past the four characters.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The arguments of a call, split at the commas between them.
std::vector<std::string> SplitArgs(std::string_view text) {
  std::vector<std::string> args;
  int depth = 0;
  bool quoted = false;
  std::string arg;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted) {
      if (c == '(' || c == '[' || c == '{' || c == '<') ++depth;
      if (c == ')' || c == ']' || c == '}' || c == '>') --depth;
      // A comma splits only outside brackets and quotes, so [{iov_base="\x61", iov_len=1}] stays
      // one argument.
      if (c == ',' && depth == 0) {
        args.push_back(arg);
        arg.clear();
        continue;
      }
      if (c == ' ' && arg.empty()) continue;
    }
    arg += c;
  }
  if (!arg.empty()) args.push_back(arg);
  return args;
}

// Takes a line such as "12 close(3)       = 0" apart into pid 12, name close, argument 3 and
// result 0. A line of another shape gives nullopt, which ReadTrace reports unless the line is
// empty.
std::optional<Call> ParseCall(const std::string& line) {
  Call call;
  call.line = line;
  call.pid = std::atoi(line.c_str());
  // The process number, padded with blanks to the width of the longest so far.
  const std::size_t name = line.find_first_not_of(' ', line.find(' ', line.find_first_not_of(' ')));
  if (name == std::string::npos) return std::nullopt;
  const std::size_t open = line.find('(', name);
  // strace pads short calls: "close(3)       = 0".
  const std::size_t equals = line.rfind(" = ");
  if (open == std::string::npos || equals == std::string::npos || equals < open) {
    return std::nullopt;
  }
  // Steps back from the blank before the equals sign over the padding; the text of a call must end
  // there with its closing bracket.
  const std::size_t close = line.find_last_not_of(' ', equals);
  if (line[close] != ')') return std::nullopt;
  call.name = line.substr(name, open - name);
  if (call.name.empty() || call.name.find_first_of(" <-+") != std::string::npos) {
    return std::nullopt;
  }
  call.args = SplitArgs(std::string_view(line).substr(open + 1, close - open - 1));
  // Skips the three characters " = ". Parsing stops at the first character that is not part of the
  // number, so "3</tmp/x>" gives 3 and "-1 ENOENT" gives -1.
  call.ret = std::strtoll(line.c_str() + equals + 3, nullptr, 0);
  return call;
}

// The lines of a trace with each interrupted call joined to its end.
std::vector<std::string> JoinedLines(const std::string& trace) {
  std::vector<std::string> lines;
  // Keyed by process, since the lines of several processes may cut into one another's calls, while
  // one process waits in one call at a time.
  std::map<int, std::string> unfinished;
  std::size_t start = 0;
  while (start < trace.size()) {
    std::size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(start, end - start);
    start = end + 1;
    const int pid = std::atoi(line.c_str());
    static constexpr std::string_view kUnfinished = " <unfinished ...>";
    if (line.size() > kUnfinished.size() &&
        line.compare(line.size() - kUnfinished.size(), kUnfinished.size(), kUnfinished) == 0) {
      unfinished[pid] = line.substr(0, line.size() - kUnfinished.size());
      continue;
    }
    if (const std::size_t resumed = line.find(" resumed>"); resumed != std::string::npos) {
      // The 9 is the length of " resumed>". The halves "7 write(3, "\x61", 1" and "7 <... write
      // resumed>) = 1" give "7 write(3, "\x61", 1) = 1", placed where the call ended.
      line = unfinished[pid] + line.substr(resumed + 9);
      unfinished.erase(pid);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// tls/key gives tls; a name without a slash gives the empty name, which is the root folder's.
std::string Parent(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// Reads the calls one by one, keeping the tree as the run saw it.
class Reader {
 public:
  Reader(const std::string& root, const Disk& before, mode_t umask)
      : root_(std::filesystem::weakly_canonical(root).string()), live_(before), umask_(umask) {
    run_.before = before;
    // New files are numbered on from the known ones, and the number serves as an index into
    // live_.inodes: after inodes 0 to 2 the next is 3.
    files_ = static_cast<int>(before.inodes.size());
  }

  void Read(const Call& call) {
    call_ = call;
    const std::size_t count = run_.ops.size();
    // A call that throws must not stop the reading: it is listed with its line and the reason, and
    // the next call goes on from the model as it stands.
    try {
      Dispatch();
    } catch (const std::exception& e) {
      unknown_.push_back(call.line + ": " + e.what());
    }
    // Counts the calls that gave operations, so the operations of one call share a number and the
    // numbers run without gaps.
    if (run_.ops.size() != count) ++calls_;
  }

  // Moves the results out, so it can be called once, after the last Read.
  Recording Finish() {
    run_.files = files_;
    Recording r;
    r.run = std::move(run_);
    r.unknown = std::move(unknown_);
    return r;
  }

 private:
  struct OpenFile {
    int inode;
    long long offset;
    bool append;
  };

  const std::string& Arg(std::size_t i) const {
    if (i >= call_.args.size()) throw std::runtime_error("too few arguments");
    return call_.args[i];
  }

  // The path a decoration names ("3</tmp/x>", "AT_FDCWD</tmp/x>").
  static std::string Decoration(const std::string& arg) {
    const std::size_t lt = arg.find('<');
    const std::size_t gt = arg.rfind('>');
    if (lt == std::string::npos || gt == std::string::npos || gt < lt) return {};
    return Unhex(std::string_view(arg).substr(lt + 1, gt - lt - 1));
  }

  // The name under the root of an absolute path, or none.
  std::optional<std::string> Under(const std::string& path) const {
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    std::string_view p = normal;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    // The root itself has the empty name, which is not the same as nullopt, the answer for a path
    // outside the tree.
    if (p == root_) return std::string();
    // The slash keeps a neighbour out: with the root /tmp/a, /tmp/ab/x does not match.
    if (p.starts_with(root_ + "/")) return std::string(p.substr(root_.size() + 1));
    return std::nullopt;
  }

  // The name under the root of a path argument, relative to the folder of
  // the descriptor argument at (or to the working folder, the root).
  std::optional<std::string> Path(const std::string* at, const std::string& arg) const {
    const std::string path = Unhex(arg);
    if (path.starts_with('/')) return Under(path);
    // With the root /tmp/r, a/b relative to AT_FDCWD</tmp/r/c> becomes c/a/b. Without a descriptor
    // argument the working folder is taken to be the root, as Record sets it.
    return Under((at != nullptr ? Decoration(*at) : root_) + "/" + path);
  }

  // The file an open descriptor argument leads to: none outside the tree.
  std::optional<int> FileOf(const std::string& arg) const {
    const int fd = std::atoi(arg.c_str());
    // What was seen at the open comes first, as the file may have lost or changed its name since.
    // The decoration serves for descriptors that this process was not seen to open.
    if (const auto it = fds_.find({call_.pid, fd}); it != fds_.end()) return it->second.inode;
    const std::optional<std::string> name = Under(Decoration(arg));
    if (!name) return std::nullopt;
    const int inode = live_.Find(*name);
    if (inode < 0) throw std::runtime_error("a descriptor of an unknown file");
    return inode;
  }

  int Existing(const std::string& name) const {
    const int inode = live_.Find(name);
    if (inode < 0) throw std::runtime_error("no file " + name + " in the tree");
    return inode;
  }

  std::string NameOf(int inode) const {
    for (const auto& [name, id] : live_.names) {
      if (id == inode) return name.empty() ? "the root folder" : name;
    }
    return "an unnamed file";
  }

  // Operations enter the run here alone, and the model changes first, so the next one built, even
  // for the same call, sees the effect of this one.
  void Emit(Op op) {
    op.call = calls_;
    Apply(live_, op);
    run_.ops.push_back(std::move(op));
  }

  void Write(int inode, long long offset, const std::string& data) {
    for (std::size_t pos = 0; pos < data.size();) {
      const long long at = offset + static_cast<long long>(pos);
      // Cuts at block borders: 5000 bytes at 4000 become 96 at 4000, 4096 at 4096 and 808 at 8192.
      // Empty data gives no operation.
      const std::size_t len =
          std::min<std::size_t>(data.size() - pos, static_cast<std::size_t>(kBlock - at % kBlock));
      Op op{.kind = OpKind::kWrite, .inode = inode, .offset = at, .data = data.substr(pos, len)};
      op.what = "write of " + std::to_string(len) + " bytes at " + std::to_string(at) + " of " +
                NameOf(inode);
      Emit(std::move(op));
      pos += len;
    }
  }

  void Create(const std::string& name, OpKind kind, mode_t mode) {
    const int inode = files_++;
    // The umask applies as in the kernel: 0666 with a umask of 022 gives 0644. An unnamed file has
    // no parent to look up and takes folder 0.
    Op op{.kind = kind,
          .inode = inode,
          .name = name,
          .folder = name.empty() ? 0 : Existing(Parent(name)),
          .mode = mode & ~umask_ & 07777};
    op.what = (kind == OpKind::kMkdir ? "mkdir " : "create ") + name + " " + Octal(op.mode);
    Emit(std::move(op));
  }

  void Open(const std::string* at, const std::string& pathArg, const std::string& flags,
            mode_t mode) {
    const std::optional<std::string> name = Path(at, pathArg);
    if (!name) return;
    const int fd = static_cast<int>(call_.ret);
    // Here the path names the folder, and the file has no name until a link gives it one. Create
    // took the next number, so files_ - 1 is the new file.
    if (flags.find("O_TMPFILE") != std::string::npos) {
      Create({}, OpKind::kCreate, mode);
      run_.ops.back().what = "create an unnamed file in " + *name;
      fds_[{call_.pid, fd}] = {files_ - 1, 0, false};
      return;
    }
    if (live_.Find(*name) < 0) {
      // The open succeeded, so a file missing from the model without O_CREAT means that the model
      // is out of step.
      if (flags.find("O_CREAT") == std::string::npos) throw std::runtime_error("opened no file");
      Create(*name, OpKind::kCreate, mode);
    } else if (flags.find("O_TRUNC") != std::string::npos) {
      Truncate(Existing(*name), 0);
    }
    fds_[{call_.pid, fd}] = {Existing(*name), 0, flags.find("O_APPEND") != std::string::npos};
  }

  void Truncate(int inode, long long size) {
    Op op{.kind = OpKind::kTruncate, .inode = inode, .offset = size};
    op.what = "truncation of " + NameOf(inode) + " to " + std::to_string(size);
    Emit(std::move(op));
  }

  void Chmod(int inode, const std::string& modeArg) {
    Op op{.kind = OpKind::kChmod,
          .inode = inode,
          .mode = static_cast<mode_t>(std::strtol(modeArg.c_str(), nullptr, 8))};
    op.what = "chmod " + Octal(op.mode) + " of " + NameOf(inode);
    Emit(std::move(op));
  }

  void Rename(const std::string* fromAt, const std::string& fromArg, const std::string* toAt,
              const std::string& toArg) {
    const std::optional<std::string> from = Path(fromAt, fromArg);
    const std::optional<std::string> to = Path(toAt, toArg);
    if (!from && !to) return;
    // A move across the border is reported, since the model knows just one side of it.
    if (!from || !to) throw std::runtime_error("a rename into or out of the tree");
    const int inode = Existing(*from);
    // The model keeps full names, so moving a folder would mean renaming what lies below it as
    // well.
    if (live_.inodes[static_cast<std::size_t>(inode)].folder) {
      throw std::runtime_error("a rename of a folder");
    }
    Op op{.kind = OpKind::kRename,
          .inode = inode,
          .name = *from,
          .to = *to,
          .folder = Existing(Parent(*from)),
          .toFolder = Existing(Parent(*to))};
    op.what = "rename " + *from + " to " + *to;
    Emit(std::move(op));
  }

  void Name(OpKind kind, int inode, const std::string& name) {
    Op op{.kind = kind, .inode = inode, .name = name, .folder = Existing(Parent(name))};
    op.what = (kind == OpKind::kLink ? "link " : "unlink ") + name;
    Emit(std::move(op));
  }

  void Unlink(const std::string* at, const std::string& pathArg) {
    if (const std::optional<std::string> name = Path(at, pathArg)) {
      Name(OpKind::kUnlink, Existing(*name), *name);
    }
  }

  void Link(const std::string* fromAt, const std::string& fromArg, const std::string* toAt,
            const std::string& toArg, const std::string& flags) {
    const std::optional<std::string> to = Path(toAt, toArg);
    if (!to) return;
    const std::string from = Unhex(fromArg);
    int inode = -1;
    if (flags.find("AT_EMPTY_PATH") != std::string::npos) {
      inode = FileOf(*fromAt).value_or(-1);
    } else if (from.starts_with("/proc/self/fd/")) {
      // The 14 is the length of "/proc/self/fd/". An unnamed file can get its name this way, so
      // the descriptor table is asked, not the tree.
      const auto it = fds_.find({call_.pid, std::atoi(from.c_str() + 14)});
      if (it != fds_.end()) inode = it->second.inode;
    } else if (const std::optional<std::string> name = Path(fromAt, fromArg)) {
      inode = Existing(*name);
    }
    if (inode < 0) throw std::runtime_error("a link to a file outside the tree");
    Name(OpKind::kLink, inode, *to);
  }

  // A negative inode stands for the whole disk, as sync and syncfs use it.
  void Flush(int inode, bool dataOnly) {
    Op op{.kind = OpKind::kFsync, .inode = inode, .dataOnly = dataOnly};
    op.what = std::string(dataOnly ? "fdatasync of " : "fsync of ") +
              (inode < 0 ? "everything" : NameOf(inode));
    Emit(std::move(op));
  }

  void Dispatch() {
    const std::string& n = call_.name;
    const auto& a = call_.args;
    // Handled before the check for failure, because Linux frees the descriptor even when close
    // reports an error.
    if (n == "close") {
      if (!a.empty()) fds_.erase({call_.pid, std::atoi(a[0].c_str())});
      return;
    }
    if (call_.ret < 0) return;
    const mode_t noMode = 0;
    if (n == "openat") {
      Open(&Arg(0), Arg(1), Arg(2), a.size() > 3 ? std::strtol(a[3].c_str(), nullptr, 8) : noMode);
    } else if (n == "open") {
      Open(nullptr, Arg(0), Arg(1), a.size() > 2 ? std::strtol(a[2].c_str(), nullptr, 8) : noMode);
    } else if (n == "creat") {
      Open(nullptr, Arg(0), "O_CREAT|O_WRONLY|O_TRUNC", std::strtol(Arg(1).c_str(), nullptr, 8));
    } else if (n == "dup" || n == "dup2" || n == "dup3" ||
               (n == "fcntl" && Arg(1).starts_with("F_DUPFD"))) {
      const auto it = fds_.find({call_.pid, std::atoi(Arg(0).c_str())});
      if (it != fds_.end()) fds_[{call_.pid, static_cast<int>(call_.ret)}] = it->second;
    } else if (n == "lseek") {
      const auto it = fds_.find({call_.pid, std::atoi(Arg(0).c_str())});
      if (it != fds_.end()) it->second.offset = call_.ret;
    } else if (n == "write" || n == "pwrite64" || n == "writev") {
      const std::optional<int> inode = FileOf(Arg(0));
      if (!inode) return;
      std::string data;
      if (n == "writev") {
        // Joins the pieces of the vector; 9 is the length of "iov_base=".
        for (std::size_t pos = 0; (pos = Arg(1).find("iov_base=", pos)) != std::string::npos;) {
          pos += 9;
          const std::size_t end = Arg(1).find(", iov_len", pos);
          data += Unhex(std::string_view(Arg(1)).substr(pos, end - pos));
        }
      } else {
        data = Unhex(Arg(1));
      }
      // A short write counts for what was taken: of 10 bytes with a result of 4, the first 4 stay.
      data.resize(static_cast<std::size_t>(call_.ret));
      auto it = fds_.find({call_.pid, std::atoi(Arg(0).c_str())});
      if (it == fds_.end()) throw std::runtime_error("a write to a descriptor not seen opened");
      long long offset = it->second.offset;
      if (n == "pwrite64") {
        offset = std::strtoll(Arg(3).c_str(), nullptr, 0);
      } else {
        if (it->second.append) {
          // In append mode a write starts at the present end of the file, wherever the descriptor
          // stood.
          offset =
              static_cast<long long>(live_.inodes[static_cast<std::size_t>(*inode)].data.size());
        }
        it->second.offset = offset + call_.ret;
      }
      Write(*inode, offset, data);
    } else if (n == "ftruncate") {
      if (const std::optional<int> inode = FileOf(Arg(0))) {
        Truncate(*inode, std::strtoll(Arg(1).c_str(), nullptr, 0));
      }
    } else if (n == "truncate") {
      if (const std::optional<std::string> name = Path(nullptr, Arg(0))) {
        Truncate(Existing(*name), std::strtoll(Arg(1).c_str(), nullptr, 0));
      }
    } else if (n == "fsync" || n == "fdatasync") {
      if (const std::optional<int> inode = FileOf(Arg(0))) Flush(*inode, n == "fdatasync");
    } else if (n == "sync" || n == "syncfs") {
      Flush(-1, false);
    } else if (n == "rename") {
      Rename(nullptr, Arg(0), nullptr, Arg(1));
    } else if (n == "renameat" || n == "renameat2") {
      // An exchange would give two names new files at once. RENAME_NOREPLACE needs no care, as a
      // refused rename has been left out above.
      if (n == "renameat2" && Arg(4).find("RENAME_EXCHANGE") != std::string::npos) {
        if (Path(&Arg(0), Arg(1))) throw std::runtime_error("an exchange is not modelled");
        return;
      }
      Rename(&Arg(0), Arg(1), &Arg(2), Arg(3));
    } else if (n == "unlink" || n == "rmdir") {
      Unlink(nullptr, Arg(0));
    } else if (n == "unlinkat") {
      Unlink(&Arg(0), Arg(1));
    } else if (n == "mkdir" || n == "mkdirat") {
      const bool at = n == "mkdirat";
      if (const std::optional<std::string> name = Path(at ? &Arg(0) : nullptr, Arg(at ? 1 : 0))) {
        Create(*name, OpKind::kMkdir, std::strtol(Arg(at ? 2 : 1).c_str(), nullptr, 8));
      }
    } else if (n == "link") {
      Link(nullptr, Arg(0), nullptr, Arg(1), "");
    } else if (n == "linkat") {
      Link(&Arg(0), Arg(1), &Arg(2), Arg(3), a.size() > 4 ? a[4] : "");
    } else if (n == "fchmod") {
      if (const std::optional<int> inode = FileOf(Arg(0))) Chmod(*inode, Arg(1));
    } else if (n == "fchmodat" || n == "chmod") {
      const bool at = n == "fchmodat";
      if (const std::optional<std::string> name = Path(at ? &Arg(0) : nullptr, Arg(at ? 1 : 0))) {
        Chmod(Existing(*name), Arg(at ? 2 : 1));
      }
    } else if (n == "fchown" || n == "fchownat" || n == "chown" || n == "fcntl") {
      // Owners are not modelled: every file of a run has the same one.
    } else {
      // Anything else that touches the tree is beyond this reading.
      for (const std::string& arg : a) {
        // The optional is tested, not its text, so the root with its empty name counts as part of
        // the tree. Calls such as fallocate and copy_file_range come here.
        if (Under(Decoration(arg)) || (arg.starts_with('"') && Path(nullptr, arg))) {
          throw std::runtime_error("a call the reading does not know");
        }
      }
    }
  }

  std::string root_;
  Disk live_;
  mode_t umask_;
  Run run_;
  int files_ = 0;
  int calls_ = 0;
  Call call_;
  std::map<std::pair<int, int>, OpenFile> fds_;
  std::vector<std::string> unknown_;
};

}  // namespace

Recording ReadTrace(const std::string& trace, const std::string& root, const Disk& before,
                    mode_t umask) {
  Reader reader(root, before, umask);
  // Kept apart and added after the reader's own entries, so the unknown list is not in trace
  // order.
  std::vector<std::string> unread;
  for (const std::string& line : JoinedLines(trace)) {
    if (const std::optional<Call> call = ParseCall(line)) {
      reader.Read(*call);
    } else if (!line.empty()) {
      unread.push_back(line + ": a line the reading does not know");
    }
  }
  Recording recording = reader.Finish();
  recording.unknown.insert(recording.unknown.end(), unread.begin(), unread.end());
  return recording;
}

Recording Record(const std::string& root, const std::vector<std::string>& args, RunOptions opts) {
  // The trace lies in a folder of its own, so that it does not show up as a file of the tree.
  const TempDir scratch;
  const std::string trace = scratch.file("trace");
  const Disk before = Snapshot(root);
  opts.cwd = root;
  AllowTracing(opts);
  // The parser relies on these options: -f puts the pid in front, -y adds the paths in angle
  // brackets, -xx writes texts in hex, and -qq with signal=none keeps out messages about exits and
  // signals. The number after -s has to be at least the length of the longest write, or Unhex
  // throws.
  opts.wrapper = {"strace",
                  "-f",
                  "-qq",
                  "-y",
                  "-xx",
                  "-s",
                  "16777216",
                  "-e",
                  "signal=none",
                  "-o",
                  trace,
                  "-e",
                  std::string("trace=") + kTraced};
  // The umask can be read only by setting it, so it is put back at once. The run inherits it, and
  // Create needs it to work out modes.
  const mode_t mask = umask(0);
  umask(mask);
  RunResult result = RunTovrikWithPreparedKeys(args, opts);
  Recording recording = ReadTrace(ReadFile(trace), root, before, mask);
  recording.result = std::move(result);
  return recording;
}

}  // namespace tovrik::e2e::crash
