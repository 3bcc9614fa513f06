/*
 * Checks IsFile against paths of many kinds and against its debug log. The table shows the rule:
 * the path itself is judged without following a final link, and what exists there and is not a
 * directory counts as a file.
 */
#include "system/is_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "util/error.h"

namespace tovrik::system {
namespace {

using util::Error;
using util::Status;

using testutil::LogCapture;
using testutil::TempDir;

TEST(IsFile, TellsFilesFromDirectoriesAndMissingPaths) {
  TempDir dir;
  std::ofstream(dir.file("file")) << "x";
  ASSERT_EQ(mkdir(dir.file("dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink(dir.file("dir").c_str(), dir.file("link-to-dir").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("file").c_str(), dir.file("link-to-file").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("missing").c_str(), dir.file("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = dir.file("sock");
  // Strictly less leaves room for the terminating null that memcpy copies along.
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The socket's entry in the folder outlives the descriptor, so IsFile still finds it.
  close(sock);

  // link-to-dir is true though dir is false, and dangling is true though its target is missing.
  // file/below cannot be reached because file is not a directory, which reads as absent.
  const struct {
    std::string path;
    bool want;
  } cases[] = {
      {"", false},
      {dir.file("file"), true},
      {dir.file("dir"), false},
      {dir.file("dir") + "/", false},
      {dir.file("link-to-dir"), true},
      {dir.file("link-to-file"), true},
      {dir.file("dangling"), true},
      {dir.file("fifo"), true},
      {dir.file("sock"), true},
      {"/dev/null", true},
      {dir.file("missing"), false},
      {dir.file("file") + "/below", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsFile(c.path), c.want);
  }
}

TEST(IsFile, LogsEveryCallAtDebug) {
  LogCapture cap(tklog::DEBUG);
  // The empty path is logged too, with nothing after the colon and space.
  EXPECT_FALSE(IsFile(""));
  EXPECT_FALSE(IsFile("/nonexistent/tovrik"));
  EXPECT_EQ(cap.Err(),
            "DEBUG  : Checking if path exists as a file: \n"
            "DEBUG  : Checking if path exists as a file: /nonexistent/tovrik\n");
  EXPECT_EQ(cap.Out(), "");
}

}  // namespace
}  // namespace tovrik::system
