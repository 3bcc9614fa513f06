// The reading of strace output into changes of a folder tree: process
// numbers padded to a common width, a call cut in two by another process's,
// calls outside the tree, and a call the reading does not know, which it
// reports.

#include "syscall_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tovrik::e2e::crash {
namespace {

// Text as strace -xx writes it.
std::string Hex(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    char byte[5];
    std::snprintf(byte, sizeof byte, "\\x%02x", c);
    out += byte;
  }
  return out;
}

TEST(SyscallTrace, ReadsTheChangesUnderTheRoot) {
  const TempDir dir;
  testutil::WriteFile(dir.file("tovrik.conf"), "old\n", 0644);
  const std::string root = std::filesystem::canonical(dir.path()).string();
  const std::string at = "AT_FDCWD<" + Hex(root) + ">";
  const std::string staged = "3<" + Hex(root + "/.tovrik.conf.new") + ">";
  const std::string trace =
      "101  openat(" + at + ", \"" + Hex(".tovrik.conf.new") +
      "\", O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC, 0666) = " + staged + "\n" + "101  write(" + staged +
      ", \"" + Hex("new\n") + "\", 4 <unfinished ...>\n" + "1000 write(1<" + Hex("/dev/null") +
      ">, \"" + Hex("x") + "\", 1) = 1\n" + "101  <... write resumed>) = 4\n" + "101  fsync(" +
      staged + ") = 0\n" + "101  renameat(" + at + ", \"" + Hex(".tovrik.conf.new") + "\", " + at +
      ", \"" + Hex("tovrik.conf") + "\") = 0\n" + "101  close(3<" + Hex(root + "/tovrik.conf") +
      ">) = 0\n" + "101  symlinkat(\"" + Hex("x") + "\", " + at + ", \"" + Hex("link") +
      "\") = 0\n";

  const Disk before = Snapshot(dir.path());
  const Recording r = ReadTrace(trace, dir.path(), before, 022);
  std::vector<std::string> changes;
  for (const Op& op : r.run.ops) changes.push_back(op.what);
  EXPECT_EQ(changes,
            (std::vector<std::string>{
                "create .tovrik.conf.new 0644", "write of 4 bytes at 0 of .tovrik.conf.new",
                "fsync of .tovrik.conf.new", "rename .tovrik.conf.new to tovrik.conf"}));
  ASSERT_EQ(r.unknown.size(), 1u) << testing::PrintToString(r.unknown);
  EXPECT_NE(r.unknown[0].find("symlinkat"), std::string::npos) << r.unknown[0];

  Disk after = before;
  for (const Op& op : r.run.ops) Apply(after, op);
  EXPECT_EQ(after.names.size(), 2u);  // the root and the file
  const int file = after.Find("tovrik.conf");
  ASSERT_GE(file, 0);
  EXPECT_EQ(after.inodes[static_cast<std::size_t>(file)].data, "new\n");
  EXPECT_EQ(after.inodes[static_cast<std::size_t>(file)].mode, 0644u);
}

}  // namespace
}  // namespace tovrik::e2e::crash
