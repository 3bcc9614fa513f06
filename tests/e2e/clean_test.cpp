// "clean" empties the OCI blob cache folder of the configuration, and
// nothing else: links are removed, not followed, mount points inside stay,
// a path that names no folder of its own is skipped, and a cache that
// another user (uid 65534) could steer is refused.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "support/root.h"

namespace tovrik::e2e {
namespace {

using Names = std::vector<std::string>;

constexpr uid_t kNobody = 65534;
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", "--"};

// Complete network settings, so that nothing depends on the host's routes;
// cachedir is left out when it is null.
std::string ConfWithCachedir(const char* cachedir) {
  std::string text = "ipaddr: 127.0.0.1\nnetmask: 255.0.0.0\nnetwork: 127.0.0.0\n";
  if (cachedir != nullptr) text += "paths:\n  cachedir: '" + std::string(cachedir) + "'\n";
  return text;
}

std::string Error(const std::string& cause) {
  return "ERROR: could not clean oci blob cache: " + cause + "\n";
}

using testutil::Owner;
using testutil::OwnerOf;

// A scratch folder with the cache at cache/tovrik and, beside it, files and
// folders the cache links to.
class CacheFolder : public testing::Test {
 public:
  void SetUp() override {
    // The other user may enter the scratch folder, not write it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("cache").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Cache().c_str(), 0755), 0);
  }

  TempDir dir{testutil::kSharedTmp};

  std::string Cache() const { return dir.file("cache/tovrik"); }
  std::string InCache(const std::string& name) const { return Cache() + "/" + name; }
  std::string Conf() const { return dir.write("tovrik.conf", ConfWithCachedir(CacheDir())); }
  // The configured cache folder, which "tovrik" is added to.
  const char* CacheDir() const { return cachedir_.c_str(); }
  void SetCacheDir(std::string path) { cachedir_ = std::move(path); }

  RunResult Clean(std::vector<std::string> wrapper = {}, std::vector<std::string> before = {}) {
    RunOptions opts;
    // Under strace, or a script that runs it.
    for (const std::string& word : wrapper) {
      if (word.find("strace") != std::string::npos) AllowTracing(opts);
    }
    opts.wrapper = std::move(wrapper);
    std::vector<std::string> args = std::move(before);
    args.insert(args.end(), {"--tovrikconf", Conf(), "clean"});
    return RunTovrik(args, opts);
  }

