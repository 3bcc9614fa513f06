#include "cli/command.h"

#include <algorithm>

#include "cli/help.h"
#include "cli/values.h"

namespace tovrik::cli {

util::Status Option::Set(std::string_view value, bool store) const {
  switch (kind()) {
    case OptionKind::kSwitch: {
      auto v = ParseSwitch(value);
      if (!v.ok()) return v.error();
      if (store) *std::get<bool*>(target) = *v;
      return {};
    }
    case OptionKind::kText:
      if (store) *std::get<std::string*>(target) = std::string(value);
      return {};
    case OptionKind::kInteger: {
      auto v = ParseInteger(value);
      if (!v.ok()) return v.error();
      if (store) *std::get<std::int64_t*>(target) = *v;
      return {};
    }
  }
  return {};
}

Option& OptionSet::Add(Option option) {
  options_.push_back(std::make_unique<Option>(std::move(option)));
  return *options_.back();
}

Option& OptionSet::Switch(bool* target, std::string name, char letter, bool def, std::string help) {
  *target = def;
  return Add({.name = std::move(name),
              .letter = letter,
              .help = std::move(help),
              .hidden = false,
              .target = target,
              .defaultValue = def});
}

Option& OptionSet::Text(std::string* target, std::string name, char letter, std::string def,
                        std::string help) {
  *target = def;
  return Add({.name = std::move(name),
              .letter = letter,
              .help = std::move(help),
              .hidden = false,
              .target = target,
              .defaultValue = std::move(def)});
}

Option& OptionSet::Integer(std::int64_t* target, std::string name, char letter, std::int64_t def,
                           std::string help) {
  *target = def;
  return Add({.name = std::move(name),
              .letter = letter,
              .help = std::move(help),
              .hidden = false,
              .target = target,
              .defaultValue = def});
}

bool OptionSet::Hide(std::string_view name) {
  for (auto& o : options_) {
    if (o->name == name) {
      o->hidden = true;
      return true;
    }
  }
  return false;
}

const Option* OptionSet::Find(std::string_view name) const {
  for (const auto& o : options_) {
    if (o->name == name) return o.get();
  }
  return nullptr;
}

const Option* OptionSet::FindLetter(char letter) const {
  for (const auto& o : options_) {
    if (o->letter != '\0' && o->letter == letter) return o.get();
  }
  return nullptr;
}

Command::~Command() = default;

std::string Command::Name() const { return use.substr(0, use.find(' ')); }

std::string Command::CommandPath() const {
  if (parent_ == nullptr) return Name();
  return parent_->CommandPath() + " " + Name();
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
  AddCommand(*child);
  owned_.push_back(std::move(child));
}

void Command::RemoveCommand(Command& child) {
  auto it = std::find(children_.begin(), children_.end(), &child);
  if (it == children_.end()) return;
  children_.erase(it);
  child.parent_ = nullptr;
}

Template Command::HelpTemplateInUse() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->helpTemplate_) return c->helpTemplate_;
  }
  return HelpTemplate;
}

Template Command::UsageTemplateInUse() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->usageTemplate_) return c->usageTemplate_;
  }
  return UsageTemplate;
}

int Command::Output() { return Root().outFd_; }

void Command::AddHelpSwitch() {
  for (const Option* o : AllOptions()) {
    if (o->name == "help") {
      if (auto* t = std::get_if<bool*>(&o->target); t != nullptr && *t == &helpRequested_) {
        helpRequested_ = false;
      }
      return;
    }
  }
  own_.Switch(&helpRequested_, "help", 'h', false, "help for " + Name());
}

bool Command::HelpRequested() const {
  for (const Option* o : AllOptions()) {
    if (o->name != "help") continue;
    auto* t = std::get_if<bool*>(&o->target);
    return t != nullptr && **t;
  }
  return false;
}

namespace {

bool Contains(const std::vector<const Option*>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const Option* o) { return o->name == name; });
}

void AppendNew(std::vector<const Option*>& list, const OptionSet& set) {
  for (const auto& o : set.all()) {
    if (!Contains(list, o->name)) list.push_back(o.get());
  }
}

}  // namespace

std::vector<const Option*> Command::AllOptions() const {
  std::vector<const Option*> list;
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
      if (!Contains(local, o->name) && !Contains(list, o->name)) list.push_back(o.get());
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
  return std::all_of(children_.begin(), children_.end(),
                     [](const Command* c) { return c->IsHelpTopic(); });
}

std::string Command::UseLine() const {
  std::string line = parent_ == nullptr ? use : parent_->CommandPath() + " " + use;
  if (useLineAsWritten) return line;
  const std::vector<const Option*> all = AllOptions();
  const bool visible =
      std::any_of(all.begin(), all.end(), [](const Option* o) { return !o->hidden; });
  if (visible && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

}  // namespace tovrik::cli
