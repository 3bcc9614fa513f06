/*
 * Replays a recorded run's operations onto copies of the starting tree, leaving some out, and
 * keeps each distinct outcome once. CrashStates cuts the run between calls, asks Durable which
 * earlier operations a later flush has settled, lets Units bundle the rest, and has Apply carry
 * out each choice in recorded order. Key then tells whether the outcome is already known, in which
 * case only its model bits grow. Snapshot and Materialise convert between a real folder and a
 * Disk. Everything refers to files by index into Disk::inodes, so the operations of a run must use
 * the numbering of its starting tree.
 */
#include "crash_states.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/files.h"

namespace tovrik::e2e::crash {
namespace {

// More pending units than this at one crash point are grouped.
constexpr std::size_t kMaxUnits = 8;

// The tree as text, files numbered by their first name: two trees that read
// alike are one state.
std::string Key(const Disk& disk) {
  // Numbers follow the order of names, not the inode ids: if "a" and "b" both lead to inode 7 and
  // only the root sorts before them, both get 1. An inode without a name adds nothing, so trees
  // that differ only there count as one state.
  std::map<int, int> numbers;
  std::string key;
  for (const auto& [name, id] : disk.names) {
    const auto [it, added] = numbers.emplace(id, static_cast<int>(numbers.size()));
    const Inode& inode = disk.inodes[static_cast<std::size_t>(id)];
    key += name + '\0' + std::to_string(it->second) + '\0';
    if (!added) continue;
    // The size goes before the data because data may hold zero bytes, which could otherwise be
    // taken for the end of the field.
    key += (inode.folder ? "d" : "f") + std::to_string(inode.mode) + '\0' +
           std::to_string(inode.data.size()) + '\0' + inode.data;
  }
  return key;
}

bool IsData(const Op& op) { return op.kind == OpKind::kWrite; }

// An fdatasync settles data, sizes and names but not a mode, which is what needsMode asks about.
bool Flushes(const Op& flush, int inode, bool needsMode) {
  return flush.kind == OpKind::kFsync && (flush.inode == -1 || flush.inode == inode) &&
         !(needsMode && flush.dataOnly);
}

// Whether ops[i] is on disk for sure once the calls before ops[k] are.
bool Durable(const std::vector<Op>& ops, std::size_t i, std::size_t k) {
  const Op& op = ops[i];
  const auto flushed = [&](int inode, bool needsMode) {
    // Looks only at the operations after i and before k, so i must be below k; for i == k - 1 the
    // range is empty and the change is still pending.
    return std::any_of(ops.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                       ops.begin() + static_cast<std::ptrdiff_t>(k),
                       [&](const Op& f) { return Flushes(f, inode, needsMode); });
  };
  switch (op.kind) {
    case OpKind::kWrite:
    case OpKind::kTruncate:
      return flushed(op.inode, false);
    case OpKind::kChmod:
      return flushed(op.inode, true);
    case OpKind::kRename:
      // The two flushes may come in either order, and one is enough when both names are in the
      // same folder.
      return flushed(op.folder, false) && flushed(op.toFolder, false);
    case OpKind::kCreate:
    case OpKind::kMkdir:
    case OpKind::kLink:
    case OpKind::kUnlink:
      // Flushing the new file itself does not settle its name; only a flush of the folder, or of
      // everything, does.
      return flushed(op.folder, false);
    case OpKind::kFsync:
      // A flush changes nothing on disk, so it must never be listed as pending.
      return true;
  }
  return true;
}

// Pending changes in units that reach the disk together: one change each,
// or where they are too many, the changes of one call, then of one file.
std::vector<std::vector<std::size_t>> Units(const std::vector<Op>& ops,
                                            const std::vector<std::size_t>& pending) {
  std::vector<std::vector<std::size_t>> units;
  for (const std::size_t i : pending) units.push_back({i});
  // Merges units whose first operations match, keeping the order in which the groups first appear.
  const auto group = [&](auto sameGroup) {
    std::vector<std::vector<std::size_t>> grouped;
    for (const auto& unit : units) {
      auto it = std::find_if(grouped.begin(), grouped.end(), [&](const auto& g) {
        return sameGroup(ops[g.front()], ops[unit.front()]);
      });
      if (it == grouped.end()) {
        grouped.push_back(unit);
      } else {
        it->insert(it->end(), unit.begin(), unit.end());
      }
    }
    units = std::move(grouped);
  };
  // Each unit doubles the number of subsets, so eight units mean at most 256 of them at one crash
  // point.
  if (units.size() > kMaxUnits) group([](const Op& a, const Op& b) { return a.call == b.call; });
  // A unit made from one call goes by the file of its first operation, even if that call changed
  // several.
  if (units.size() > kMaxUnits) group([](const Op& a, const Op& b) { return a.inode == b.inode; });
  // Still too many files: the last unit is folded into the one before it until eight are left.
  // With ten units, the eighth, ninth and tenth end up as one.
  while (units.size() > kMaxUnits) {
    units[units.size() - 2].insert(units[units.size() - 2].end(), units.back().begin(),
                                   units.back().end());
    units.pop_back();
  }
  for (auto& unit : units) std::sort(unit.begin(), unit.end());
  return units;
}

}  // namespace

int Disk::Find(const std::string& name) const {
  const auto it = names.find(name);
  return it == names.end() ? -1 : it->second;
}

const char* ModelName(Model model) {
  switch (model) {
    case kPrefix:
      return "prefix";
    case kOrdered:
      return "ordered";
    case kIndependent:
      return "independent";
  }
  // A combination of bits, such as 3 for prefix and ordered, has no single name.
  return "?";
}

Disk Snapshot(const std::string& root) {
  namespace fs = std::filesystem;
  Disk disk;
  std::map<ino_t, int> seen;
  const auto add = [&](const std::string& path, const std::string& name) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link is rejected below instead of being read as
    // its target.
    if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path);
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      throw std::runtime_error(path + ": only folders and regular files are modelled");
    }
    // The size is taken before push_back, so a new file's number is the slot it is about to fill;
    // a further hard link finds the number already given.
    const auto [it, added] = seen.emplace(st.st_ino, static_cast<int>(disk.inodes.size()));
    if (added) {
      disk.inodes.push_back({S_ISDIR(st.st_mode), static_cast<mode_t>(st.st_mode & 07777),
                             S_ISREG(st.st_mode) ? testutil::ReadFile(path) : std::string()});
    }
    disk.names[name] = it->second;
  };
  // The root goes first because file 0 must be the root folder.
  add(root, "");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    add(entry.path().string(), fs::relative(entry.path(), root).string());
  }
  return disk;
}

