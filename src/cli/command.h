#pragma once

// Command records: what a program fills in for each command of its tree.
// The framework (execute.h) finds the command for a command line, parses its
// options, renders its help and runs its functions.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/function.h"
#include "util/error.h"

namespace tovrik::cli {

class Command;

/// Which positional words a command accepts.
enum class ArgRule { kAny, kNone };

/// Whether the shell may fall back to file names when no candidate is given.
enum class Directive { kFiles = 0, kNoFiles = 1 };

struct Candidate {
  std::string name;
  std::string description;
  bool operator==(const Candidate&) const = default;
};

struct Completions {
  std::vector<Candidate> candidates;
  Directive directive = Directive::kFiles;
};

using Args = std::vector<std::string>;
/// Run function and pre-run hook: the command and its positional words.
using RunFunc = Function<util::Status(Command& cmd, const Args& args)>;
/// Candidates for a positional word: the command, its positional words so far
/// and the word being completed.
using CompletionRule =
    Function<Completions(Command& cmd, const Args& args, const std::string& toComplete)>;
/// Renders a help page or a usage text (help.h).
using Template = Function<std::string(Command& cmd)>;

enum class OptionKind { kSwitch, kText, kInteger };

/// One option bound to a variable of the program.
struct Option {
  std::string name;
  char letter = '\0';  ///< '\0' when the option has no letter
  std::string help;
  bool hidden = false;
  std::variant<bool*, std::string*, std::int64_t*> target;
  std::variant<bool, std::string, std::int64_t> defaultValue;

  // The alternatives of target are in the order of OptionKind.
  OptionKind kind() const { return static_cast<OptionKind>(target.index()); }
  bool TakesValue() const { return kind() != OptionKind::kSwitch; }
  /// Parses value by the option's kind and, when store is set, writes it to
  /// the variable. Fails with the parser's reason ("invalid syntax").
  util::Status Set(std::string_view value, bool store = true) const;
};

/// The option of that name, or with that letter, in options; nullptr when
/// there is none.
const Option* FindOption(const std::vector<const Option*>& options, std::string_view name);
const Option* FindOptionLetter(const std::vector<const Option*>& options, char letter);
/// The "help" option in options (a command's AllOptions()), or nullptr.
const Option* FindHelpOption(const std::vector<const Option*>& options);
/// Whether any of options is shown in help texts.
bool AnyVisible(const std::vector<const Option*>& options);
/// options in order of name; equal names keep their order.
std::vector<const Option*> SortedByName(std::vector<const Option*> options);

/// The options of one scope (own or persistent) of a command, in the order
/// of definition. Defining an option sets its variable to the default; set
/// hidden on the option returned to leave it out of help texts and completion.
class OptionSet {
 public:
  Option& Switch(bool* target, std::string name, char letter, bool def, std::string help);
  Option& Text(std::string* target, std::string name, char letter, std::string def,
               std::string help);
  Option& Integer(std::int64_t* target, std::string name, char letter, std::int64_t def,
                  std::string help);

  const std::vector<std::unique_ptr<Option>>& all() const { return options_; }

 private:
  // What the three above share: sets the variable and records the option.
  template <typename T>
  Option& Add(T* target, std::string name, char letter, T def, std::string help);
  std::vector<std::unique_ptr<Option>> options_;
};

/// The fields a program sets on a command record. Every field has an
/// initializer, so a designated initializer may leave any of them out.
struct Record {
  std::string use{};  ///< the first word is the command's name
  std::string shortText{};
  std::string longText{};
  std::vector<std::string> aliases{};
  std::string example{};
  /// The program's version, on the root. With it, a switch named "version"
  /// that is on prints the root's name and this text, like a help request.
  std::string version{};
  ArgRule args = ArgRule::kAny;
  CompletionRule completion{};
  /// Runs before the run function of this command and of every command below
  /// it; the nearest one from the command up to the root runs.
  RunFunc persistentPreRun{};
  /// A command without one only shows its help.
  RunFunc run{};
  bool hidden = false;
  bool silenceErrors = false;
  bool silenceUsage = false;
  /// Show the use line as written, without " [flags]".
  bool useLineAsWritten = false;
};

class Command : public Record {
 public:
  explicit Command(Record record) : Record(std::move(record)) {}
  virtual ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  /// The first word of the use line; valid while use is unchanged.
  std::string_view Name() const;
  /// The root's name, or the parent's path, a blank and the name.
  std::string CommandPath() const;
  Command* parent() const { return parent_; }
  Command& Root();
  /// Children in the order in which they were added.
  const std::vector<Command*>& children() const { return children_; }

