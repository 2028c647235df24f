# shellcheck shell=bash
# Shared by the messaging figures (bench/catch_up, bench/send_latency):
# a devserver with test hooks, velna-cli users and the seeding tool. Sourced.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cli=$build/velna-cli
seed=$build/velna-seed

messaging_require() {
  local file
  for file in "$cli" "$seed" "$@"; do
    if [[ ! -x $file ]]; then
      echo "$(basename "$0"): $file is missing; run 'scripts/build release' first" >&2
      exit 2
    fi
  done
}

# Scratch folder ($work) and the devserver, both gone on exit.
messaging_begin() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/velna-bench-messaging.XXXXXX")
  server_pid=
  trap 'server_stop; rm -rf "$work"' EXIT
}

# server_start DATA [PORT]: starts the devserver on PORT (a free one by
# default) and waits until it listens; sets $origin and $port.
server_start() {
  "$repo/scripts/devserver" --port "${2:-0}" --data "$1" --test-hooks >"$work/server.log" 2>&1 &
  server_pid=$!
  until origin=$(sed -n 's/^devserver listening on //p' "$work/server.log") && [[ -n $origin ]]; do
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
    sleep 0.1
  done
  port=${origin##*:}
}

server_stop() {
  [[ -n ${server_pid:-} ]] || return 0
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

# sign_in FOLDER EMAIL: a velna-cli user with its device registered.
sign_in() {
  "$cli" --data "$1" sign-in --server "$origin" --email "$2" --password velna-demo-pass >/dev/null 2>&1
}

# token_of FOLDER: the session token of a velna-cli folder.
token_of() { jq -r .token "$1/session.json"; }
