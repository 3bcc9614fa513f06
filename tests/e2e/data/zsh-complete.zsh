# Runs one completion in a real zsh: zsh -f zsh-complete.zsh SCRIPT LINE OUT
#
# Starts an interactive zsh in a pseudo-terminal, loads the completion system
# and SCRIPT, types LINE and a tab, and appends to OUT what the completion
# functions add. SCRIPT may also be a folder of installed completion
# functions: it then goes first on fpath, where compinit finds them. The
# lines: "match NAME" per match, "shown TEXT" per displayed string given with
# -d; then "END" once completion is over.
zmodload zsh/zpty || exit 2
script=$1 line=$2 out=$3
: >$out
zpty z zsh -f -i
if [[ -d $script ]]; then
  zpty -w z "fpath=(${(q)script} \$fpath)"
  zpty -w z 'PS1= ; autoload -Uz compinit; compinit -u -D'
else
  zpty -w z 'PS1= ; autoload -Uz compinit; compinit -u -D'
  zpty -w z "source ${(q)script}"
fi
zpty -w z "__out=${(q)out}"
zpty -w z 'compadd() {
  local -a __m; builtin compadd -O __m "$@"
  (( $#__m )) && print -rl -- "match "${^__m} >>$__out
  local -i __i=${@[(i)-d]}
  if (( __i < $# )); then local __n=${@[__i+1]}; print -rl -- "shown "${^${(P)__n}} >>$__out; fi
  builtin compadd "$@"
}'
zpty -w z '__end() { print END >>$__out }; comppostfuncs=(__end)'
zpty -w -n z "$line"$'\t'
# Until completion is over or the shell has gone; the test's own time limit
# stops a shell that hangs. Reading drains the terminal so it never blocks.
until grep -qx END $out 2>/dev/null; do
  zpty -t z || break
  zpty -rt z junk 2>/dev/null
  sleep 0.1
done
zpty -d z
