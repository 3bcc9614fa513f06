#pragma once

// Completion scripts for the shells. Each registers completion for program
// and asks "program __complete WORDS... CURRENT" for candidates (complete.h
// has the exchange format). Without descriptions, only names are offered.

#include <string>
#include <string_view>

namespace tovrik::cli {

/// text with @PROG@ (the program), @FUNC@ (the program as a shell name),
/// @REQ@ (the completion-request command) and @DESC@ (1 with descriptions,
/// else 0) filled in.
std::string Fill(std::string_view text, std::string_view program, bool descriptions = true);

std::string BashScript(std::string_view program, bool descriptions);
std::string ZshScript(std::string_view program, bool descriptions);
std::string FishScript(std::string_view program, bool descriptions);
std::string PowerShellScript(std::string_view program, bool descriptions);

}  // namespace tovrik::cli
