#!/usr/bin/env bash
# Start-up time of the tool against an empty C++ program built with the same
# flags, measured side by side in one hyperfine run: the median of each
# command and its ratio to the empty program's median.
#
# Budget: every command below takes at most 2.5 times the empty program
# (STARTUP_BUDGET overrides the factor). Exits 1 when one misses it.
#
#   bench/startup.sh [BUILD_DIR]    (default build/default, built already)
#   STARTUP_RUNS=N                  runs per command; 300
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
budget=${STARTUP_BUDGET:-2.5}
runs=${STARTUP_RUNS:-300}
tool=$build/src/tovrik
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
hyperfine -N --style basic --warmup 20 --runs "$runs" --export-json "$work/times.json" \
  "${commands[@]}" >"$work/hyperfine.out" 2>&1 || { cat "$work/hyperfine.out" >&2; exit 2; }

mapfile -t medians < <(grep -o '"median": *[0-9.e+-]*' "$work/times.json" | sed 's/.*: *//')
if [[ ${#medians[@]} -ne ${#commands[@]} ]]; then
  echo "startup: hyperfine gave ${#medians[@]} medians for ${#commands[@]} commands" >&2
  exit 2
fi

failures=0
for i in "${!names[@]}"; do
  line=$(awk -v m="${medians[$i]}" -v floor="${medians[0]}" -v b="$budget" -v name="${names[$i]}" '
    BEGIN {
      ratio = m / floor
      if (name == "empty program") { printf "      %-20s %7.3f ms\n", name, m * 1000; exit 0 }
      printf "%s: %-20s %7.3f ms  %5.2fx the empty program (<= %sx)\n",
             ratio <= b ? "PASS" : "FAIL", name, m * 1000, ratio, b
    }')
  echo "$line"
  [[ "$line" != FAIL* ]] || failures=$((failures + 1))
done
[[ $failures -eq 0 ]]
