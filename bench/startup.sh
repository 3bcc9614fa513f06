#!/usr/bin/env bash
# Start-up cost of the tool against an empty C++ program built with the same
# flags, in CPU time (user and system, as the kernel accounts it to each run),
# measured side by side: bench/startup_runner runs every command once per
# sweep, in an order that turns by one each sweep, so that a busy machine
# disturbs all commands alike. Printed per command: the median CPU time per
# run, its ratio to the empty program's median, and the ratio of the lowest
# tenths (the runs the machine disturbed least). CPU time counts the work of
# the run itself, which other work on the machine disturbs far less than the
# time on the clock. Where perf can count task-clock, a few rounds of
# "perf stat -r" per command give its ratio too, for corroboration.
#
# Budget: every command's median ratio is at most 1.5 times the empty
# program's (STARTUP_BUDGET overrides the factor). Exits 1 when one misses it.
#
#   bench/startup.sh [BUILD_DIR]    (default build/default, built already)
#   STARTUP_SWEEPS=N                sweeps over the commands; 600
#   STARTUP_PERF_ROUNDS=N           rounds of perf stat, 20 runs each; 10
#   STARTUP_COMPARE=BUILD_DIR       also measures that build's tool in the
#                                   same sweeps (not held to the budget)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
budget=${STARTUP_BUDGET:-1.5}
sweeps=${STARTUP_SWEEPS:-600}
perf_rounds=${STARTUP_PERF_ROUNDS:-10}
compare=${STARTUP_COMPARE:-}
tool=$build/tovrik
empty=$build/bench/empty_program
runner=$build/bench/startup_runner
for f in "$tool" "$empty" "$runner" ${compare:+"$compare/tovrik"}; do
  [[ -x "$f" ]] || { echo "startup: $f is missing; build first" >&2; exit 2; }
done

# The example configuration, completed once, in a scratch folder of its own:
# later runs of "config" read it and write nothing.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|@SCRATCH@|$work|g" examples/tovrik.conf >"$work/tovrik.conf"

# The programs measured are copies, each written in one go, as an installed
# program is and as one read from disk sits in memory: the linker writes its
# output in small pieces, and the kernel keeps such a file in small pages,
# which cost a start of the tool about a tenth of the empty program more to
# map than large ones. The empty program is copied alike.
mkdir "$work/build" "$work/compare"
cp "$tool" "$work/build/tovrik"
cp "$empty" "$work/build/empty_program"
tool=$work/build/tovrik
empty=$work/build/empty_program
if [[ -n $compare ]]; then
  cp "$compare/tovrik" "$work/compare/tovrik"
  compare=$work/compare
fi
export TOVRIK_CONF=$work/tovrik.conf
"$tool" config >/dev/null 2>"$work/first.err" || { cat "$work/first.err" >&2; exit 2; }

# Each command as its words, one command per entry, words split by spaces;
# the completion request's last word is empty.
names=("empty program")
commands=("$empty")
for t in "$tool" ${compare:+"$compare/tovrik"}; do
  mark=""
  [[ $t == "$tool" ]] || mark=" (compare)"
  names+=("--help$mark" "--emptyconf clean$mark" "config$mark" "config dhcp$mark"
          "completion request$mark")
  commands+=("$t --help" "$t --emptyconf clean" "$t config" "$t config dhcp"
             "$t __complete config ''")
done
n=${#commands[@]}
judged=6  # the empty program and this build's five commands

args=()
for c in "${commands[@]}"; do
  read -ra words <<<"$c"
  [[ ${words[-1]} == "''" ]] && words[-1]=""
  args+=(-- "${words[@]}")
done
# One line per run: "sweep command microseconds".
"$runner" "$sweeps" "${args[@]}" >"$work/runs"

perf_works=0
perf_file=()
if ((perf_rounds > 0)) && command -v perf >/dev/null &&
   perf stat -x, -e task-clock true >/dev/null 2>&1; then
  perf_works=1
  perf_file=("$work/perf")
  # One line per round and command: "round command milliseconds", the mean
  # task-clock of 20 runs.
  for ((round = 0; round < perf_rounds; round++)); do
    for ((k = 0; k < n; k++)); do
      i=$(((k + round) % n))
      read -ra words <<<"${commands[i]}"
      [[ ${words[-1]} == "''" ]] && words[-1]=""
      ms=$(perf stat -x, -e task-clock -r 20 "${words[@]}" 2>&1 >/dev/null |
           awk -F, '$3 == "task-clock" { print $1 }')
      [[ -n $ms ]] || { echo "startup: perf gave no task-clock for ${commands[i]}" >&2; exit 2; }
      echo "$round $i $ms" >>"$work/perf"
    done
  done
fi

if ((perf_works)); then
  echo "CPU time per run (user + system), $sweeps sweeps; perf task-clock, $perf_rounds rounds of 20 runs"
elif ((perf_rounds > 0)); then
  echo "CPU time per run (user + system), $sweeps sweeps (perf cannot count task-clock here)"
else
  echo "CPU time per run (user + system), $sweeps sweeps"
fi
echo "of copies of the programs, each written in one go"
awk -v n="$n" -v judged="$judged" -v b="$budget" -v perf="$perf_works" -v perf_rounds="$perf_rounds" \
    -v names="$(printf '%s\n' "${names[@]}")" '
  function pick(a, k, p) { asort_(a, k); return a[int(p * (k - 1)) + 1] }
  function asort_(a, k,   i, j, t, h) {  # a shell sort: up to thousands of values
    for (h = 1; h < k; h = 3 * h + 1) {}
    for (; h > 0; h = int(h / 3))
      for (i = h + 1; i <= k; i++) { t = a[i]; for (j = i; j > h && a[j - h] > t; j -= h) a[j] = a[j - h]; a[j] = t }
  }
  BEGIN { split(names, name, "\n") }
  FILENAME ~ /runs$/ { c = $2 + 1; runs[c, ++count[c]] = $3; next }
  { task[$2 + 1, $1 + 1] = $3 }
  END {
    for (c = 1; c <= n; c++) {
      k = count[c]
      for (i = 1; i <= k; i++) t[i] = runs[c, i]
      med[c] = pick(t, k, 0.5); low[c] = pick(t, k, 0.1)
      if (perf) {
        for (r = 1; r <= perf_rounds; r++) u[r] = task[c, r]
        tmed[c] = pick(u, perf_rounds, 0.5)
      }
    }
    for (c = 1; c <= n; c++) {
      if (c == 1) { printf "      %-28s %6.3f ms\n", name[c], med[c] / 1000; continue }
      q = med[c] / med[1]
      line = sprintf("%-28s %6.3f ms  %5.2fx  lowest tenth %5.2fx", name[c], med[c] / 1000, q, low[c] / low[1])
      if (perf) line = line sprintf("  task-clock %5.2fx", tmed[c] / tmed[1])
      if (c > judged) { printf "      %s\n", line; continue }
      ok = q <= b
      if (!ok) failed = 1
      printf "%s: %s  (<= %sx)\n", ok ? "PASS" : "FAIL", line, b
    }
    exit failed
  }' "$work/runs" "${perf_file[@]}"
