#!/usr/bin/env bash
# Runs check_query_row_bytes.sh on a tree of the real engine headers and
# this fixture's query folder, and passes only when the check fails naming
# exactly the include of the byte helpers, the byte read, the bitmap test
# and the stored-format constant (the comments, the two names the query
# engine may use and the record layer's call pass).
#   expect_byte_reads_found.sh <check_query_row_bytes.sh> <source dir>
set -uo pipefail
fixture=$(cd "$(dirname "$0")" && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src"
ln -s "$2/src/engine" "$tree/src/engine"
cp -r "$fixture/query" "$tree/src/query"
out=$(bash "$1" "$tree")
rc=$?
echo "$out"
if (( rc != 1 )); then
  echo "FAILED: the check exited with $rc, not 1"
  exit 1
fi
file=src/query/execution/reads_bytes.cpp
expected="$file:4:#include \"engine/le_bytes.h\"
$file:7:std::int32_t CursorOf(std::span<const std::uint8_t> row) { return ReadI32(row.data() + 4); }
$file:8:bool Present(std::span<const std::uint8_t> record) { return RecordHasValue(record, 4, 1); }
$file:9:int HeaderBytes() { return TableHeaderSize; }"
if [[ $(grep "^$file:" <<< "$out") != "$expected" ]]; then
  echo "FAILED: expected exactly:"
  echo "$expected"
  exit 1
fi
echo "the row bytes check fails on a query file that reads record bytes, as it must"
