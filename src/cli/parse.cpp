/*
 * Finds the command that a command line names, then parses the options around it. Find walks down
 * the tree, using FirstCommandWord to skip option words and FindChild to match the next word, and
 * takes each matched word out. ParseOptions reads the remaining words against the options of the
 * command found and splits them into option values and positional words.
 */
#include "cli/parse.h"

#include <fmt/core.h>

#include <string_view>

#include "cli/letter_quote.h"
#include "util/quote.h"

namespace tovrik::cli {
namespace {

// Options that command lookup knows about at cmd: all but the help switch,
// which a command gets only once it is found.
std::vector<const Option*> LookupOptions(const Command& cmd) {
  std::vector<const Option*> options = cmd.AllOptions();
  std::erase(options, FindHelpOption(options));
  return options;
}

// Whether the option word word takes the next word as its value during
// lookup: "--" too, a long option word that names no known switch.
bool TakesNextWord(const std::string& word, const std::vector<const Option*>& options) {
  if (word.find('=') != std::string::npos) return false;
  if (word.starts_with("--")) {
    const Option* o = FindOption(options, std::string_view(word).substr(2));
    return o == nullptr || o->TakesValue();
  }
  // True for a dash and exactly one letter. "-é" has 3 bytes and a letter length of 2, so it
  // counts as one letter, though no option is looked up for it; "-ab" does not, and never takes
  // the next word here.
  if (word.size() >= 2 && word.size() == 1 + LetterLength(std::string_view(word).substr(1))) {
    const Option* o = word.size() == 2 ? FindOptionLetter(options, word[1]) : nullptr;
    return o == nullptr || o->TakesValue();
  }
  return false;
}

}  // namespace

// Option parsing, not lookup, gives "--" its meaning.
std::size_t FirstCommandWord(const Command& cmd, const Args& words) {
  const std::vector<const Option*> options = LookupOptions(cmd);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!words[i].starts_with("-")) return i;
    // If the option word is the last one, i ends beyond the size, the loop stops and words.size()
    // is returned.
    if (TakesNextWord(words[i], options)) ++i;
  }
  return words.size();
}

Command* FindChild(const Command& cmd, const std::string& word) {
  for (Command* c : cmd.children()) {
    if (c->Name() == word) return c;
    for (const std::string& a : c->aliases) {
      if (a == word) return c;
    }
  }
  return nullptr;
}

namespace {

util::Error InvalidArgument(std::string_view value, const Option& o, const util::Error& reason) {
  const std::string flag =
      o.letter != '\0' ? fmt::format("-{}, --{}", o.letter, o.name) : fmt::format("--{}", o.name);
  return util::Error(fmt::format("invalid argument {} for {} flag: {}", util::Quote(value),
                                 util::Quote(flag), reason.message()));
}

}  // namespace

Found Find(Command& root, const Args& words) {
  Found found{&root, words};
  for (;;) {
    // The scan starts over at each level, as the skipped option words are still in args and the
    // child's options now decide which of them take a value. Each round removes one word, so the
    // loop ends.
    const std::size_t index = FirstCommandWord(*found.cmd, found.args);
    if (index == found.args.size()) return found;
    Command* child = FindChild(*found.cmd, found.args[index]);
    if (child == nullptr) return found;
    found.args.erase(found.args.begin() + static_cast<std::ptrdiff_t>(index));
    found.cmd = child;
  }
}

util::Result<Parsed> ParseOptions(const Command& cmd, const Args& words, bool store) {
  const std::vector<const Option*> options = cmd.AllOptions();
  const Option* help = FindHelpOption(options);
  Parsed parsed;
  auto set = [&](const Option& o, std::string_view value) -> util::Status {
    util::Status s = o.Set(value, store || &o == help);
    if (!s.ok()) return InvalidArgument(value, o, s.error());
    return util::Ok();
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // An empty word and a lone "-" are positional, and options may still follow them.
    if (word.size() < 2 || word[0] != '-') {
      parsed.positional.push_back(word);
      continue;
    }
    if (word[1] == '-') {
      if (word.size() == 2) {
        parsed.sawDashDash = true;
        parsed.positional.insert(parsed.positional.end(), words.begin() + i + 1, words.end());
        break;
      }
      std::string_view rest = std::string_view(word).substr(2);
      // rest has at least one character here, so rest[0] exists. "---x" and "--=x" end in this
      // error.
      if (rest[0] == '-' || rest[0] == '=') {
        return util::Error(fmt::format("bad flag syntax: {}", word));
      }
      const std::size_t eq = rest.find('=');
      const std::string_view name = rest.substr(0, eq);
      const Option* o = FindOption(options, name);
      if (o == nullptr) return util::Error(fmt::format("unknown flag: --{}", name));
      std::string value;
      // The test is on eq and not on an empty value, so "--name=" passes an empty text. Only the
      // first "=" splits: "--name=a=b" gives "a=b".
      if (eq != std::string_view::npos) {
        value = rest.substr(eq + 1);
      } else if (!o->TakesValue()) {
        // A switch does not use up the next word: "--all false" turns it on and leaves "false"
        // positional, while "--all=false" passes "false".
        value = "true";
      } else if (i + 1 < words.size()) {
        value = words[++i];
      } else {
        return util::Error(fmt::format("flag needs an argument: {}", word));
      }
      if (util::Status s = set(*o, value); !s.ok()) return s.error();
      continue;
    }
    // A group of letters: each a switch, or one that takes the rest of the
    // group (after an optional "=") or the next word as its value.
    std::string_view letters = std::string_view(word).substr(1);
    // With a and b switches and n an integer option, "-abn5" sets a and b to "true" and n to "5";
    // next is then empty, which ends the group.
    while (!letters.empty()) {
      // Option letters are ASCII; a longer character names none.
      const std::size_t length = LetterLength(letters);
      const Option* o = length == 1 ? FindOptionLetter(options, letters[0]) : nullptr;
      if (o == nullptr) {
        return util::Error(
            fmt::format("unknown shorthand flag: {} in -{}", QuoteLetter(letters), letters));
      }
      std::string value;
      std::string_view next = letters.substr(1);
      // The "=" form is tested first, so that a switch can be given a value too, as in "-a=false".
      if (letters.size() > 1 && letters[1] == '=') {
        value = letters.substr(2);
        next = {};
      } else if (!o->TakesValue()) {
        value = "true";
      } else if (letters.size() > 1) {
        value = letters.substr(1);
        next = {};
      } else if (i + 1 < words.size()) {
        value = words[++i];
      } else {
        return util::Error(
            fmt::format("flag needs an argument: {} in -{}", QuoteLetter(letters), letters));
      }
      if (util::Status s = set(*o, value); !s.ok()) return s.error();
      letters = next;
    }
  }
  return parsed;
}

}  // namespace tovrik::cli
