#!/usr/bin/env bash
# scripts/suite-counts against saved logs of each suite, coloured as under CI.
set -uo pipefail
cd "$(dirname "$0")"
counts=../../scripts/suite-counts
failures=0
# expected: passed_failed, or - when the log has no summary
while read -r kind log expected; do
  got=$("$counts" "$kind" "fixtures/$log")
  got=${got:--}
  if [[ $got != "${expected/_/ }" ]]; then
    echo "FAIL: $kind $log: got '$got', expected '${expected/_/ }'"
    failures=$((failures + 1))
  fi
done <<'CASES'
ctest ctest.log 119_1
vitest vitest-ci.log 3_2
node-tap node-tap.log 38_3
ctest no-summary.log -
vitest no-summary.log -
node-tap no-summary.log -
CASES
((failures == 0)) && echo "suite-counts: all cases pass"
((failures == 0))
