/*
 * Works out what may stand at the end of a partly typed command line. The words before the last
 * one lead to a command; the last one is then tried as an option's value, as an option name, as a
 * child command and at last as a positional word, and the first case that fits gives the answer.
 * The order matters, since a value may look like an option name or a command. The result is then
 * turned into lines of text for the shell.
 */
#include "cli/complete.h"

#include <algorithm>
#include <string_view>

#include "cli/parse.h"

namespace tovrik::cli {
namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// No candidates, and no file names either.
Completions Nothing() { return {.candidates = {}, .directive = Directive::kNoFiles}; }

// The option whose value is under completion: "--name=..." as the word
// itself, or "--name" / "-x" taking a value as the word before it.
const Option* ValueBeingCompleted(const Command& cmd, const Args& args,
                                  const std::string& toComplete) {
  if (std::find(args.begin(), args.end(), "--") != args.end()) return nullptr;
  const std::vector<const Option*> options = cmd.AllOptions();
  if (toComplete.starts_with("--") && toComplete.find('=') != std::string::npos) {
    // For "--name=va" the '=' is at 6, so the 4 characters after the dashes, "name", are looked
    // up.
    return FindOption(options, std::string_view(toComplete).substr(2, toComplete.find('=') - 2));
  }
  if (args.empty()) return nullptr;
  const std::string& last = args.back();
  const Option* o = nullptr;
  if (last.starts_with("--") && last.size() > 2 && last.find('=') == std::string::npos) {
    o = FindOption(options, std::string_view(last).substr(2));
  } else if (last.size() == 2 && last[0] == '-' && last[1] != '-') {
    o = FindOptionLetter(options, last[1]);
  }
  // A switch takes no value, so the word after it is completed on its own.
  return o != nullptr && o->TakesValue() ? o : nullptr;
}

Completions OptionNames(const Command& cmd, const std::string& toComplete) {
  Completions out = Nothing();
  for (const Option* o : SortedByName(cmd.AllOptions())) {
    if (o->hidden) continue;
    const std::string longForm = "--" + o->name;
    // A lone "-" matches both forms, "--" just the long one.
    if (longForm.starts_with(toComplete)) out.candidates.push_back({longForm, o->help});
    if (o->letter == '\0') continue;
    const std::string letterForm = std::string("-") + o->letter;
    if (letterForm.starts_with(toComplete)) out.candidates.push_back({letterForm, o->help});
  }
  return out;
}

Completions Candidates(Command& root, const Args& words) {
  const std::string toComplete = words.empty() ? std::string() : words.back();
  // The word under completion is left out of the search, so a fully typed command name is still
  // completed rather than entered.
  const Args before(words.begin(), words.empty() ? words.end() : words.end() - 1);
  Found found = Find(root, before);
  Command& cmd = *found.cmd;
  cmd.AddHelpSwitch();

  // Checked before parsing, as the words so far may end in an option that still lacks its value.
  if (const Option* o = ValueBeingCompleted(cmd, found.args, toComplete)) {
    return {.candidates = {},
            .directive = o->kind() == OptionKind::kText ? Directive::kFiles : Directive::kNoFiles};
  }
  auto parsed = ParseOptions(cmd, found.args, /*store=*/false);
  if (!parsed.ok() || cmd.HelpRequested()) return Nothing();
  if (!parsed->sawDashDash && toComplete.starts_with("-")) return OptionNames(cmd, toComplete);
  const Args& positional = parsed->positional;

  // A command word may stand here while there is no positional word; "--"
  // ends options, not the command words.
  if (positional.empty()) {
    const std::vector<Command*> children = cmd.ListedChildren();
    // A command with listed children answers with them even when none matches; its own completion
    // rule is not asked until a positional word stands.
    if (!children.empty()) {
      Completions out = Nothing();
      for (const Command* c : children) {
        if (c->Name().starts_with(toComplete))
          out.candidates.push_back({std::string(c->Name()), c->shortText});
      }
      return out;
    }
  }
  if (cmd.completion) return cmd.completion(cmd, positional, toComplete);
  return {.candidates = {}, .directive = Directive::kFiles};
}

}  // namespace

Completions Complete(Command& root, const Args& words) {
  Completions out = Candidates(root, words);
  for (Candidate& c : out.candidates) c.description = FirstLine(c.description);
  return out;
}

std::string FormatCompletions(const Completions& completions) {
  std::string text;
  for (const Candidate& c : completions.candidates) {
    text += c.name;
    if (!c.description.empty()) text += "\t" + c.description;
    text += "\n";
  }
  // Written even without candidates; kNoFiles gives ":1".
  text += ":" + std::to_string(static_cast<int>(completions.directive)) + "\n";
  return text;
}

}  // namespace tovrik::cli