  // Fills the cache with one entry of every kind; what lies outside it is
  // made beside it, under outside/.
  void FillCache() const {
    dir.write("outside/file", "outside\n");
    dir.write("outside/folder/kept", "kept\n");
    dir.write("outside/hard", "hard\n");
    dir.write("cache/tovrik/blobs/sha256/0a1b", "blob\n");
    dir.write("cache/tovrik/blobs/sha256/.partial", "part");
    dir.write("cache/tovrik/index.json", "{}\n");
    dir.write("cache/tovrik/line\nbreak", "odd name\n");
    ASSERT_EQ(mkdir(InCache("empty").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(InCache("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(dir.file("outside/file").c_str(), InCache("to-file").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("outside/folder").c_str(), InCache("to-folder").c_str()), 0);
    ASSERT_EQ(symlink("../../../outside/folder", InCache("blobs/relative").c_str()), 0);
    ASSERT_EQ(symlink("..", InCache("up").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("missing").c_str(), InCache("dangling").c_str()), 0);
    ASSERT_EQ(link(dir.file("outside/hard").c_str(), InCache("hard").c_str()), 0);
  }

  void ExpectOutsideIntact() const {
    EXPECT_EQ(ListDir(dir.path()), (Names{"cache", "outside", "tovrik.conf"}));
    EXPECT_EQ(ListDir(dir.file("outside")), (Names{"file", "folder", "hard"}));
    EXPECT_EQ(ReadFile(dir.file("outside/file")), "outside\n");
    EXPECT_EQ(ListDir(dir.file("outside/folder")), Names{"kept"});
    EXPECT_EQ(ReadFile(dir.file("outside/folder/kept")), "kept\n");
    EXPECT_EQ(ReadFile(dir.file("outside/hard")), "hard\n");
  }

 private:
  std::string cachedir_ = dir.file("cache");
};

TEST_F(CacheFolder, IsEmptiedAndKeepsItsOwnerAndMode) {
  TOVRIK_SKIP_UNLESS_ROOT();
  FillCache();
  ASSERT_EQ(chown(Cache().c_str(), 0, kNobody), 0);
  ASSERT_EQ(chmod(Cache().c_str(), 0710), 0);

  RunResult r = Clean();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ListDir(Cache()), Names{});
  EXPECT_EQ(FileMode(Cache()), 0710);
  EXPECT_EQ(OwnerOf(Cache()), (Owner{0, kNobody}));
  ExpectOutsideIntact();
}

TEST_F(CacheFolder, AddsNoLineAtDebug) {
  FillCache();
  const std::string conf = Conf();
  RunResult r = Clean({}, {"--debug"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "DEBUG  : Set log level to: 10, DEBUG\nDEBUG  : Reading tovrik.conf from: " +
                       conf + "\n");
  EXPECT_EQ(ListDir(Cache()), Names{});
  ExpectOutsideIntact();
}

// The configured cache folder may be a link of root's to the real one: the
// real one is emptied and the link stays.
TEST_F(CacheFolder, ReachedThroughALinkIsEmptied) {
  ASSERT_EQ(rename(dir.file("cache").c_str(), dir.file("real").c_str()), 0);
  ASSERT_EQ(symlink("real", dir.file("cache").c_str()), 0);
  dir.write("real/tovrik/blob", "blob\n");
  RunResult r = Clean();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(ListDir(dir.path()), (Names{"cache", "real", "tovrik.conf"}));
  EXPECT_EQ(ListDir(dir.file("real")), Names{"tovrik"});
  EXPECT_EQ(ListDir(dir.file("real/tovrik")), Names{});
}

// sh -c script sh CACHE OUTSIDE REPORT TOOL ARGS...: in a mount namespace of
// its own, mounts a memory file system on CACHE/deep/tmpfs with a file in it,
// binds the folder OUTSIDE/folder over CACHE/bound and the file OUTSIDE/file
// over CACHE/file, runs the tool, then writes what the memory file system
// holds to REPORT.
const std::string kNoMounts = "cannot mount in a mount namespace";
const std::string kMountInside = R"(cache=$1 outside=$2 report=$3
shift 3
{ mount -t tmpfs -o size=1m none "$cache/deep/tmpfs" &&
    echo kept >"$cache/deep/tmpfs/blob" &&
    mount --bind "$outside/folder" "$cache/bound" &&
    mount --bind "$outside/file" "$cache/file"; } 2>/dev/null ||
  { echo ")" + kNoMounts + R"(" >&2; exit 125; }
"$@"
status=$?
ls -A "$cache/deep/tmpfs" >"$report"
exit $status)";

TEST_F(CacheFolder, LeavesMountPointsInsideAlone) {
  TOVRIK_SKIP_UNLESS_ROOT();
  FillCache();
  ASSERT_EQ(mkdir(InCache("deep").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(InCache("deep/tmpfs").c_str(), 0755), 0);
  dir.write("cache/tovrik/deep/beside", "goes\n");
  ASSERT_EQ(mkdir(InCache("bound").c_str(), 0755), 0);
  dir.write("cache/tovrik/file", "hidden by the bound file\n");
  const std::string report = dir.file("report");

  RunResult r = Clean({"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                       kMountInside, "sh", Cache(), dir.file("outside"), report});
  if ((r.status == 125 && r.err == kNoMounts + "\n") || r.err.starts_with("unshare: ")) {
    GTEST_SKIP() << kNoMounts << ": " << r.err;
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(ReadFile(report), "blob\n") << "the memory file system keeps its file";
  // The mount points stay, and the folder that holds one; the rest goes.
  EXPECT_EQ(ListDir(Cache()), (Names{"bound", "deep", "file"}));
  EXPECT_EQ(ListDir(InCache("deep")), Names{"tmpfs"});
  EXPECT_EQ(ReadFile(InCache("file")), "hidden by the bound file\n");
  ASSERT_EQ(unlink(report.c_str()), 0);
  ExpectOutsideIntact();
}

// Opens the folder name in the folder at, closing at.
int Enter(int at, const char* name) {
  const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  close(at);
  return fd;
}

// A chain of depth folders named name in the folder path, made with mkdirat
// since its path is far longer than a path may be; a file at the bottom.
void MakeChain(const std::string& path, const std::string& name, int depth) {
  int at = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth && at >= 0; ++i) {
    ASSERT_EQ(mkdirat(at, name.c_str(), 0755), 0) << "level " << i;
    at = Enter(at, name.c_str());
  }
  ASSERT_GE(at, 0);
  const int file = openat(at, "blob", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_GE(file, 0);
  close(file);
  close(at);
}

// Removes what is left of such a chain, one folder open at a time, so that
// the scratch folder can go.
void RemoveChain(const std::string& path, const std::string& name) {
  int at = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int depth = 0;
  for (int next; (next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0;
       ++depth) {
    close(at);
    at = next;
  }
  (void)unlinkat(at, "blob", 0);
  for (; depth > 0 && at >= 0; --depth) {
    at = Enter(at, "..");
    if (at >= 0) (void)unlinkat(at, name.c_str(), AT_REMOVEDIR);
  }
  close(at);
}

// A tree of any depth is emptied in bounded memory, with few folders open:
// here 20,000 folders of 200-byte names, one in another, with the run held
// to 64 MiB of address space (unless a sanitizer's shadow memory needs more).
TEST_F(CacheFolder, DeepTreeIsEmptiedInBoundedMemory) {
  constexpr int kDepth = 20000;
  const std::string name(200, 'd');
  MakeChain(Cache(), name, kDepth);
  if (HasFatalFailure()) return RemoveChain(Cache(), name);
  std::vector<std::string> limit = {"prlimit", "--as=" + std::to_string(64 << 20), "--"};
#if defined(__SANITIZE_ADDRESS__)
  limit.clear();
#endif
  RunResult r = Clean(limit);
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 500);
  EXPECT_EQ(r.out + r.err.substr(0, 500), "");
  EXPECT_EQ(ListDir(Cache()), Names{});
  RemoveChain(Cache(), name);
}

// A mount point deeper than the folders the walk keeps open stays, and so do
// the folders that hold it; everything else goes.
TEST_F(CacheFolder, DeepMountPointIsLeftAlone) {
  TOVRIK_SKIP_UNLESS_ROOT();
  std::string deep = "deep";
  for (int i = 1; i <= 50; ++i) {
    deep += "/" + std::to_string(i);
    dir.write("cache/tovrik/" + deep + "/file", "goes\n");
    if (i % 10 == 0) dir.write("cache/tovrik/" + deep + "/side/file", "goes\n");
  }
  ASSERT_EQ(mkdir(InCache(deep + "/tmpfs").c_str(), 0755), 0);
  const std::string report = dir.file("report");
  const std::string script = R"(mount -t tmpfs -o size=1m none "$1" 2>/dev/null &&
echo kept >"$1/blob" || { echo ")" +
                             kNoMounts + R"(" >&2; exit 125; }
tmpfs=$1 report=$2
shift 2
"$@"
status=$?
ls -A "$tmpfs" >"$report"
exit $status)";
  RunResult r = Clean({"unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script,
                       "sh", InCache(deep + "/tmpfs"), report});
  if ((r.status == 125 && r.err == kNoMounts + "\n") || r.err.starts_with("unshare: ")) {
    GTEST_SKIP() << kNoMounts << ": " << r.err;
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(ReadFile(report), "blob\n") << "the memory file system keeps its file";
  std::string folder = InCache("deep");
  for (int i = 1; i <= 50; ++i) {
    EXPECT_EQ(ListDir(folder), Names{std::to_string(i)}) << folder;
    folder += "/" + std::to_string(i);
  }
  EXPECT_EQ(ListDir(folder), Names{"tmpfs"});
  EXPECT_EQ(ListDir(Cache()), Names{"deep"});
}

// The walk goes back up by "..", and checks that it comes back to the folder
// it left: uid 65534 moves one of their folders out of the cache while the
// tool is held near the bottom of a chain deeper than the folders it keeps
// open. The run stops there, and what the folder was moved next to stays.
TEST_F(CacheFolder, FolderMovedOutWhileEmptiedStopsTheRun) {
  TOVRIK_SKIP_UNLESS_ROOT();
  std::string chain = "cache/tovrik/a";
  for (int i = 1; i <= 40; ++i) chain += "/" + std::to_string(i);
  ASSERT_EQ(RunProgram({"mkdir", "-p", dir.file(chain)}).status, 0);
  ASSERT_EQ(RunProgram({"chown", "-R", "65534:65534", InCache("a/1/2/3/4")}).status, 0);
  // Out of the cache but deep in the scratch folder, so that a walk gone
  // astray could not climb out of it.
  const std::string theirs = dir.file("o/o/o/o/o/o/theirs");
  dir.write("o/o/o/o/o/o/theirs/keep", "kept\n");
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  const std::string script = R"(
    strace -f -qq -o /dev/null -e trace=unlinkat -e inject=unlinkat:delay_enter=3000000:when=1 \
      "${@:3}" &
    tracer=$!
    for _ in $(seq 500); do
      tool=$(pgrep -P $tracer)
      [[ -n $tool ]] && ls -l /proc/$tool/fd 2>/dev/null | grep -q '/39$' && break
      sleep 0.01
    done
    setpriv --reuid=65534 --regid=65534 --clear-groups -- mv "$1" "$2"
    wait $tracer
  )";
  RunResult r = Clean({"bash", "-c", script, "bash", InCache("a/1/2/3/4/5"), theirs + "/5"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Error(Cache() + ": a folder in it was moved elsewhere while it was emptied"));
  EXPECT_EQ(ListDir(theirs), (Names{"5", "keep"}));
  EXPECT_EQ(dir.read("o/o/o/o/o/o/theirs/keep"), "kept\n");
  EXPECT_EQ(ListDir(InCache("a/1/2/3/4")), Names{});
  EXPECT_EQ(ListDir(dir.path()), (Names{"cache", "o", "tovrik.conf"}));
}

// A cache path that is relative (an unconfigured build's placeholder, an
// empty or relative setting), missing, or no folder: nothing is touched,
// nothing is said. Relative paths are tried from a working folder where
// they name folders with content.
struct SkippedCase {
  const char* name;
  const char* cachedir;  // null: not configured; "@" is the scratch folder
};

void PrintTo(const SkippedCase& c, std::ostream* os) { *os << c.name; }

class SkippedCache : public CacheFolder, public testing::WithParamInterface<SkippedCase> {};

TEST_P(SkippedCache, TouchesNothing) {
  const SkippedCase& c = GetParam();
  std::string cachedir = c.cachedir == nullptr ? "" : c.cachedir;
  if (cachedir.starts_with("@/")) cachedir = dir.path() + cachedir.substr(1);
  dir.write("work/@CACHEDIR@/tovrik/blob", "blob\n");
  dir.write("work/tovrik/blob", "blob\n");
  dir.write("work/cache/tovrik/blob", "blob\n");
  dir.write("cache/tovrik/blob", "blob\n");
  dir.write("file/tovrik", "a file\n");
  ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
  dir.write("tovrik.conf", ConfWithCachedir(c.cachedir == nullptr ? nullptr : cachedir.c_str()));

  RunOptions opts;
  opts.cwd = dir.file("work");
  RunResult r = RunTovrik({"--tovrikconf", dir.file("tovrik.conf"), "clean"}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  for (const char* blob : {"work/@CACHEDIR@/tovrik/blob", "work/tovrik/blob",
                           "work/cache/tovrik/blob", "cache/tovrik/blob"}) {
    EXPECT_EQ(dir.read(blob), "blob\n") << blob;
  }
  EXPECT_EQ(dir.read("file/tovrik"), "a file\n");
}

INSTANTIATE_TEST_SUITE_P(E2e, SkippedCache,
                         testing::Values(SkippedCase{"Placeholder", nullptr},
                                         SkippedCase{"Empty", ""}, SkippedCase{"Dot", "."},
                                         SkippedCase{"Relative", "cache"},
                                         SkippedCase{"Missing", "@/missing"},
                                         SkippedCase{"MissingParent", "@/missing/deeper"},
                                         SkippedCase{"DanglingLink", "@/dangling"},
                                         SkippedCase{"NoFolder", "@/file"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A cache, or a folder on the way to it, that the other user could write or
// replace is refused by name before anything is removed.
struct UnsafeCase {
  const char* name;
  void (*arrange)(CacheFolder&);
  const char* kind;     // "folder" or "link"
  const char* refused;  // below the scratch folder
  const char* why;
};

void PrintTo(const UnsafeCase& c, std::ostream* os) { *os << c.name; }

class UnsafeCache : public CacheFolder, public testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeCache, IsRefusedAndKeepsItsContent) {
  TOVRIK_SKIP_UNLESS_ROOT();
  const UnsafeCase& c = GetParam();
  dir.write("cache/tovrik/blob", "blob\n");
  dir.write("cache/tovrik/sub/blob", "blob\n");
  GetParam().arrange(*this);
  RunResult r = Clean();
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            Error(std::string("unsafe ") + c.kind + " " + dir.file(c.refused) + ": " + c.why));
  EXPECT_EQ(ListDir(Cache()), (Names{"blob", "sub"}));
  EXPECT_EQ(ListDir(InCache("sub")), Names{"blob"});
}

constexpr char kNotOwner[] = "owned by uid 65534, neither root nor the running user";

INSTANTIATE_TEST_SUITE_P(
    E2e, UnsafeCache,
    testing::Values(UnsafeCase{"CacheOfAnotherUser",
                               [](CacheFolder& fx) {
                                 ASSERT_EQ(chown(fx.Cache().c_str(), kNobody, kNobody), 0);
                               },
                               "folder", "cache/tovrik", kNotOwner},
                    UnsafeCase{
                        "CacheWritableByOthers",
                        [](CacheFolder& fx) { ASSERT_EQ(chmod(fx.Cache().c_str(), 0757), 0); },
                        "folder", "cache/tovrik", "writable by others, without the sticky bit"},
                    UnsafeCase{"ParentWritableByTheirGroup",
                               [](CacheFolder& fx) {
                                 ASSERT_EQ(chown(fx.dir.file("cache").c_str(), 0, kNobody), 0);
                                 ASSERT_EQ(chmod(fx.dir.file("cache").c_str(), 0775), 0);
                               },
                               "folder", "cache", "writable by its group, without the sticky bit"},
                    // The configured folder is the other user's link to the real cache.
                    UnsafeCase{"LinkOfAnotherUser",
                               [](CacheFolder& fx) {
                                 ASSERT_EQ(symlink("cache", fx.dir.file("theirs").c_str()), 0);
                                 ASSERT_EQ(lchown(fx.dir.file("theirs").c_str(), kNobody, kNobody),
                                           0);
                                 fx.SetCacheDir(fx.dir.file("theirs"));
                               },
                               "link", "theirs", kNotOwner}),
    [](const auto& p) { return std::string(p.param.name); });

// clean leaves the configuration and the key store alone: a cache that is
// or holds the folder of the configuration file, or is, holds or lies inside
// the key store, is refused before anything is removed, also when a link
// names it by another path. In the scratch folder R: the configuration in
// R/etc/tovrik, the key store in R/sys/tovrik/tls.
struct GuardedCase {
  const char* name;
  const char* cachedir;  // below R
  const char* error;     // "refusing to empty F: it is ... G", R written "@"; null: emptied
  bool byLink = false;   // the configuration is named by root's link R/tovrik.conf
};

void PrintTo(const GuardedCase& c, std::ostream* os) { *os << c.name; }

class GuardedFolder : public testing::TestWithParam<GuardedCase> {};

TEST_P(GuardedFolder, IsNotEmptied) {
  const GuardedCase& c = GetParam();
  TempDir dir;
  const std::string R = dir.file("tovrik");
  const std::string conf =
      dir.write("tovrik/etc/tovrik/tovrik.conf",
                ConfWithCachedir((R + "/" + c.cachedir).c_str()) + "  sysconfdir: " + R + "/sys\n");
  const std::string key = dir.write("tovrik/sys/tovrik/tls/tovrik.key", "key\n");
  dir.write("tovrik/sys/tovrik/tls/sub/tovrik/blob", "blob\n");
  dir.write("tovrik/etc/tovrik/tovrik/blob", "blob\n");
  ASSERT_EQ(mkdir(dir.file("tovrik/k").c_str(), 0755), 0);
  ASSERT_EQ(symlink((R + "/sys/tovrik/tls").c_str(), dir.file("tovrik/k/tovrik").c_str()), 0);
  ASSERT_EQ(symlink("sys/tovrik/tls/sub", dir.file("tovrik/in").c_str()), 0);
  const std::string before = ReadFile(conf);

  std::string named = conf;
  if (c.byLink) {
    named = R + "/tovrik.conf";
    ASSERT_EQ(symlink("etc/tovrik/tovrik.conf", named.c_str()), 0);
  }
  RunResult r = RunTovrik({"--tovrikconf", named, "clean"});
  EXPECT_EQ(r.out, "");
  if (c.error == nullptr) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ListDir(R + "/etc/tovrik/tovrik"), Names{});
  } else {
    std::string want = c.error;
    for (std::size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, R);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, Error(want));
    EXPECT_EQ(dir.read("tovrik/etc/tovrik/tovrik/blob"), "blob\n");
    EXPECT_EQ(dir.read("tovrik/sys/tovrik/tls/sub/tovrik/blob"), "blob\n");
  }
  EXPECT_EQ(ReadFile(conf), before);
  EXPECT_EQ(ReadFile(key), "key\n");
}

INSTANTIATE_TEST_SUITE_P(
    E2e, GuardedFolder,
    testing::Values(
        GuardedCase{"IsTheConfigurationsFolder", "etc",
                    "refusing to empty @/etc/tovrik: it is the folder of the configuration file "
                    "@/etc/tovrik/tovrik.conf"},
        GuardedCase{"HoldsTheConfigurationsFolder", "..",
                    "refusing to empty @: it holds the folder of the configuration file "
                    "@/etc/tovrik/tovrik.conf"},
        GuardedCase{"HoldsTheKeyStore", "sys",
                    "refusing to empty @/sys/tovrik: it holds the key store @/sys/tovrik/tls"},
        GuardedCase{"IsTheKeyStoreThroughALink", "k",
                    "refusing to empty @/sys/tovrik/tls: it is the key store @/sys/tovrik/tls"},
        GuardedCase{"LiesInsideTheKeyStore", "in",
                    "refusing to empty @/sys/tovrik/tls/sub/tovrik: it lies inside the key store "
                    "@/sys/tovrik/tls"},
        GuardedCase{"IsTheFolderOfTheFileALinkLeadsTo", "etc",
                    "refusing to empty @/etc/tovrik: it is the folder of the configuration file "
                    "@/etc/tovrik/tovrik.conf",
                    true},
        // A cache below the configuration's folder reaches neither file.
        GuardedCase{"InsideTheConfigurationsFolder", "etc/tovrik", nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

// An entry that cannot be removed ends the run with the failure, which names
// it; the cache folder stays.
class StuckEntry;

struct StuckCase {
  const char* name;
  // Makes sub/stuck in the cache impossible to remove, or skips the test.
  void (*arrange)(StuckEntry&);
  const char* reason;
};

void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

class StuckEntry : public CacheFolder, public testing::WithParamInterface<StuckCase> {
 public:
  void TearDown() override {
    if (!immutable.empty()) (void)RunProgram({"chattr", "-i", immutable});
  }

  std::vector<std::string> wrapper;  // what the tool runs under
  std::string immutable;             // a file made immutable, freed again at the end
};

TEST_P(StuckEntry, EndsTheRunWithTheFailure) {
  TOVRIK_SKIP_UNLESS_ROOT();
  const StuckCase& c = GetParam();
  dir.write("cache/tovrik/sub/stuck", "stuck\n");
  c.arrange(*this);
  if (IsSkipped() || HasFatalFailure()) return;
  RunResult r = Clean(wrapper);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Error("unlinkat " + InCache("sub/stuck") + ": " + c.reason));
  EXPECT_EQ(ReadFile(InCache("sub/stuck")), "stuck\n");
}

INSTANTIATE_TEST_SUITE_P(
    E2e, StuckEntry,
    testing::Values(StuckCase{"Immutable",
                              [](StuckEntry& fx) {
                                RunResult r = RunProgram({"chattr", "+i", fx.InCache("sub/stuck")});
                                if (r.status != 0)
                                  GTEST_SKIP() << "no immutable files here: " << r.err;
                                fx.immutable = fx.InCache("sub/stuck");
                              },
                              "operation not permitted"},
                    // The other user's run empties a cache of its own, in which root
                    // left a folder that user may not write.
                    StuckCase{"RootsFolderInAnotherUsersCache",
                              [](StuckEntry& fx) {
                                ASSERT_EQ(chown(fx.Cache().c_str(), kNobody, kNobody), 0);
                                fx.wrapper = kAsNobody;
                              },
                              "permission denied"},
                    StuckCase{"Busy",
                              [](StuckEntry& fx) {
                                fx.wrapper = {"strace",
                                              "-f",
                                              "-qq",
                                              "-o",
                                              "/dev/null",
                                              "-e",
                                              "trace=unlinkat",
                                              "-e",
                                              "inject=unlinkat:error=EBUSY:when=1",
                                              "--"};
                              },
                              "device or resource busy"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tovrik::e2e
