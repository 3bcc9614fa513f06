// cmake --install into a scratch root: every file in its place, each one what
// the build made, and the completion scripts found where the shells look for
// installed ones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/build_paths.h"
#include "installed.h"

namespace tovrik::e2e {
namespace {

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallInto(root_.path());
    usr_ = root_.file("usr");
    conf_ = home_.write("empty.conf", "");
  }

  std::string File(const std::string& relative) const { return usr_ + "/" + relative; }

  // Runs the installed tool, found on PATH as the shells find it.
  RunResult RunInstalled(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"tovrik"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, Env());
  }

  // The installed tool first on PATH, data folders only those of the scratch
  // root, a home without configuration, and an empty configuration file.
  RunOptions Env() const {
    RunOptions opts;
    opts.pathPrefix = File("sbin");
    opts.env["XDG_DATA_DIRS"] = File("share");
    opts.env["HOME"] = home_.path();
    opts.env["XDG_CONFIG_HOME"] = home_.file("config");
    opts.env["XDG_DATA_HOME"] = home_.file("data");
    opts.env["TOVRIK_CONF"] = conf_;
    opts.cwd = home_.path();
    return opts;
  }

  TempDir root_;
  TempDir home_;
  std::string usr_;
  std::string conf_;
};

TEST_F(Installed, EveryFileInItsPlace) {
  Lines expected;
  for (const std::string& f : ExpectedInstalledFiles()) expected.push_back("usr/" + f);
  EXPECT_EQ(FilesBelow(root_.path()), expected);
  for (const std::string& f : ExpectedInstalledFiles()) {
    EXPECT_EQ(FileMode(File(f)), f == "sbin/tovrik" ? 0755 : 0644) << f;
  }
}

TEST_F(Installed, EachFileIsWhatTheBuildMade) {
  // The program: the build's binary.
  RunResult installed = RunProgram({File("sbin/tovrik"), "--help"});
  RunResult built = RunTovrik({"--help"});
  EXPECT_EQ(installed.status, 0);
  EXPECT_EQ(installed.out, built.out);

  // The completion scripts: what the tool writes for each shell.
  const struct {
    const char* shell;
    const char* file;
  } scripts[] = {{"bash", "share/bash-completion/completions/tovrik"},
                 {"zsh", "share/zsh/vendor-completions/_tovrik"},
                 {"fish", "share/fish/vendor_completions.d/tovrik.fish"}};
  for (const auto& s : scripts) {
    RunResult r = RunTovrik({"--emptyconf", "completion", s.shell});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(File(s.file)), r.out) << s.file;
  }

  // The manual pages, compressed, in the folder of their section.
  for (const std::string& name : ListDir(TOVRIK_MAN_DIR)) {
    EXPECT_EQ(Gunzip(File("share/man/man" + name.substr(name.rfind('.') + 1) + "/" + name + ".gz")),
              ReadFile(std::string(TOVRIK_MAN_DIR) + "/" + name))
        << name;
  }

  // The documentation.
  // The admin's README, not the developers' one, and an example that names
  // no script of the source tree.
  const std::string readme = Gunzip(File("share/doc/tovrik/README.gz"));
  EXPECT_TRUE(readme.starts_with("tovrik for administrators\n")) << readme;
  EXPECT_NE(readme.find("man tovrik.conf"), std::string::npos);
  EXPECT_EQ(readme.find("scripts/"), std::string::npos);
  EXPECT_EQ(ReadFile(File("share/doc/tovrik/copyright")),
            ReadFile(TOVRIK_SOURCE_DIR "/packaging/copyright"));
  const std::string example = ReadFile(File("share/doc/tovrik/examples/tovrik.conf"));
  EXPECT_EQ(example, ReadFile(TOVRIK_SOURCE_DIR "/packaging/examples/tovrik.conf"));
  EXPECT_EQ(example.find("scripts/"), std::string::npos);
  EXPECT_TRUE(
      Gunzip(File("share/doc/tovrik/changelog.gz")).starts_with("tovrik (" TOVRIK_VERSION ") "));
}

TEST_F(Installed, StartingConfigurationLoads) {
  const std::string start = ReadFile(File("share/tovrik/tovrik.conf"));
  EXPECT_TRUE(start.starts_with("# ")) << "a commented starting configuration";
  const std::string copy = home_.write("tovrik.conf", start);
  RunResult r = RunInstalled({"--tovrikconf", copy, "config", "dhcp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(copy), start) << "config dhcp writes nothing back";
}

// A build with its folders set leaves no placeholder in any installed file;
// the program itself holds the letter placeholders of its own help texts.
TEST_F(Installed, NoPlaceholderWhenBuiltWithFolders) {
  for (const config::BuildPath& path : config::kBuildPaths) {
    if (std::string(path.value).starts_with('@')) GTEST_SKIP() << "a plain build";
  }
  for (const std::string& f : ExpectedInstalledFiles()) {
    if (f == "sbin/tovrik" || f.ends_with(".so")) continue;  // programs, not texts
    const std::string text = f.ends_with(".gz") ? Gunzip(File(f)) : ReadFile(File(f));
    EXPECT_FALSE(HasPlaceholder(text)) << f;
  }
}

// bash-completion loads a command's script on first use from the
// completions folders of XDG_DATA_DIRS.
TEST_F(Installed, BashLoadsTheInstalledScript) {
  RunResult r = RunProgram({"bash", "--norc", "--noprofile", "-c",
                            R"(source /usr/share/bash-completion/bash_completion
__load_completion tovrik || exit 3
binding=$(complete -p tovrik) || exit 4
fn=${binding#*-F }; fn=${fn%% *}
COMP_WORDS=(tovrik con); COMP_CWORD=1; COMP_LINE="tovrik con"; COMP_POINT=${#COMP_LINE}
"$fn" tovrik con tovrik
printf '%s\n' "${COMPREPLY[@]}")"},
                           Env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(SplitLines(r.out), Lines{"config"}) << r.err;
}

// compinit binds the #compdef functions it finds on fpath.
TEST_F(Installed, ZshCompinitFindsTheInstalledFunction) {
  const std::string out = home_.file("zsh.out");
  RunResult r = RunProgram({"zsh", "-f", TOVRIK_TEST_DATA "/zsh-complete.zsh",
                            File("share/zsh/vendor-completions"), "tovrik con", out},
                           Env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(SplitLines(ReadFile(out)),
            (Lines{"match config", "shown config  -- Manage tovrik configuration", "END"}));
}

// fish autoloads completions from the vendor folders of XDG_DATA_DIRS.
TEST_F(Installed, FishAutoloadsTheInstalledScript) {
  RunResult r = RunProgram({"fish", "-c", "complete -C 'tovrik con'"}, Env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(SplitLines(r.out), Lines{"config\tManage tovrik configuration"});
}

}  // namespace
}  // namespace tovrik::e2e