void Materialise(const Disk& disk, const std::string& root) {
  std::map<int, std::string> made;
  // The map is sorted, so a folder such as "a" comes before "a/b" and exists when its contents are
  // made.
  for (const auto& [name, id] : disk.names) {
    if (name.empty()) continue;
    const std::string path = root + "/" + name;
    const Inode& inode = disk.inodes[static_cast<std::size_t>(id)];
    if (const auto it = made.find(id); it != made.end()) {
      if (link(it->second.c_str(), path.c_str()) != 0) throw std::runtime_error("link " + path);
      continue;
    }
    made.emplace(id, path);
    if (inode.folder) {
      // A passing mode that lets the owner create entries, even where the folder's final mode is
      // read-only.
      if (mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + path);
      continue;
    }
    std::ofstream(path, std::ios::binary) << inode.data;
    // Set only after writing, so a read-only file can still be filled and the umask has no say in
    // the result.
    if (chmod(path.c_str(), inode.mode) != 0) throw std::runtime_error("chmod " + path);
  }
  // The folders' own modes last, so that each takes its files first.
  for (const auto& [id, path] : made) {
    const Inode& inode = disk.inodes[static_cast<std::size_t>(id)];
    if (inode.folder && chmod(path.c_str(), inode.mode) != 0) {
      throw std::runtime_error("chmod " + path);
    }
  }
}

void Apply(Disk& disk, const Op& op) {
  if (op.inode >= 0 && static_cast<std::size_t>(op.inode) >= disk.inodes.size()) {
    disk.inodes.resize(static_cast<std::size_t>(op.inode) + 1);
  }
  // Only a flush may carry -1; creating, truncating, writing and chmod all go through this
  // pointer.
  Inode* inode = op.inode >= 0 ? &disk.inodes[static_cast<std::size_t>(op.inode)] : nullptr;
  const auto unname = [&](const std::string& name) {
    // With earlier operations left out, the name may hold another file. If the rename of file 5
    // onto "a" is missing, a later unlink of "a" for file 5 must leave the old file there.
    if (disk.Find(name) == op.inode) disk.names.erase(name);
  };
  switch (op.kind) {
    case OpKind::kCreate:
    case OpKind::kMkdir:
      *inode = {op.kind == OpKind::kMkdir, op.mode, {}};
      // A file created without a name stays reachable by number, and a later link can name it.
      if (!op.name.empty()) disk.names[op.name] = op.inode;
      break;
    case OpKind::kLink:
      disk.names[op.name] = op.inode;
      break;
    case OpKind::kRename:
      unname(op.name);
      disk.names[op.to] = op.inode;
      break;
    case OpKind::kUnlink:
      unname(op.name);
      break;
    case OpKind::kTruncate:
      inode->data.resize(static_cast<std::size_t>(op.offset), '\0');
      break;
    case OpKind::kWrite: {
      const auto end = static_cast<std::size_t>(op.offset) + op.data.size();
      // Fills a gap with zeros: if the first 4096-byte block is missing and the second is written
      // at offset 4096, the file has 8192 bytes and the first half is zero.
      if (inode->data.size() < end) inode->data.resize(end, '\0');
      std::copy(op.data.begin(), op.data.end(),
                inode->data.begin() + static_cast<std::ptrdiff_t>(op.offset));
      break;
    }
    case OpKind::kChmod:
      inode->mode = op.mode;
      break;
    case OpKind::kFsync:
      break;
  }
}

