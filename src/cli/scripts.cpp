/*
 * Renders the completion scripts for bash, zsh, fish and PowerShell from templates. The function
 * of each shell passes its template through Script, which puts a common header in front, and Fill
 * replaces the placeholders. At completion time a script calls the program with the request word
 * and the words typed so far, then reads candidates and a closing ":N" line. The scripts and the
 * program's reply must keep to that one format.
 */
#include "cli/scripts.h"

#include <string>

#include "cli/framework.h"

namespace tovrik::cli {

std::string Fill(std::string_view text, std::string_view program, bool descriptions) {
  std::string func;
  for (char c : program) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Shell function names allow few characters, so every byte but an ASCII letter or digit
    // becomes "_": "my-tool" gives "my_tool".
    func += word ? c : '_';
  }
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // From one "@" to the next: the text between them goes in whole.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = text.find('@', i);
    // With no "@" left, at is npos and substr cuts the count to what remains, so the tail goes in
    // before the loop ends.
    out.append(text.substr(i, at - i));
    if (at == std::string_view::npos) break;
    const std::string_view rest = text.substr(at);
    // Inserted text is not scanned again, since i moves on in the template; a placeholder inside
    // the program name would stay as it is.
    if (rest.starts_with("@PROG@")) {
      out += program;
      i = at + 6;
    } else if (rest.starts_with("@FUNC@")) {
      out += func;
      i = at + 6;
    } else if (rest.starts_with("@REQ@")) {
      out += kCompleteCommand;
      i = at + 5;
    } else if (rest.starts_with("@DESC@")) {
      out += descriptions ? "1" : "0";
      i = at + 6;
    } else {
      // The scripts use "@" themselves, as in "${names[@]}"; it is copied alone and the scan goes
      // on one character later.
      out += '@';
      i = at + 1;
    }
  }
  return out;
}

namespace {

constexpr std::string_view kProtocol = R"SH(#
# Candidates come from "@PROG@ @REQ@ WORDS... CURRENT": one per line, the
# name and, after a tab, a description; then a last line ":N". Bit 1 of N
# means: do not fall back to file names.
)SH";

