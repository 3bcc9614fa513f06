#!/usr/bin/env bash
# Start-up cost of the tool against an empty C++ program built with the same
# flags, in CPU time (user and system), measured side by side with hyperfine:
# each round runs every command in one hyperfine run, and a command's ratio is
# its CPU time per run over the empty program's in the same round. Printed per
# command: the median CPU time and the median of its ratios over the rounds.
# CPU time counts the work of the run itself, which a machine busy with other
# work disturbs far less than the time on the clock.
#
# Budget: every command below takes at most 1.5 times the empty program
# (STARTUP_BUDGET overrides the factor). Exits 1 when one misses it.
#
#   bench/startup.sh [BUILD_DIR]    (default build/default, built already)
#   STARTUP_ROUNDS=N                rounds; 5
#   STARTUP_RUNS=N                  runs per command and round; 100
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
budget=${STARTUP_BUDGET:-1.5}
runs=${STARTUP_RUNS:-100}
rounds=${STARTUP_ROUNDS:-5}
tool=$build/tovrik
empty=$build/bench/empty_program
for f in "$tool" "$empty"; do
  [[ -x "$f" ]] || { echo "startup: $f is missing; build first" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "startup: hyperfine is missing (scripts/install-deps)" >&2; exit 2; }

# The example configuration, completed once, in a scratch folder of its own:
# later runs of "config" read it and write nothing.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|@SCRATCH@|$work|g" examples/tovrik.conf >"$work/tovrik.conf"
export TOVRIK_CONF=$work/tovrik.conf
"$tool" config >/dev/null

names=("empty program" "--help" "--emptyconf clean" "config" "config dhcp"
       "completion request")
commands=("$empty" "$tool --help" "$tool --emptyconf clean" "$tool config" "$tool config dhcp"
          "$tool __complete config ''")
# One line per round and command: the CPU seconds per run (hyperfine gives
# their mean; the kernel accounts them exactly).
for ((round = 0; round < rounds; round++)); do
  hyperfine -N --style basic --warmup 10 --runs "$runs" --export-json "$work/times.json" \
    "${commands[@]}" >"$work/hyperfine.out" 2>&1 || { cat "$work/hyperfine.out" >&2; exit 2; }
  mapfile -t medians < <(paste <(grep -o '"user": *[0-9.e+-]*' "$work/times.json") \
    <(grep -o '"system": *[0-9.e+-]*' "$work/times.json") | awk '{ printf "%.9f\n", $2 + $4 }')
  if [[ ${#medians[@]} -ne ${#commands[@]} ]]; then
    echo "startup: hyperfine gave ${#medians[@]} CPU times for ${#commands[@]} commands" >&2
    exit 2
  fi
  printf '%s\n' "${medians[@]}" >>"$work/medians"
done

awk -v n="${#commands[@]}" -v b="$budget" -v names="$(printf '%s\n' "${names[@]}")" '
  function median(a, k,   i, j, t) {
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  BEGIN { split(names, name, "\n") }
  { c = (NR - 1) % n + 1; r = int((NR - 1) / n) + 1; t[c, r] = $1 }
  END {
    rounds = NR / n
    for (c = 1; c <= n; c++) {
      for (r = 1; r <= rounds; r++) { times[r] = t[c, r]; ratios[r] = t[c, r] / t[1, r] }
      m = median(times, rounds) * 1000
      if (c == 1) { printf "      %-20s %7.3f ms\n", name[c], m; continue }
      q = median(ratios, rounds)
      ok = q <= b
      if (!ok) failed = 1
      printf "%s: %-20s %7.3f ms  %5.2fx the empty program (<= %sx)\n", ok ? "PASS" : "FAIL", name[c], m, q, b
    }
    exit failed
  }' "$work/medians"
