#!/usr/bin/env bash
# Runs the members check of check_engine_layers.sh on this fixture tree and
# passes only when the check fails, naming exactly the file layer's write of
# the record layer's part and nothing else (the comment naming it and the
# record layer's own file pass).
#   expect_upward_write_found.sh <check_engine_layers.sh>
set -uo pipefail
fixture=$(cd "$(dirname "$0")" && pwd)
out=$(bash "$1" members "$fixture" file store record table)
rc=$?
echo "$out"
expected="src/engine/file/upward_write.cpp:9: names the record part of the handle: record lies above file"
if (( rc != 1 )); then
  echo "FAILED: the check exited with $rc, not 1"
  exit 1
fi
if [[ $(grep 'names the' <<< "$out") != "$expected" ]]; then
  echo "FAILED: expected exactly: $expected"
  exit 1
fi
echo "the members check fails on the upward write, as it must"