// The quotes around "$cur" pass on an empty current word as well. For "tool config ge" cword is 2,
// the slice holds "config" and cur is "ge". File names come from "-o default" when COMPREPLY is
// empty; a failed call, a bad last line and bit 1 each switch them off. Descriptions join the
// names only when there are several candidates, as a lone one is inserted as it stands.
constexpr std::string_view kBash = R"SH(
__@FUNC@_complete()
{
    local descriptions=@DESC@
    local cur cword
    local -a words
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n =: cur words cword
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    COMPREPLY=()
    (( cword >= 1 )) || return 0

    local out
    if ! out=$(@PROG@ @REQ@ "${words[@]:1:cword-1}" "$cur" 2>/dev/null); then
        compopt +o default 2>/dev/null
        return 0
    fi
    local -a lines
    mapfile -t lines <<<"$out"
    local last=${lines[${#lines[@]}-1]}
    if [[ ! $last =~ ^:[0-9]+$ ]]; then
        compopt +o default 2>/dev/null
        return 0
    fi
    local directive=${last:1}
    unset "lines[$(( ${#lines[@]} - 1 ))]"

    local -a names descs
    local line
    for line in "${lines[@]}"; do
        [[ -n $line ]] || continue
        names+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then
            descs+=("${line#*$'\t'}")
        else
            descs+=("")
        fi
    done
    if (( directive & 1 )); then
        compopt +o default 2>/dev/null
    fi

    local i
    if (( descriptions && ${#names[@]} > 1 )); then
        for i in "${!names[@]}"; do
            if [[ -n ${descs[i]} ]]; then
                COMPREPLY+=("${names[i]}  (${descs[i]})")
            else
                COMPREPLY+=("${names[i]}")
            fi
        done
    else
        COMPREPLY=("${names[@]}")
    fi
    return 0
}

complete -o default -F __@FUNC@_complete @PROG@
)SH";

// zsh arrays start at 1, so words[2,CURRENT-1] leaves out the program and the current word. names
// and shown must grow together, because compadd pairs them by position: shown is displayed, names
// is inserted. The last test tells a run as the completion function, which completes at once, from
// a sourced script, which registers through compdef.
constexpr std::string_view kZsh = R"SH(
_@FUNC@()
{
    local descriptions=@DESC@
    local out last line name desc
    local -a lines names shown
    out=$(@PROG@ @REQ@ "${(@)words[2,CURRENT-1]}" "${words[CURRENT]}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    last=${lines[-1]}
    [[ $last =~ '^:[0-9]+$' ]] || return 1
    local -i directive=${last#:}
    lines[-1]=()

    for line in "${lines[@]}"; do
        [[ -n $line ]] || continue
        name=${line%%$'\t'*}
        desc=
        [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
        names+=("$name")
        if (( descriptions )) && [[ -n $desc ]]; then
            shown+=("$name  -- $desc")
        else
            shown+=("$name")
        fi
    done

    if (( ${#names} )); then
        compadd -l -d shown -a names
        return 0
    fi
    (( directive & 1 )) && return 0
    _files
}

if [[ "${funcstack[1]}" == "_@FUNC@" ]]; then
    _@FUNC@ "$@"
else
    compdef _@FUNC@ @PROG@
fi
)SH";

// The function is the condition of the last complete line and leaves its candidates in a global
// list, emptied at each start. The list stands in single quotes there so that fish expands it
// after the condition has run. A failed call or a bad last line returns 0 with an empty list,
// which offers nothing.
constexpr std::string_view kFish = R"SH(
function __@FUNC@_prepare_completions
    set -g __@FUNC@_comp_results
    set -l words (commandline -opc)
    set -e words[1]
    set -l current (commandline -ct)
    set -l out (@PROG@ @REQ@ $words "$current" 2>/dev/null)
    or return 0
    set -l last $out[-1]
    if not string match -qr '^:[0-9]+$' -- "$last"
        return 0
    end
    set -l directive (string sub -s 2 -- "$last")
    set -e out[-1]
    for line in $out
        test -n "$line"; or continue
        set -l parts (string split -m 1 \t -- "$line")
        if test @DESC@ -eq 1; and test (count $parts) -gt 1; and test -n "$parts[2]"
            set -a __@FUNC@_comp_results "$parts[1]"\t"$parts[2]"
        else
            set -a __@FUNC@_comp_results "$parts[1]"
        end
    end
    # Succeeding switches file names off; failing lets fish offer them.
    if test (count $__@FUNC@_comp_results) -gt 0
        return 0
    end
    if test (math "$directive % 2") -eq 1
        return 0
    end
    return 1
end

complete -c @PROG@ -e
complete -c @PROG@ -n __@FUNC@_prepare_completions -f -a '$__@FUNC@_comp_results'
)SH";

// The elements before the cursor include the current word if it is not empty; it is dropped from
// $words because it is passed on its own. A bare return lets PowerShell offer paths. A candidate
// without a description uses its name as the tooltip, since CompletionResult accepts no empty one.
constexpr std::string_view kPowerShell = R"SH(
Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)
    $descriptions = @DESC@

    # The words before the cursor, without the program and the current word.
    $words = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $CursorPosition } |
        Select-Object -Skip 1 |
        ForEach-Object { $_.Extent.Text })
    if ($WordToComplete -ne '' -and $words.Count -gt 0) {
        $words = @($words | Select-Object -SkipLast 1)
    }
    $current = $WordToComplete
    if ($current -eq '' -and $PSVersionTable.PSVersion -lt [version]'7.3') {
        # Older versions drop empty arguments of native commands.
        $current = '""'
    }

    # An empty string as the only result keeps PowerShell from offering paths.
    $out = @(& '@PROG@' '@REQ@' @words $current 2>$null)
    if ($LASTEXITCODE -ne 0 -or $out.Count -eq 0) { return '' }
    if ($out[-1] -notmatch '^:([0-9]+)$') { return '' }
    $directive = [int]$Matches[1]
    $lines = @($out | Select-Object -SkipLast 1 | Where-Object { $_ -ne '' })
    if ($lines.Count -eq 0) {
        if ($directive -band 1) { return '' }
        return
    }
    foreach ($line in $lines) {
        $name, $desc = $line -split "`t", 2
        if (-not $descriptions -or -not $desc) { $desc = $name }
        [System.Management.Automation.CompletionResult]::new($name, $name, 'ParameterValue', $desc)
    }
}
)SH";

std::string Script(std::string_view shell, std::string_view body, std::string_view program,
                   bool descriptions) {
  std::string head = "# " + std::string(shell) + " completion for @PROG@\n";
  // Header and body are joined before filling, so the placeholders in both are replaced.
  return Fill(head + std::string(kProtocol) + std::string(body), program, descriptions);
}

}  // namespace

std::string BashScript(std::string_view program, bool descriptions) {
  return Script("bash", kBash, program, descriptions);
}

std::string ZshScript(std::string_view program, bool descriptions) {
  // compinit looks for "#compdef" on the first line of a file, so it has to precede the header
  // that Script adds.
  return Fill("#compdef @PROG@\n", program, descriptions) +
         Script("zsh", kZsh, program, descriptions);
}

std::string FishScript(std::string_view program, bool descriptions) {
  return Script("fish", kFish, program, descriptions);
}

std::string PowerShellScript(std::string_view program, bool descriptions) {
  return Script("powershell", kPowerShell, program, descriptions);
}

}  // namespace tovrik::cli