std::vector<State> CrashStates(const Run& run) {
  const std::vector<Op>& ops = run.ops;
  Disk start = run.before;
  start.inodes.resize(static_cast<std::size_t>(std::max<int>(run.files, 1)));
  std::vector<State> states;
  std::map<std::string, std::size_t> index;
  const auto add = [&](const std::vector<bool>& present, std::size_t k, Model model) {
    Disk disk = start;
    std::string missing;
    for (std::size_t i = 0; i < k; ++i) {
      if (present[i]) {
        Apply(disk, ops[i]);
      } else {
        missing += (missing.empty() ? "" : ", ") + ops[i].what;
      }
    }
    // The first way to reach a tree supplies its description; later ways only add their model.
    const auto [it, added] = index.emplace(Key(disk), states.size());
    if (added) {
      std::string how = k == 0 ? "before the first change" : "after " + ops[k - 1].what;
      if (!missing.empty()) how += ", without " + missing;
      states.push_back({std::move(disk), 0, std::move(how)});
    }
    states[it->second].models |= model;
  };
  const auto subsets = [&](std::vector<bool> present, std::size_t k,
                           const std::vector<std::vector<std::size_t>>& units, Model model) {
    // Bit u decides unit u: with three units, 5 keeps the first and third and drops the second.
    // With no units the loop runs once and adds the tree as it stands.
    for (unsigned long bits = 0; bits < (1ul << units.size()); ++bits) {
      for (std::size_t u = 0; u < units.size(); ++u) {
        for (const std::size_t i : units[u]) present[i] = (bits >> u & 1) != 0;
      }
      add(present, k, model);
    }
  };

  for (std::size_t k = 0; k <= ops.size(); ++k) {
    // Stops only between calls: for operations of calls 0, 0, 1 the values of k are 0, 2 and 3.
    // The end is tested first because ops[k] does not exist there.
    if (k != 0 && k != ops.size() && ops[k].call == ops[k - 1].call) continue;
    add(std::vector<bool>(k, true), k, kPrefix);

    std::vector<bool> durable(k);
    // Worked out anew for each k, since a write followed by its fsync is pending when the run
    // stops between them and durable one call later.
    for (std::size_t i = 0; i < k; ++i) durable[i] = Durable(ops, i, k);

    // Independent: every pending change on its own.
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < k; ++i) {
      if (!durable[i]) pending.push_back(i);
    }
    subsets(std::vector<bool>(k, true), k, Units(ops, pending), kIndependent);

    // Ordered: a prefix of the changes to names, sizes and modes that holds
    // every durable one; pending data blocks on their own.
    std::vector<std::size_t> meta;
    std::vector<std::size_t> data;
    std::size_t shortest = 0;
    for (std::size_t i = 0; i < k; ++i) {
      if (ops[i].kind == OpKind::kFsync) continue;
      if (IsData(ops[i])) {
        if (!durable[i]) data.push_back(i);
        continue;
      }
      meta.push_back(i);
      // Order forces everything before a durable change to be present too. With three such changes
      // and only the second durable, shortest is 2, so prefixes of two and three are tried.
      if (durable[i]) shortest = meta.size();
    }
    const auto dataUnits = Units(ops, data);
    for (std::size_t p = shortest; p <= meta.size(); ++p) {
      std::vector<bool> present(k, true);
      for (std::size_t m = p; m < meta.size(); ++m) present[meta[m]] = false;
      subsets(present, k, dataUnits, kOrdered);
    }
  }
  return states;
}

}  // namespace tovrik::e2e::crash
