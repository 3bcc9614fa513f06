#include "cli/parse.h"

#include <fmt/format.h>

#include <string_view>

#include "cli/quote.h"

namespace tovrik::cli {
namespace {

const Option* FindOption(const std::vector<const Option*>& options, std::string_view name) {
  for (const Option* o : options) {
    if (o->name == name) return o;
  }
  return nullptr;
}

const Option* FindLetter(const std::vector<const Option*>& options, char letter) {
  for (const Option* o : options) {
    if (o->letter != '\0' && o->letter == letter) return o;
  }
  return nullptr;
}

// Options that command lookup knows about at cmd: all but the help switch,
// which a command gets only once it is found.
std::vector<const Option*> LookupOptions(const Command& cmd) {
  std::vector<const Option*> options = cmd.AllOptions();
  std::erase_if(options, [](const Option* o) { return o->name == "help"; });
  return options;
}

// Whether word is an option word that takes the next word as its value
// during lookup.
bool TakesNextWord(const std::string& word, const std::vector<const Option*>& options) {
  if (word.find('=') != std::string::npos) return false;
  if (word.starts_with("--")) {
    const Option* o = FindOption(options, std::string_view(word).substr(2));
    return o == nullptr || o->TakesValue();
  }
  if (word.size() == 2 && word[0] == '-') {
    const Option* o = FindLetter(options, word[1]);
    return o == nullptr || o->TakesValue();
  }
  return false;
}

// The first command word at cmd, or nullptr when there is none.
const std::string* FirstCommandWord(const Command& cmd, const Args& words, std::size_t& index) {
  const std::vector<const Option*> options = LookupOptions(cmd);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") return nullptr;
    if (TakesNextWord(w, options)) {
      ++i;
      continue;
    }
    if (!w.empty() && w[0] != '-') {
      index = i;
      return &w;
    }
  }
  return nullptr;
}

Command* FindChild(Command& cmd, const std::string& word) {
  for (Command* c : cmd.children()) {
    if (c->Name() == word) return c;
    for (const std::string& a : c->aliases) {
      if (a == word) return c;
    }
  }
  return nullptr;
}

util::Error InvalidArgument(std::string_view value, const Option& o, const util::Error& reason) {
  const std::string flag =
      o.letter != '\0' ? fmt::format("-{}, --{}", o.letter, o.name) : fmt::format("--{}", o.name);
  return util::Error(
      fmt::format("invalid argument {} for {} flag: {}", Quote(value), Quote(flag), reason));
}

}  // namespace

Found Find(Command& root, const Args& words) {
  Found found{&root, words};
  for (;;) {
    std::size_t index = 0;
    const std::string* word = FirstCommandWord(*found.cmd, found.args, index);
    if (word == nullptr) return found;
    Command* child = FindChild(*found.cmd, *word);
    if (child == nullptr) return found;
    found.args.erase(found.args.begin() + static_cast<std::ptrdiff_t>(index));
    found.cmd = child;
  }
}

util::Result<Parsed> ParseOptions(const Command& cmd, const Args& words, bool store) {
  const std::vector<const Option*> options = cmd.AllOptions();
  Parsed parsed;
  auto set = [&](const Option& o, std::string_view value) -> util::Status {
    util::Status s = o.Set(value, store);
    if (!s.ok()) return InvalidArgument(value, o, s.error());
    parsed.given.push_back(&o);
    return {};
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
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
      if (rest[0] == '-' || rest[0] == '=') {
        return util::Error(fmt::format("bad flag syntax: {}", word));
      }
      const std::size_t eq = rest.find('=');
      const std::string_view name = rest.substr(0, eq);
      const Option* o = FindOption(options, name);
      if (o == nullptr) return util::Error(fmt::format("unknown flag: --{}", name));
      std::string value;
      if (eq != std::string_view::npos) {
        value = rest.substr(eq + 1);
      } else if (!o->TakesValue()) {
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
    while (!letters.empty()) {
      const char c = letters[0];
      const Option* o = FindLetter(options, c);
      if (o == nullptr) {
        return util::Error(fmt::format("unknown shorthand flag: {} in -{}",
                                       QuoteLetter(static_cast<unsigned char>(c)), letters));
      }
      std::string value;
      std::string_view next = letters.substr(1);
      if (letters.size() > 2 && letters[1] == '=') {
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
        return util::Error(fmt::format("flag needs an argument: {} in -{}",
                                       QuoteLetter(static_cast<unsigned char>(c)), letters));
      }
      if (util::Status s = set(*o, value); !s.ok()) return s.error();
      letters = next;
    }
  }
  return parsed;
}

}  // namespace tovrik::cli