  /// Adds a child that the caller keeps alive.
  void AddCommand(Command& child);
  /// Adds a child that this command keeps alive.
  void AddCommand(std::unique_ptr<Command> child);

  OptionSet& Options() { return own_; }
  const OptionSet& Options() const { return own_; }
  OptionSet& PersistentOptions() { return persistent_; }
  const OptionSet& PersistentOptions() const { return persistent_; }

  /// The layouts of help pages and usage texts; every command of a tree is
  /// rendered with those of its root (help.h).
  void SetHelpTemplate(Template t) { helpTemplate_ = std::move(t); }
  void SetUsageTemplate(Template t) { usageTemplate_ = std::move(t); }
  const Template& helpTemplate() const { return helpTemplate_; }
  const Template& usageTemplate() const { return usageTemplate_; }

  /// Where help pages and scripts go; read from the root. Standard output
  /// unless set.
  void SetOutput(int fd) { outFd_ = fd; }
  int Output();

  /// Gives the command its help switch unless it has a "help" option already,
  /// and clears it.
  void AddHelpSwitch();
  /// The "help" option among AllOptions(), or nullptr. Where AllOptions() is
  /// at hand, FindHelpOption on it saves a second walk.
  const Option* HelpOption() const;
  /// Whether the command's help switch is on.
  bool HelpRequested() const;
  /// Whether the root has a version and a switch "version" of the command
  /// is on.
  bool VersionRequested() const;

  /// Every option the command accepts: its own, then its persistent ones,
  /// then those of its ancestors, nearest first; a name shadows the same name
  /// further up.
  std::vector<const Option*> AllOptions() const;
  /// Own and persistent options of this command itself (the help switch
  /// included) and the persistent options of its ancestors that it does not
  /// define itself.
  std::vector<const Option*> LocalOptions() const;
  std::vector<const Option*> InheritedOptions() const;

  /// Not hidden, and has a run function or an available child; the
  /// framework's help command counts as not available.
  bool IsAvailable() const;
  bool HasAvailableChild() const;
  /// No run function, not hidden, and only help-topic children.
  bool IsHelpTopic() const;
  /// The children that help pages and completion list, in order of name: the
  /// available ones and the one named "help".
  std::vector<Command*> ListedChildren() const;
  /// The use line as shown: parent's path, a blank, the use text, and
  /// " [flags]" unless shown as written.
  std::string UseLine() const;

  /// Set on the help command the framework attaches.
  bool isHelpCommand = false;
  /// Kept on the root by the framework (framework.h).
  struct FrameworkState {
    bool attached = false;
    /// The run answers a completion request: nothing may reach the terminal.
    bool answeringCompletion = false;
  };
  FrameworkState framework;

 private:
  Command* parent_ = nullptr;
  std::vector<Command*> children_;
  std::vector<std::unique_ptr<Command>> owned_;
  OptionSet own_;
  OptionSet persistent_;
  Template helpTemplate_;
  Template usageTemplate_;
  int outFd_ = 1;
  bool helpRequested_ = false;
};

/// A command that keeps the options struct its option variables live in: a
/// factory makes one, binds the options to the fields of options and hands
/// the run function a reference to it.
template <typename OptionsStruct>
class CommandWith : public Command {
 public:
  using Command::Command;
  OptionsStruct options;
};

/// commands in order of name; equal names keep their order.
std::vector<Command*> SortedByName(std::vector<Command*> commands);

}  // namespace tovrik::cli
