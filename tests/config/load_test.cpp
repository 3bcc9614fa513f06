/*
 * Writes small configuration files to a temporary folder, reads them with Read and checks both the
 * status and the record it leaves behind. New and GetForRead hand out the same shared record, so a
 * test that needs an earlier state copies it before the next call. Failures are checked by their
 * exact message, and for a missing file also by what the record holds afterwards. One test runs
 * Read as another user in a child process, and one compares the two ways of preparing the record
 * over a list of texts and a missing file.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/build_paths.h"
#include "config/configuration.h"
#include "support/root.h"
#include "support/temp_dir.h"
#include "yaml/reader.h"

namespace tovrik::config {
namespace {

class LoadTest : public testing::Test {
 protected:
  // Gives back what the folder's write returns, which the tests pass to Read as the file's path.
  std::string Write(const std::string& name, const std::string& content) {
    return tmp_.write(name, content);
  }

  testutil::TempDir tmp_;
  // Initialised from tmp_, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  const std::string dir_ = tmp_.path();
};

TEST_F(LoadTest, MissingFile) {
  TovrikYaml* y = New();
  std::string path = dir_ + "/missing.conf";
  util::Status st = y->Read(path, false);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "open " + path + ": no such file or directory");
  EXPECT_EQ(st.error().code(), ENOENT);
  // Even a failed open leaves its marks: the path is noted, the record counts as initialised from
  // a file, and the defaults, such as port 9873, stay in place.
  EXPECT_EQ(y->GetTovrikConf(), path);
  EXPECT_TRUE(y->InitializedFromFile());
  EXPECT_EQ(y->Tovrik->Port, 9873);
}

TEST_F(LoadTest, Directory) {
  // A directory can be opened for reading but not read, so the message starts with "read" and not
  // with "open".
  util::Status st = New()->Read(dir_, false);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "read " + dir_ + ": is a directory");
}

TEST_F(LoadTest, UnreadableFile) {
  TOVRIK_SKIP_UNLESS_ROOT();
  // Under /tmp, so that the other user is stopped by the file's mode and not
  // by a private TMPDIR on the way.
  const testutil::TempDir shared(testutil::kSharedTmp);
  std::string path = shared.write("secret.conf", "comment: x\n");
  // Mode 0600 shuts the other user out of the file, while 0755 on the folder lets that user reach
  // it; otherwise the folder would cause the failure.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(chmod(shared.path().c_str(), 0755), 0);
  // The child gives up root for good, so the test process itself keeps its rights for the tests
  // that follow.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Groups go first and the user last, because a process that is no longer root may not change
    // its groups. Exit code 2 means the rights could not be dropped.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0) {
      _exit(2);
    }
    util::Status st = New()->Read(path, false);
    // _exit ends the child without running destructors or exit handlers, so it does not remove the
    // folders the parent still uses. Code 1 stands for a wrong outcome of Read.
    _exit(!st.ok() && st.error().message() == "open " + path + ": permission denied" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status means something only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LoadTest, EmptyFileKeepsDefaults) {
  std::string path = Write("empty.conf", "");
  TovrikYaml* y = New();
  // A copy, since Read changes the record that y points to.
  TovrikYaml defaults = *y;
  ASSERT_TRUE(y->Read(path, false).ok());
  EXPECT_EQ(y->GetTovrikConf(), path);
  EXPECT_EQ(y->Tovrik, defaults.Tovrik);
  EXPECT_EQ(y->TFTP, defaults.TFTP);
  EXPECT_EQ(y->MountsImage, defaults.MountsImage);
}

TEST_F(LoadTest, ReadsAndMergesAFile) {
  std::string path = Write("tovrik.conf",
                           "# the controller\n"
                           "ipaddr: 10.1.1.5\n"
                           "netmask: 255.255.255.0\n"
                           "network: 10.1.1.0\n"
                           "tovrik:\n"
                           "  port: 9999\n"
                           "  tls: true\n"
                           "  systemd name: tovrikd\n"
                           "tftp:\n"
                           "  ipxe:\n"
                           "    \"00:07\": own.efi\n"
                           "nfs:\n"
                           "  export paths:\n"
                           "    - path: /home\n"
                           "      export options: rw\n"
                           "image mounts:\n"
                           "  - source: /etc/hosts\n"
                           "    readonly: true\n");
  TovrikYaml* y = New();
  ASSERT_TRUE(y->Read(path, false).ok());
  EXPECT_EQ(y->Ipaddr, "10.1.1.5");
  EXPECT_EQ(y->Tovrik->Port, 9999);
  // The file does not give this port, so the default stays beside the port that was read.
  EXPECT_EQ(y->Tovrik->TLSPort, 9874);
  EXPECT_TRUE(y->Tovrik->TLSEnabled());
  EXPECT_EQ(y->Tovrik->SystemdName, "tovrikd");
  // The table from the file takes the place of the default one: its single entry is all that is
  // left.
  EXPECT_EQ(y->TFTP->IpxeBinaries, (TextTable{{"00:07", "own.efi"}}));
  EXPECT_EQ(y->TFTP->TftpRoot, kDefaultTftpRoot);
  EXPECT_EQ(y->NFS->ExportsExtended, (std::vector<NFSExportConf>{{"/home", "rw"}}));
  ASSERT_EQ(y->MountsImage.size(), 1u);
  EXPECT_EQ(y->MountsImage[0].Source, "/etc/hosts");
  EXPECT_TRUE(y->MountsImage[0].ReadOnly());
  EXPECT_FALSE(y->Autodetected());
}

TEST_F(LoadTest, DecodeErrorComesBackUnchanged) {
  std::string path = Write("bad.conf", "tovrik:\n  port: ten\n");
  util::Status st = New()->Read(path, false);
  ASSERT_FALSE(st.ok());
  // In "  port: ten" the value follows two spaces and the six characters of "port: ", hence column
  // 9.
  EXPECT_EQ(st.error().message(),
            "line 2, column 9: tovrik.port: cannot read \"ten\" as an integer");
}

// Read after GetForRead applies the defaults of lists and mappings only once
// the file is read; the record and the outcome must be those of Get and Read.
TEST_F(LoadTest, ReadAfterGetForReadEndsAsReadOntoTheDefaults) {
  const std::vector<std::string> texts = {
      "",
      "ssh:\n  key types: []\n",
      "ssh:\n  key types:\n",
      "ssh:\n  key types: [~]\n",
      "ssh:\n  key types: [rsa]\n",
      "ssh: ~\n",
      "api:\n  allowed subnets: []\n",
      "api:\n  allowed subnets: [10.0.0.0/8]\n",
      "image mounts: []\n",
      "image mounts:\n",
      "image mounts:\n  - source: /a\n",
      "tftp:\n  ipxe: {}\n",
      "tftp:\n  ipxe:\n",
      "tftp:\n  ipxe:\n    \"00:07\": own.efi\n",
      "bogus: [1]\nssh:\n  key types: []\n",
      // Read through the tree: a tag, an alias.
      "ssh:\n  key types: !!seq []\n",
      "api:\n  allowed subnets: &n []\nssh:\n  key types: *n\n",
      // Failures: the record stands as the failure left it.
      "ssh:\n  key types: [a, [b]]\n",
      "ssh:\n  key types: 5\n",
      "api:\n  allowed subnets: [bogus]\n",
      "ssh:\n  key types: []\n  key types: [rsa]\n",
      "image mounts: []\nssh: [",
  };
  for (std::size_t i = 0; i <= texts.size(); ++i) {
    // One past the texts: a file that is not there.
    const std::string path = i < texts.size() ? Write("t" + std::to_string(i) + ".conf", texts[i])
                                              : dir_ + "/missing.conf";
    SCOPED_TRACE(i < texts.size() ? texts[i] : path);
    TovrikYaml* y = New();
    const util::Status want = y->Read(path, false);
    // Copied now, because the same record is emptied below and read into a second time.
    const TovrikYaml wantRecord = *y;

    *y = TovrikYaml();
    // On the emptied record GetForRead sets up the sections again, but leaves the key types empty
    // until Read.
    TovrikYaml* z = GetForRead();
    ASSERT_EQ(z, y);
    EXPECT_TRUE(z->SSH->KeyTypes.empty());  // left to Read
    const util::Status got = z->Read(path, false);
    ASSERT_EQ(got.ok(), want.ok());
    if (!want.ok()) {
      EXPECT_EQ(got.error().message(), want.error().message());
    }
    EXPECT_EQ(*z, wantRecord);
    // The sections are also compared one by one, which shows where two records differ.
    EXPECT_EQ(z->SSH, wantRecord.SSH);
    EXPECT_EQ(z->API, wantRecord.API);
    EXPECT_EQ(z->TFTP, wantRecord.TFTP);
    EXPECT_EQ(z->MountsImage, wantRecord.MountsImage);
  }
  // A record already there is kept as it is.
  TovrikYaml* y = New();
  y->SSH->KeyTypes = {"kept"};
  EXPECT_EQ(GetForRead(), y);
  EXPECT_EQ(y->SSH->KeyTypes, std::vector<std::string>{"kept"});
}

TEST_F(LoadTest, TooLargeFileFailsBeforeItIsRead) {
  const std::string path = Write("huge.conf", "");
  // Sets the size one byte past the limit without writing any data, so the file takes up hardly
  // any disk space.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(yaml::kMaxInput + 1)), 0);
  util::Status st = New()->Read(path, false);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(),
            "the text is too large (" + std::to_string(yaml::kMaxInput + 1) + " bytes)");
}

}  // namespace
}  // namespace tovrik::config
