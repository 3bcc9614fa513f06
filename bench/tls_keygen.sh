#!/usr/bin/env bash
# Compares creating the TLS key store (`tovrik config --all` with an empty
# store) with `openssl genrsa 4096`, run alternately, and prints both medians
# and their ratio. Budget: the ratio of the medians is at most 1.1.
#
# Run by hand (not in CI):
#   bench/tls_keygen.sh [RUNS]          default 100 runs of each
# TOVRIK=path/to/tovrik uses a built tool; otherwise it is built in
# build/bench-release.
set -euo pipefail

runs="${1:-100}"
root="$(cd "$(dirname "$0")/.." && pwd)"

tovrik="${TOVRIK:-}"
if [[ -z "$tovrik" ]]; then
  build="$root/build/bench-release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTOVRIK_BUILD_TESTS=OFF -DTOVRIK_BUILD_BENCH=OFF >/dev/null
  ninja -C "$build" tovrik >/dev/null
  tovrik="$build/tovrik"
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
conf="$scratch/tovrik.conf"
store="$scratch/etc/tovrik/tls"
cat >"$conf" <<EOF
ipaddr: 10.1.1.5
netmask: 255.255.255.0
network: 10.1.1.0
tovrik:
  tls: true
paths:
  sysconfdir: $scratch/etc
EOF

now() { date +%s%N; }

median() {
  sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

: >"$scratch/tovrik.times"
: >"$scratch/openssl.times"
for ((i = 1; i <= runs; i++)); do
  rm -rf "$store"
  start=$(now)
  if ! "$tovrik" --tovrikconf "$conf" config --all >"$scratch/out" 2>&1; then
    cat "$scratch/out" >&2
    echo "tovrik config --all failed" >&2
    exit 1
  fi
  end=$(now)
  [[ -s "$store/tovrik.key" && -s "$store/tovrik.crt" ]] || {
    echo "no key store written" >&2
    exit 1
  }
  echo $((end - start)) >>"$scratch/tovrik.times"

  start=$(now)
  openssl genrsa 4096 >/dev/null 2>&1
  end=$(now)
  echo $((end - start)) >>"$scratch/openssl.times"
done

tovrik_median=$(median <"$scratch/tovrik.times")
openssl_median=$(median <"$scratch/openssl.times")
awk -v t="$tovrik_median" -v o="$openssl_median" -v n="$runs" 'BEGIN {
  printf "runs each:                 %d\n", n
  printf "tovrik config --all:       %.1f ms (median)\n", t / 1e6
  printf "openssl genrsa 4096:       %.1f ms (median)\n", o / 1e6
  printf "ratio:                     %.3f (budget 1.1)\n", t / o
  exit (t / o > 1.1)
}'
