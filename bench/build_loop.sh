#!/usr/bin/env bash
# The edit-build-test loop, measured against a baseline tree side by side in
# one run. Both trees are fresh copies under build/ (removed afterwards),
# built with the default preset and the same number of jobs; the steps
# alternate between the trees so that load from other work falls on both.
#
#   clean       a clean build of everything                       CPU (user+sys)
#   error.h     touch src/util/error.h, rebuild the tool and tests  CPU, median of 3
#   config.h    touch src/config/configuration.h, the same          CPU, median of 3
#   leaf        touch src/commands/clean_command.cpp, the same      CPU, median of 3
#   demo        scripts/demo on a fresh copy                        wall
#
# The rebuilds take turns, one tree then the other, round by round: the CPU
# time of one build moves by a tenth or more with the load of the machine.
# Each ratio is this tree's figure over the baseline's. Budgets: clean 0.5,
# error.h 0.4, config.h 0.5, leaf 1.0, demo 0.3 (BUILD_LOOP_BUDGETS="c e h l d"
# overrides them). Exits 1 when a ratio is above its budget.
#
#   bench/build_loop.sh [BASE]     the baseline revision; 02be5bd
#   BUILD_LOOP_JOBS=N              jobs of every build; 3
#   BUILD_LOOP_REVISION=REV        the tree measured; the work tree as it is
set -euo pipefail
cd "$(dirname "$0")/.."

base_rev=${1:-02be5bd}
jobs=${BUILD_LOOP_JOBS:-3}
read -r -a budgets <<<"${BUILD_LOOP_BUDGETS:-0.5 0.4 0.5 1.0 0.3}"
# The work tree with its uncommitted changes, as a commit that no branch holds.
rev=${BUILD_LOOP_REVISION:-$(git stash create)}
rev=${rev:-HEAD}

mkdir -p build
scratch=$(mktemp -d "$PWD/build/build-loop-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs

# copy REV DIR: the files of REV in DIR, without its history.
copy() {
  mkdir -p "$2"
  git archive "$1" | tar -x -C "$2"
}

# cpu CMD...: runs CMD quietly and prints its CPU seconds, its children's
# included. A failing CMD stops the measurement.
cpu() {
  local out=$scratch/time.txt
  if ! /usr/bin/time -f '%U %S' -o "$out" "$@" >"$scratch/log.txt" 2>&1; then
    tail -n 30 "$scratch/log.txt" >&2
    echo "build_loop: failed: $*" >&2
    exit 2
  fi
  awk '{ printf "%.2f\n", $1 + $2 }' "$out"
}

# wall CMD...: the same, in seconds of wall time.
wall() {
  local start end
  start=$(date +%s.%N)
  if ! "$@" >"$scratch/log.txt" 2>&1; then
    tail -n 30 "$scratch/log.txt" >&2
    echo "build_loop: failed: $*" >&2
    exit 2
  fi
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", e - s }'
}

# The targets of one loop: the tool, its key module and every test binary.
loop_targets() {
  cmake --build "$1/build/default" --target help |
    awk -F: '/^[a-z0-9_]+_tests: / || /^make_shared_key_store: / { print $1 }' |
    tr '\n' ' '
  echo tovrik tovrik_tls
}

# rebuild TREE FILE: touches FILE in TREE and rebuilds the loop's targets.
rebuild() {
  touch "$1/$2"
  # shellcheck disable=SC2046
  cpu cmake --build "$1/build/default" --target $(loop_targets "$1")
}

median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

echo "build_loop: $base_rev against $(git rev-parse --short "$rev"), $jobs jobs" >&2
trees=(base new)
copy "$base_rev" "$scratch/base"
copy "$rev" "$scratch/new"
declare -A figure
for t in "${trees[@]}"; do
  (cd "$scratch/$t" && cmake --preset default >/dev/null)
done

for t in "${trees[@]}"; do
  echo "build_loop: clean build of $t" >&2
  figure[clean,$t]=$(cd "$scratch/$t" && cpu cmake --build --preset default)
done
declare -A runs
for step in error.h:src/util/error.h config.h:src/config/configuration.h \
  leaf:src/commands/clean_command.cpp; do
  name=${step%%:*}
  for round in 1 2 3; do
    for t in "${trees[@]}"; do
      echo "build_loop: $name in $t, round $round" >&2
      runs[$name,$t]+=" $(rebuild "$scratch/$t" "${step#*:}")"
    done
  done
  for t in "${trees[@]}"; do
    # shellcheck disable=SC2086
    figure[$name,$t]=$(median3 ${runs[$name,$t]})
    echo "build_loop: $name in $t:${runs[$name,$t]} s" >&2
  done
done
for t in "${trees[@]}"; do rm -rf "${scratch:?}/$t"; done

for t in "${trees[@]}"; do
  echo "build_loop: scripts/demo on a fresh copy of $t" >&2
  if [[ $t == base ]]; then copy "$base_rev" "$scratch/demo-$t"; else copy "$rev" "$scratch/demo-$t"; fi
  figure[demo,$t]=$(wall "$scratch/demo-$t/scripts/demo")
  rm -rf "${scratch:?}/demo-$t"
done

status=0
printf '%-9s %-9s %10s %10s %7s %7s\n' step measure baseline this ratio budget
i=0
for step in clean error.h config.h leaf demo; do
  measure="CPU s"
  [[ $step == demo ]] && measure="wall s"
  b=${figure[$step,base]} n=${figure[$step,new]} budget=${budgets[$i]}
  ratio=$(awk -v b="$b" -v n="$n" 'BEGIN { printf "%.2f", n / b }')
  verdict=""
  if awk -v r="$ratio" -v m="$budget" 'BEGIN { exit !(r > m) }'; then
    verdict="  over budget"
    status=1
  fi
  printf '%-9s %-9s %10s %10s %7s %7s%s\n' "$step" "$measure" "$b" "$n" "$ratio" "$budget" "$verdict"
  i=$((i + 1))
done
exit $status
