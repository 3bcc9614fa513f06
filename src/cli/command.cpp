/*
 * Binds named options to variables of the program and answers questions about the command tree by
 * walking its parent links. AddCommand sets those links, so paths, inherited options and the
 * output of the root are right once a command hangs below its root. AllOptions merges the option
 * sets by name, and the help, version and use-line queries build on it. Its lists hold plain
 * pointers to options that the sets own, so they must not outlive the commands.
 */
#include "cli/command.h"

#include <algorithm>

#include "cli/option_values.h"

namespace tovrik::cli {

util::Status Option::Set(std::string_view value, bool store) const {
  switch (kind()) {
    case OptionKind::kSwitch: {
      auto v = ParseSwitch(value);
      if (!v.ok()) return v.error();
      // The value is parsed first, so a failed one leaves the variable as it was; with store off
      // this is a mere check.
      if (store) *std::get<bool*>(target) = *v;
      return util::Ok();
    }
    case OptionKind::kText:
      if (store) *std::get<std::string*>(target) = std::string(value);
      return util::Ok();
    case OptionKind::kInteger: {
      auto v = ParseInteger(value);
      if (!v.ok()) return v.error();
      if (store) *std::get<std::int64_t*>(target) = *v;
      return util::Ok();
    }
  }
  return util::Ok();
}

template <typename T>
Option& OptionSet::Add(T* target, std::string name, char letter, T def, std::string help) {
  *target = def;
  // Each option has its own allocation, so the reference returned here and the pointers in option
  // lists survive growth of the vector. The variable is set before this because def is moved from
  // here.
  options_.push_back(std::make_unique<Option>(Option{.name = std::move(name),
                                                     .letter = letter,
                                                     .help = std::move(help),
                                                     .hidden = false,
                                                     .target = target,
                                                     .defaultValue = std::move(def)}));
  return *options_.back();
}

Option& OptionSet::Switch(bool* target, std::string name, char letter, bool def, std::string help) {
  return Add(target, std::move(name), letter, def, std::move(help));
}

Option& OptionSet::Text(std::string* target, std::string name, char letter, std::string def,
                        std::string help) {
  return Add(target, std::move(name), letter, std::move(def), std::move(help));
}

Option& OptionSet::Integer(std::int64_t* target, std::string name, char letter, std::int64_t def,
                           std::string help) {
  return Add(target, std::move(name), letter, def, std::move(help));
}

const Option* FindOption(const std::vector<const Option*>& options, std::string_view name) {
  for (const Option* o : options) {
    if (o->name == name) return o;
  }
  return nullptr;
}

const Option* FindOptionLetter(const std::vector<const Option*>& options, char letter) {
  for (const Option* o : options) {
    // An option without a letter holds '\0' and must not match a search for '\0'.
    if (o->letter != '\0' && o->letter == letter) return o;
  }
  return nullptr;
}

bool AnyVisible(const std::vector<const Option*>& options) {
  return std::any_of(options.begin(), options.end(), [](const Option* o) { return !o->hidden; });
}

namespace {

template <typename T, typename Name>
std::vector<T> Sorted(std::vector<T> items, Name name) {
  std::stable_sort(items.begin(), items.end(),
                   [&](const T& a, const T& b) { return name(a) < name(b); });
  return items;
}

}  // namespace

std::vector<const Option*> SortedByName(std::vector<const Option*> options) {
  return Sorted(std::move(options), [](const Option* o) -> const std::string& { return o->name; });
}

std::vector<Command*> SortedByName(std::vector<Command*> commands) {
  return Sorted(std::move(commands), [](const Command* c) { return c->Name(); });
}

Command::~Command() = default;

// Without a blank, find gives npos and the whole text is the name; "run [file]" gives "run".
std::string_view Command::Name() const { return std::string_view(use).substr(0, use.find(' ')); }

std::string Command::CommandPath() const {
  if (parent_ == nullptr) return std::string(Name());
  std::string path = parent_->CommandPath();
  path += ' ';
  path += Name();
  return path;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

void Command::AddCommand(Command& child) {
  child.parent_ = this;
  children_.push_back(&child);
}

void Command::AddCommand(std::unique_ptr<Command> child) {
  // The child is linked before the move empties the pointer; the object itself stays put, so the
  // pointer in children_ stays valid.
  AddCommand(*child);
  owned_.push_back(std::move(child));
}

int Command::Output() { return Root().outFd_; }

namespace {

constexpr std::string_view kHelpName = "help";

}  // namespace

void Command::AddHelpSwitch() {
  // Cleared before the early return, so a repeated call also resets a switch left on by an earlier
  // parse.
  helpRequested_ = false;
  if (HelpOption() != nullptr) return;
  own_.Switch(&helpRequested_, std::string(kHelpName), 'h', false,
              "help for " + std::string(Name()));
}

const Option* FindHelpOption(const std::vector<const Option*>& options) {
  return FindOption(options, kHelpName);
}

const Option* Command::HelpOption() const { return FindHelpOption(AllOptions()); }

namespace {

bool IsOn(const Option* o) {
  if (o == nullptr) return false;
  // An option of another kind gives null here and counts as off.
  auto* t = std::get_if<bool*>(&o->target);
  return t != nullptr && **t;
}

}  // namespace

bool Command::HelpRequested() const { return IsOn(HelpOption()); }

bool Command::VersionRequested() const {
  const Command* root = this;
  while (root->parent() != nullptr) root = root->parent();
  return !root->version.empty() && IsOn(FindOption(AllOptions(), "version"));
}

namespace {

void AppendNew(std::vector<const Option*>& list, const OptionSet& set) {
  for (const auto& o : set.all()) {
    // The first option of a name wins, so the order in which callers append their sets decides
    // what shadows what.
    if (FindOption(list, o->name) == nullptr) list.push_back(o.get());
  }
}

}  // namespace

std::vector<const Option*> Command::AllOptions() const {
  std::vector<const Option*> list;
  // An upper bound: shadowed names are counted too, so the list does not reallocate while it is
  // filled.
  std::size_t most = own_.all().size() + persistent_.all().size();
  for (const Command* p = parent_; p != nullptr; p = p->parent_)
    most += p->persistent_.all().size();
  list.reserve(most);
  AppendNew(list, own_);
  AppendNew(list, persistent_);
  for (const Command* p = parent_; p != nullptr; p = p->parent_) AppendNew(list, p->persistent_);
  return list;
}

std::vector<const Option*> Command::LocalOptions() const {
  std::vector<const Option*> list;
  AppendNew(list, own_);
  AppendNew(list, persistent_);
  return list;
}

std::vector<const Option*> Command::InheritedOptions() const {
  const std::vector<const Option*> local = LocalOptions();
  std::vector<const Option*> list;
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    for (const auto& o : p->persistent_.all()) {
      // The first test drops what this command redefines; the second keeps the nearest ancestor's
      // option of a name.
      if (FindOption(local, o->name) == nullptr && FindOption(list, o->name) == nullptr) {
        list.push_back(o.get());
      }
    }
  }
  return list;
}

bool Command::IsAvailable() const {
  if (hidden || isHelpCommand) return false;
  return static_cast<bool>(run) || HasAvailableChild();
}

bool Command::HasAvailableChild() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const Command* c) { return c->IsAvailable(); });
}

bool Command::IsHelpTopic() const {
  if (run || hidden) return false;
  // With no children all_of is true, so a visible leaf without a run function is a help topic.
  return std::all_of(children_.begin(), children_.end(),
                     [](const Command* c) { return c->IsHelpTopic(); });
}

std::vector<Command*> Command::ListedChildren() const {
  std::vector<Command*> listed = SortedByName(children_);
  // The framework's help command counts as not available, so it is let through by name. The sort
  // worked on a copy, and children_ keeps its order.
  std::erase_if(listed, [](const Command* c) { return !c->IsAvailable() && c->Name() != "help"; });
  return listed;
}

std::string Command::UseLine() const {
  // Below a root "app", the use text "get [name]" gives "app get [name]"; a use text that already
  // has "[flags]" gets no second one.
  std::string line = parent_ == nullptr ? use : parent_->CommandPath() + " " + use;
  if (useLineAsWritten) return line;
  if (AnyVisible(AllOptions()) && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

}  // namespace tovrik::cli
