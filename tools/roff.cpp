#include "roff.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tovrik::tools {

std::string Roff(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // The zero-width \& keeps a leading dot or quote from being read as a request: ".TH" becomes
    // "\&.TH".
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

namespace {

// No facts: the text is taken as it stands (a --help text).
std::string Fill(std::string_view text, const Facts& facts) {
  if (facts.empty()) return std::string(text);
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) {
      out += text.substr(pos);
      break;
    }
    const std::size_t close = text.find('}', open);
    // Without a closing brace, name runs to the end of the text, which the message below then
    // shows.
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const auto fact = facts.find(name);
    if (close == std::string_view::npos || fact == facts.end()) {
      std::fprintf(stderr, "man_pages: no fact {%.*s}\n", static_cast<int>(name.size()),
                   name.data());
      std::exit(1);
    }
    out += text.substr(pos, open - pos);
    out += fact->second;
    // Scanning resumes after the brace, so braces inside a filled-in value stay as text.
    pos = close + 1;
  }
  return out;
}

}  // namespace

std::string Inline(std::string_view text, const Facts& facts) {
  const std::string escaped = Roff(Fill(text, facts));
  std::string out;
  char open = '\0';  // the mark in force
  for (char c : escaped) {
    // Inside one mark the other is an ordinary character: `*.conf` gives \fB*.conf\fR.
    if ((c == '`' || c == '*') && (open == '\0' || open == c)) {
      if (open == '\0') {
        out += c == '`' ? "\\fB" : "\\fI";
        open = c;
      } else {
        out += "\\fR";
        open = '\0';
      }
    } else {
      out += c;
    }
  }
  if (open != '\0') out += "\\fR";
  return out;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    // A final newline adds no empty line: "a\n\nb\n" gives "a", "", "b".
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

std::string Paragraphs(std::string_view text, const Facts& facts, std::string_view first,
                       std::string_view later) {
  std::string out;
  std::vector<std::string> paragraph;
  bool isFirst = true;
  auto flush = [&] {
    if (paragraph.empty()) return;
    // The first line alone decides for the whole paragraph.
    const bool literal = paragraph.front().starts_with("  ");
    out += std::string(isFirst ? first : later);
    isFirst = false;
    if (literal) {
      // Indented below a paragraph of its own; a tagged paragraph's own
      // indent is enough.
      const bool indent = later == ".PP\n";
      out += indent ? ".nf\n.RS 4\n" : ".nf\n";
      for (const std::string& line : paragraph) out += Roff(Fill(line.substr(2), facts)) + "\n";
      out += indent ? ".RE\n.fi\n" : ".fi\n";
    } else {
      std::string joined;
      // Joining first lets a mark span source lines.
      for (const std::string& line : paragraph) joined += (joined.empty() ? "" : " ") + line;
      out += Inline(joined, facts) + "\n";
    }
    paragraph.clear();
  };
  for (const std::string& line : Lines(text)) {
    if (line.empty()) {
      flush();
    } else {
      paragraph.push_back(line);
    }
  }
  // The last paragraph has no empty line after it to flush it.
  flush();
  return out;
}

std::string Tagged(std::string_view tag, std::string_view text, const Facts& facts) {
  const bool marked = tag.find_first_of("`*") != std::string_view::npos;
  std::string out = ".TP\n";
  out += marked ? Inline(tag, facts) : "\\fB" + Inline(tag, facts) + "\\fR";
  out += "\n";
  out += Paragraphs(text, facts, "", ".IP\n");
  return out;
}

bool WritePage(const std::string& dir, const std::string& name, const std::string& page) {
  const std::string file = dir + "/" + name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << page;
  // Closing flushes the buffer, so the test below also catches late write errors, as well as a
  // failed open.
  out.close();
  if (!out) {
    std::fprintf(stderr, "man_pages: cannot write %s\n", file.c_str());
    return false;
  }
  return true;
}

}  // namespace tovrik::tools
