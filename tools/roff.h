#pragma once

// Turning the texts of the manuals into roff: escaping, the inline marks
// `bold` and *italics*, {name} stand-ins for the build's files, paragraphs
// and tagged paragraphs.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::tools {

/// The build's files and facts by the names that texts give them in braces.
using Facts = std::map<std::string, std::string, std::less<>>;

/// text as roff input: backslashes and dashes escaped, and a line that would
/// start with a control character made plain.
std::string Roff(std::string_view text);

/// text with its {name} stand-ins filled in (the program stops on one it
/// does not know; with no facts, braces are text), then escaped, with `x` in bold and *x* in
/// italics.
std::string Inline(std::string_view text, const Facts& facts);

/// Paragraphs apart at empty lines; one whose lines begin with two blanks is
/// shown as it stands. first is the request before the first (".PP", or
/// nothing right after a tag); later ones get later.
std::string Paragraphs(std::string_view text, const Facts& facts, std::string_view first,
                       std::string_view later);

/// A tagged paragraph: the tag in bold unless it carries marks of its own.
std::string Tagged(std::string_view tag, std::string_view text, const Facts& facts);

std::vector<std::string> Lines(std::string_view text);

/// A whole page in the file dir/name; false, with a message, on failure.
bool WritePage(const std::string& dir, const std::string& name, const std::string& page);

}  // namespace tovrik::tools
