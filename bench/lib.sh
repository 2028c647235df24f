# shellcheck shell=bash
# Shared by the whole-program benchmarks; sourced, not run.
#   VELNA_BUILD  build folder holding velna and the bench helpers (build-release)

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELNA_BUILD:-$repo/build-release}
[[ $build == /* ]] || build=$repo/$build
velna=$build/velna
probe=$build/bench/bench_first_paint_probe
reference=$build/bench/bench_reference_window
spawn_time=$build/bench/bench_spawn_time

# Re-runs the calling script inside its own private session (display, bus,
# keyring) unless it already is in one. The session's daemons write to their
# standard output, so the session gets stderr as its stdout and the script's
# results travel on fd 3 back to the real stdout.
bench_in_session() {
  if [[ -z ${VELNA_BENCH_SESSION:-} ]]; then
    exec 3>&1
    exec "$repo/scripts/with-session" env VELNA_BENCH_SESSION=1 VELNA_BENCH_RESULTS_FD=3 "$0" "$@" >&2
  fi
  if [[ -n ${VELNA_BENCH_RESULTS_FD:-} ]]; then
    exec 1>&"$VELNA_BENCH_RESULTS_FD" {VELNA_BENCH_RESULTS_FD}>&-
    unset VELNA_BENCH_RESULTS_FD
  fi
}

bench_require_build() {
  local file
  for file in "$velna" "$probe" "$reference" "$spawn_time"; do
    if [[ ! -x $file ]]; then
      echo "$(basename "$0"): $file is missing; run 'scripts/build release' first" >&2
      exit 2
    fi
  done
}

# A new, empty profile: its own home and XDG folders. Prints its folder.
bench_new_profile() {
  local dir
  dir=$(mktemp -d "$bench_tmp/profile.XXXXXX")
  mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache"
  echo "$dir"
}

# Runs a command with the given profile in its environment.
bench_with_profile() {
  local dir=$1
  shift
  HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data XDG_CACHE_HOME=$dir/cache "$@"
}

# Starts a command with the given profile in the background; sets
# bench_pid to the command's own process id (a function run with "&" would
# leave a subshell in between).
bench_spawn_profile() {
  local dir=$1
  shift
  env HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" "$@" &
  # shellcheck disable=SC2034 # read by the caller
  bench_pid=$!
}

# Reads numbers, one a line; prints "median min max n".
bench_stats() {
  sort -g | awk '{ v[NR] = $1 }
    END {
      if (NR == 0) { print "nan nan nan 0"; exit }
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.1f %.1f %.1f %d\n", m, v[1], v[NR], NR
    }'
}

# a / b to two places, or "n/a".
bench_ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 > 0 && a + 0 > 0) printf "%.2f\n", a / b; else print "n/a" }'
}

# Takes one key's value out of a "key=value key=value" line.
bench_field() {
  tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p" | head -n1
}

# Scratch folder for profiles, removed on exit. Called once the script runs
# in its session (bench_in_session replaces the process).
bench_begin() {
  bench_tmp=$(mktemp -d "${TMPDIR:-/tmp}/velna-bench.XXXXXX")
  trap 'rm -rf "$bench_tmp"' EXIT
}
