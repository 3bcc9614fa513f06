// "config --all" killed at random moments: with a large configuration that
// is written back and an empty key store, each run is killed, either after a
// random time or at a random call of a system call that writes, flushes,
// renames or removes, and then run once more. After the kill the
// configuration is the old text or the whole new one and a key store of two
// files holds a matching pair; after the next run, which succeeds, the
// configuration is the new text, the pair matches and no temporary file is
// left.
//
// The runs take the prepared pair (PreparedKeysBinary), so CI kills a few
// dozen times in seconds; TOVRIK_STRESS_KILLS=N kills N times.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace tovrik::e2e {
namespace {

constexpr int kDefaultKills = 30;

int Kills() {
  const char* env = std::getenv("TOVRIK_STRESS_KILLS");
  return env != nullptr && *env != '\0' ? std::atoi(env) : kDefaultKills;
}

// Detection fills in the netmask and network, so the file is written back;
// the comment makes it large. The key store is relative to the working
// folder, so the written text is the same in every folder.
std::string LargeConf() {
  std::string text =
      "ipaddr: 127.0.0.1\n"
      "tovrik:\n"
      "  tls: true\n"
      "paths:\n"
      "  sysconfdir: etc\n"
      "comment: |\n";
  while (text.size() < (4u << 20)) text += "  " + std::string(78, 'c') + "\n";
  return text;
}

TEST(KillStress, EveryKillIsMadeGoodByTheNextRun) {
  const std::string old = LargeConf();
  RunOptions here;
  AllowTracing(here);

  // The text a whole run writes back.
  TempDir reference;
  const std::string refConf = reference.write("tovrik.conf", old);
  here.cwd = reference.path();
  RunResult r = RunTovrik({"--tovrikconf", refConf, "config"}, here);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string written = ReadFile(refConf);
  ASSERT_NE(written, old);

  // A whole run with a key, to learn how long one takes.
  TempDir dir;
  here.cwd = dir.path();
  const std::string conf = dir.write("tovrik.conf", old);
  const std::string store = dir.file("etc/tovrik/tls");
  const std::string key = store + "/tovrik.key";
  const std::string cert = store + "/tovrik.crt";
  const auto start = std::chrono::steady_clock::now();
  r = RunTovrikWithPreparedKeys({"--tovrikconf", conf, "config", "--all"}, here);
  ASSERT_EQ(r.status, 0) << r.err;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The calls, and about how often a run makes each (a kill at a later call
  // than a run makes is no kill).
  const struct {
    const char* name;
    int calls;
  } syscalls[] = {{"write", 5},   {"fsync", 11}, {"renameat", 5}, {"unlinkat", 6}, {"openat", 33},
                  {"mkdirat", 3}, {"fchmod", 2}, {"close", 34},   {"flock", 2}};
  std::mt19937 random(std::random_device{}());
  int killed = 0;
  const int kills = Kills();
  for (int i = 0; i < kills; ++i) {
    dir.write("tovrik.conf", old);
    std::filesystem::remove_all(dir.file("etc"));
    std::vector<std::string> wrapper;
    std::string how;
    if (i % 2 == 0) {
      const double after = std::uniform_real_distribution<double>(0, seconds * 1.2)(random);
      how = "after " + std::to_string(after) + " s";
      wrapper = {"timeout", "-s", "KILL", std::to_string(after)};
    } else {
      const auto& pick = syscalls[random() % std::size(syscalls)];
      const std::string call = pick.name;
      const int n = 1 + static_cast<int>(random() % static_cast<unsigned>(pick.calls));
      how = "at " + call + " " + std::to_string(n);
      wrapper = Injecting(call, "signal=SIGKILL:when=" + std::to_string(n));
    }
    SCOPED_TRACE("run " + std::to_string(i) + ", killed " + how);
    here.wrapper = wrapper;
    r = RunTovrikWithPreparedKeys({"--tovrikconf", conf, "config", "--all"}, here);
    here.wrapper.clear();
    if (r.status == 137) ++killed;

    const std::string text = ReadFile(conf);
    EXPECT_TRUE(text == old || text == written) << "a torn configuration";
    if (PathExists(key) && PathExists(cert)) {
      EXPECT_TRUE(MatchingPair(key, cert)) << "a mismatched pair";
    }

    r = RunTovrikWithPreparedKeys({"--tovrikconf", conf, "config", "--all"}, here);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(conf), written);
    EXPECT_EQ(ListDir(store), (std::vector<std::string>{"tovrik.crt", "tovrik.key"}));
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"etc", "tovrik.conf"}));
    EXPECT_TRUE(MatchingPair(key, cert));
    if (HasFailure()) break;
  }
  std::printf("kill stress: %d runs, %d killed\n", kills, killed);
}

}  // namespace
}  // namespace tovrik::e2e
