// Power cuts: the file-system calls of one run are recorded with strace, and
// every state that a crash could leave on disk under three models
// (crash_states.h) is made as real files and handed to the tool, which runs
// twice more. In every state the configuration is the old or the complete
// new text after the next run, every run succeeds, the key and certificate
// match, the key is never readable by others and nothing staged is left.
//
// Every new pair is a prepared one (PreparedKeysBinary): the recorded run
// gets the first, the runs on the crash states the second, different from
// every key of the recording, so that a pair mixed from two runs shows.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "controller_conf.h"
#include "crash_states.h"
#include "harness.h"
#include "syscall_trace.h"

namespace tovrik::e2e {
namespace {

using crash::CrashStates;
using crash::Model;
using crash::Recording;
using crash::State;

const std::string kConf = "tovrik.conf";
const std::string kLink = "linked.conf";
const std::string kStore = "etc/tovrik/tls";
const std::string kKey = kStore + "/tovrik.key";
const std::string kCert = kStore + "/tovrik.crt";

// A file that detection completes, so it is written back, and long enough
// (three blocks) that a rewrite in place can tear between blocks.
std::string WrittenBackConf(const std::string& serverLines = "") {
  std::string text = kWithoutNetmask + (serverLines.empty() ? "" : "tovrik:\n" + serverLines) +
                     "paths:\n  sysconfdir: etc\ncomment: |\n";
  while (text.size() < 2 * 4096 + 1000) text += "  " + std::string(78, 'c') + "\n";
  return text;
}

// The lines of the server section that switch TLS on and name its unit.
const std::string kServer = "  tls: true\n  systemd name: tovrikd\n";

// A file with its network complete (nothing to write back) and TLS on; the
// store is relative to the working folder.
std::string KeyStoreConf() { return ControllerConf("etc", kServer); }

struct Scenario {
  const char* name;
  std::string conf;
  bool keyStore;    // the run makes the key store ("config --all")
  bool secondLink;  // the configuration has a second hard link
  bool oldKey;      // the store holds only a key
};

const Scenario kScenarios[] = {
    {"WriteBackOneLink", WrittenBackConf(), false, false, false},
    {"WriteBackTwoLinks", WrittenBackConf(), false, true, false},
    {"KeyStoreFromEmpty", KeyStoreConf(), true, false, false},
    {"KeyStoreWithOnlyTheKey", KeyStoreConf(), true, false, true},
    {"WriteBackAndKeyStore", WrittenBackConf(kServer), true, false, false},
};

std::vector<std::string> Args(const Scenario& s) {
  std::vector<std::string> args = {"--tovrikconf", kConf, "config"};
  if (s.keyStore) args.emplace_back("--all");
  return args;
}

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// The key a store holds before the run, made once per test process: one of
// neither prepared pair.
struct OldKey {
  TempDir dir;
  std::string path = dir.file("old.key");
  OldKey() { Openssl({"genrsa", "-traditional", "-out", path, "2048"}); }
};
const std::string& OldKeyFile() {
  static const OldKey key;
  return key.path;
}

// The tree before the run, in root.
void Prepare(const Scenario& s, const std::string& root) {
  testutil::WriteFile(root + "/" + kConf, s.conf, 0644);
  if (s.secondLink) {
    ASSERT_EQ(link((root + "/" + kConf).c_str(), (root + "/" + kLink).c_str()), 0);
  }
  if (s.oldKey) {
    std::filesystem::create_directories(root + "/" + kStore);
    for (const std::string folder : {"etc", "etc/tovrik", kStore.c_str()}) {
      ASSERT_EQ(chmod((root + "/" + folder).c_str(), 0755), 0);
    }
    testutil::WriteFile(root + "/" + kKey, ReadFile(OldKeyFile()), 0600);
  }
}

RunOptions ServiceManager() {
  RunOptions opts;
  opts.pathPrefix = FakeSystemctlDir();
  return opts;
}

Recording RecordScenario(const Scenario& s) {
  const TempDir root;
  Prepare(s, root.path());
  return crash::Record(root.path(), Args(s), ServiceManager());
}

enum Invariant { kTorn, kRunFails, kMismatch, kReadableKey, kStaged, kInvariants };
constexpr std::array<const char*, kInvariants> kInvariantNames = {
    "the configuration is neither the old nor the new text after a run", "a run fails",
    "the key and certificate do not match after a run", "the key is readable by others",
    "a staged file is left after a run"};

struct Verdict {
  std::array<std::string, kInvariants> broken;  // what was seen, empty while it holds
  bool ok() const {
    return std::all_of(broken.begin(), broken.end(), [](const auto& b) { return b.empty(); });
  }
};

// The files of the store that hold (a part of) a key, known by their names.
void CheckKeyModes(const std::string& root, Verdict& v, const std::string& when) {
  const std::string store = root + "/" + kStore;
  if (!std::filesystem::is_directory(store)) return;
  for (const auto& entry : std::filesystem::directory_iterator(store)) {
    const std::string name = entry.path().filename();
    if (name.find(".key") == std::string::npos || ReadFile(entry.path()).empty()) continue;
    const int mode = FileMode(entry.path());
    if ((mode & 077) != 0 && v.broken[kReadableKey].empty()) {
      char text[16];
      std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
      v.broken[kReadableKey] = when + ": " + name + " has mode " + text;
    }
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_ino == sb.st_ino;
}

// Hands one crash state to the tool, twice.
Verdict Check(const Scenario& s, const std::string& oldText, const std::string& newText,
              const State& state) {
  Verdict v;
  const TempDir dir;
  crash::Materialise(state.disk, dir.path());
  CheckKeyModes(dir.path(), v, "after the crash");
  RunOptions opts = ServiceManager();
  opts.cwd = dir.path();
  HandOut(kSecondPreparedKey, opts);
  for (const char* when : {"the first run", "the second run"}) {
    const RunResult r = RunTovrikWithPreparedKeys(Args(s), opts);
    if (r.status != 0) {
      if (v.broken[kRunFails].empty()) v.broken[kRunFails] = std::string(when) + ": " + r.err;
      continue;
    }
    const std::string text = ReadFile(dir.file(kConf));
    const bool linkKept = !s.secondLink || SameFile(dir.file(kConf), dir.file(kLink));
    if ((text != oldText && text != newText) || !linkKept) {
      if (v.broken[kTorn].empty()) {
        v.broken[kTorn] =
            std::string(when) +
            (linkKept ? " left " + std::to_string(text.size()) + " bytes" : " split the hard link");
      }
    }
    if (s.keyStore && !MatchingPair(dir.file(kKey), dir.file(kCert)) &&
        v.broken[kMismatch].empty()) {
      v.broken[kMismatch] = std::string(when) + " ended with: " + r.out;
    }
    CheckKeyModes(dir.path(), v, std::string("after ") + when);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      const std::string name = entry.path().filename();
      if (name.starts_with('.') && v.broken[kStaged].empty()) {
        v.broken[kStaged] = std::string(when) + " left " + name;
      }
    }
  }
  return v;
}

// The states of each model and what they break.
struct Tally {
  int states = 0;
  int violating = 0;
  std::array<int, kInvariants> counts{};
  std::string examples;
};

std::map<Model, Tally> CheckAll(const Scenario& s, const Recording& recording,
                                const std::vector<State>& states) {
  // The new text is what the whole recorded run leaves.
  crash::Disk after = recording.run.before;
  for (const crash::Op& op : recording.run.ops) crash::Apply(after, op);
  const std::string newText = after.inodes[static_cast<std::size_t>(after.Find(kConf))].data;
  const std::string& oldText = s.conf;
  std::map<Model, Tally> tallies;
  for (const State& state : states) {
    const Verdict v = Check(s, oldText, newText, state);
    for (const Model model : crash::kModels) {
      if ((state.models & model) == 0) continue;
      Tally& t = tallies[model];
      ++t.states;
      if (v.ok()) continue;
      ++t.violating;
      for (int i = 0; i < kInvariants; ++i) {
        if (v.broken[i].empty()) continue;
        if (t.counts[i]++ == 0) {
          t.examples += std::string("\n  ") + kInvariantNames[i] + ", for example in the state " +
                        state.how + ": " + v.broken[i];
        }
      }
    }
  }
  return tallies;
}

std::string Summary(const Tally& t) {
  std::string text =
      std::to_string(t.states) + " states, " + std::to_string(t.violating) + " violating";
  for (int i = 0; i < kInvariants; ++i) {
    if (t.counts[i] != 0) text += "; " + std::to_string(t.counts[i]) + ": " + kInvariantNames[i];
  }
  return text;
}

class PowerLoss : public testing::TestWithParam<Scenario> {};

TEST_P(PowerLoss, EveryCrashStateEndsInTheOldOrTheNewFiles) {
  const Scenario& s = GetParam();
  const Recording recording = RecordScenario(s);
  ASSERT_EQ(recording.result.status, 0) << recording.result.err;
  for (const std::string& call : recording.unknown) ADD_FAILURE() << "not modelled: " << call;
  ASSERT_FALSE(recording.run.ops.empty()) << recording.result.out << recording.result.err;
  const std::map<Model, Tally> tallies = CheckAll(s, recording, CrashStates(recording.run));
  for (const Model model : crash::kModels) {
    const Tally& t = tallies.at(model);
    std::printf("power loss, %s, %s: %s\n", s.name, crash::ModelName(model), Summary(t).c_str());
    EXPECT_EQ(t.violating, 0) << crash::ModelName(model) << ": " << Summary(t) << t.examples;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PowerLoss, testing::ValuesIn(kScenarios),
                         [](const auto& param) { return std::string(param.param.name); });

// The checker itself: stand-ins for the tool with a known fault, made by
// changing a recorded run, are caught under the models where the fault can
// show, and only there.
struct Fault {
  const char* name;
  const Scenario& scenario;
  Invariant broken;
  // Changes the recorded run; false when the run has nothing to change.
  bool (*make)(std::vector<crash::Op>& ops);
};

// The new text is renamed over the configuration without being flushed
// first: a power cut can leave the name holding an empty file.
bool RenameOfAnUnflushedFile(std::vector<crash::Op>& ops) {
  const auto rename = std::find_if(ops.rbegin(), ops.rend(), [](const crash::Op& op) {
    return op.kind == crash::OpKind::kRename && op.to == kConf;
  });
  if (rename == ops.rend()) return false;
  const auto flush = std::find_if(rename, ops.rend(), [&](const crash::Op& op) {
    return op.kind == crash::OpKind::kFsync && op.inode == rename->inode;
  });
  if (flush == ops.rend()) return false;
  ops.erase(std::next(flush).base());
  return true;
}

// The key file is made readable by everyone and closed to others by a
// chmod: the key can reach the disk before the chmod does.
bool KeyReadableUntilItsChmod(std::vector<crash::Op>& ops) {
  const auto write = std::find_if(ops.begin(), ops.end(), [](const crash::Op& op) {
    return op.kind == crash::OpKind::kWrite && op.data.find("PRIVATE KEY") != std::string::npos;
  });
  if (write == ops.end()) return false;
  const auto create = std::find_if(ops.begin(), write, [&](const crash::Op& op) {
    return op.kind == crash::OpKind::kCreate && op.inode == write->inode;
  });
  if (create == write) return false;
  create->mode = 0644;
  crash::Op chmod{.kind = crash::OpKind::kChmod, .call = create->call, .inode = create->inode};
  chmod.mode = 0600;
  chmod.what = "chmod 0600 of " + create->name;
  ops.insert(std::next(create), chmod);
  return true;
}

const Fault kFaults[] = {
    {"RenameOfAnUnflushedFile", kScenarios[0], kTorn, RenameOfAnUnflushedFile},
    {"KeyReadableUntilItsChmod", kScenarios[2], kReadableKey, KeyReadableUntilItsChmod},
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class PowerLossChecker : public testing::TestWithParam<Fault> {};

TEST_P(PowerLossChecker, CatchesAStandInWithAKnownFault) {
  const Fault& fault = GetParam();
  Recording recording = RecordScenario(fault.scenario);
  ASSERT_EQ(recording.result.status, 0) << recording.result.err;
  ASSERT_TRUE(recording.unknown.empty()) << "not modelled: " << recording.unknown.front();
  ASSERT_TRUE(fault.make(recording.run.ops)) << "the recorded run has nothing to change";

  const std::map<Model, Tally> tallies =
      CheckAll(fault.scenario, recording, CrashStates(recording.run));
  for (const Model model : crash::kModels) {
    std::printf("power loss checker, %s, %s: %s\n", fault.name, crash::ModelName(model),
                Summary(tallies.at(model)).c_str());
  }
  // A kill leaves every call before it: the fault cannot show.
  EXPECT_EQ(tallies.at(crash::kPrefix).violating, 0) << Summary(tallies.at(crash::kPrefix));
  for (const Model model : {crash::kOrdered, crash::kIndependent}) {
    EXPECT_GT(tallies.at(model).counts[fault.broken], 0)
        << crash::ModelName(model) << ": " << Summary(tallies.at(model));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, PowerLossChecker, testing::ValuesIn(kFaults),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tovrik::e2e
