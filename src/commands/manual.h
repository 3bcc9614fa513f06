#pragma once

// The manual page texts of each command, kept beside its record; the names,
// synopsis and options of a page come from the records themselves
// (tools/man_pages.cpp), so that a page cannot drift from --help.
//
// Texts are paragraphs apart at empty lines. Within them `x` is set in bold
// (commands, options, keys), *x* in italics (files, values to fill in), and
// a paragraph whose lines begin with two blanks is shown as it stands.
// {name} stands for a folder or file of the build (man_pages.cpp lists them).

#include <span>
#include <string_view>

namespace tovrik::commands {

/// A tagged paragraph: a file with what the command does with it, an example
/// command line with what it does, a message with what it means.
struct ManualItem {
  std::string_view tag;
  std::string_view text;
};

struct Manual {
  /// The NAME line's description, for apropos.
  std::string_view summary{};
  /// One paragraph for the COMMANDS section of the parent's page.
  std::string_view brief{};
  std::string_view description{};
  /// The description holds for a package build only, whose files the shells
  /// find; other builds show the command's long text instead.
  bool packageDescription = false;
  /// More about an option than its help text, by the option's name. A hidden
  /// option with a note is on the page.
  std::span<const ManualItem> optionNotes{};
  /// The word for an option's value ("FILE"), by the option's name.
  std::span<const ManualItem> valueNames{};
  std::span<const ManualItem> diagnostics{};
  std::span<const ManualItem> files{};
  std::span<const ManualItem> examples{};
};

/// The manual of the command of that path ("tovrik config dhcp"), or nullptr.
const Manual* ManualOf(std::string_view commandPath);

}  // namespace tovrik::commands
