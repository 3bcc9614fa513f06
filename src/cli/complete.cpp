#include "cli/complete.h"

#include <algorithm>
#include <string_view>

#include "cli/parse.h"

namespace tovrik::cli {
namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The option whose value is under completion: "--name=..." as the word
// itself, or "--name" / "-x" taking a value as the word before it.
const Option* ValueBeingCompleted(const Command& cmd, const Args& args,
                                  const std::string& toComplete) {
  if (std::find(args.begin(), args.end(), "--") != args.end()) return nullptr;
  const std::vector<const Option*> options = cmd.AllOptions();
  auto byName = [&](std::string_view name) -> const Option* {
    for (const Option* o : options) {
      if (o->name == name) return o;
    }
    return nullptr;
  };
  if (toComplete.starts_with("--") && toComplete.find('=') != std::string::npos) {
    return byName(std::string_view(toComplete).substr(2, toComplete.find('=') - 2));
  }
  if (args.empty()) return nullptr;
  const std::string& last = args.back();
  const Option* o = nullptr;
  if (last.starts_with("--") && last.size() > 2 && last.find('=') == std::string::npos) {
    o = byName(std::string_view(last).substr(2));
  } else if (last.size() == 2 && last[0] == '-' && last[1] != '-') {
    for (const Option* c : options) {
      if (c->letter == last[1]) o = c;
    }
  }
  return o != nullptr && o->TakesValue() ? o : nullptr;
}

Completions OptionNames(const Command& cmd, const std::string& toComplete) {
  std::vector<const Option*> options = cmd.AllOptions();
  std::stable_sort(options.begin(), options.end(),
                   [](const Option* a, const Option* b) { return a->name < b->name; });
  Completions out{.candidates = {}, .directive = Directive::kNoFiles};
  for (const Option* o : options) {
    if (o->hidden) continue;
    const std::string longForm = "--" + o->name;
    if (longForm.starts_with(toComplete)) out.candidates.push_back({longForm, FirstLine(o->help)});
    if (o->letter == '\0') continue;
    const std::string letterForm = std::string("-") + o->letter;
    if (letterForm.starts_with(toComplete)) {
      out.candidates.push_back({letterForm, FirstLine(o->help)});
    }
  }
  return out;
}

}  // namespace

Completions Complete(Command& root, const Args& words) {
  const std::string toComplete = words.empty() ? std::string() : words.back();
  const Args before(words.begin(), words.empty() ? words.end() : words.end() - 1);
  Found found = Find(root, before);
  Command& cmd = *found.cmd;
  cmd.AddHelpSwitch();

  Parsed parsed;
  if (cmd.optionParsingOff) {
    parsed.positional = found.args;
  } else {
    if (const Option* o = ValueBeingCompleted(cmd, found.args, toComplete)) {
      return {
          .candidates = {},
          .directive = o->kind() == OptionKind::kText ? Directive::kFiles : Directive::kNoFiles};
    }
    auto result = ParseOptions(cmd, found.args, /*store=*/false);
    if (!result.ok()) return {.candidates = {}, .directive = Directive::kNoFiles};
    parsed = std::move(*result);
    const bool help = std::any_of(parsed.given.begin(), parsed.given.end(),
                                  [](const Option* o) { return o->name == "help"; });
    if (help) return {.candidates = {}, .directive = Directive::kNoFiles};
    if (!parsed.sawDashDash && toComplete.starts_with("-")) return OptionNames(cmd, toComplete);
  }

  // A command word may stand here: nothing positional yet, and no "--".
  if (parsed.positional.empty() && !parsed.sawDashDash) {
    std::vector<Command*> children = cmd.children();
    std::stable_sort(children.begin(), children.end(),
                     [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    bool listable = false;
    Completions out{.candidates = {}, .directive = Directive::kNoFiles};
    for (const Command* c : children) {
      if (!c->IsAvailable() && !c->isHelpCommand) continue;
      listable = true;
      if (c->Name().starts_with(toComplete)) {
        out.candidates.push_back({c->Name(), FirstLine(c->shortText)});
      }
    }
    if (listable) return out;
  }
  if (cmd.completion) return cmd.completion(cmd, parsed.positional, toComplete);
  return {.candidates = {}, .directive = Directive::kFiles};
}

std::string FormatCompletions(const Completions& completions) {
  std::string text;
  for (const Candidate& c : completions.candidates) {
    text += c.name;
    if (!c.description.empty()) text += "\t" + FirstLine(c.description);
    text += "\n";
  }
  text += ":" + std::to_string(static_cast<int>(completions.directive)) + "\n";
  return text;
}

Completions NoFileCompletions(Command&, const Args&, const std::string&) {
  return {.candidates = {}, .directive = Directive::kNoFiles};
}

}  // namespace tovrik::cli
