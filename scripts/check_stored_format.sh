#!/usr/bin/env bash
# Checks that the stored format's distinctive numbers stand only in
# src/engine/stored_format.h: the header's size and its reserved last byte,
# the sizes of the column and attribute blocks, of the large-object file's
# header and slot page. Comments may name them; code names the constants.
#
#   check_stored_format.sh <source dir>
#
# Prints every offending line and exits with 1 when there is one.
set -euo pipefail

source_dir=$1
format=src/engine/stored_format.h
cd "$source_dir"
report=$(grep -rnE '\b(65584|65583|2816|2056|16388|17408)\b' src --include='*.h' --include='*.cpp' |
         grep -v "^$format:" |
         awk -F: '{ line = $0; sub(/^[^:]*:[^:]*:/, "", line); sub(/\/\/.*/, "", line);
                    if (line ~ /(^|[^0-9])(65584|65583|2816|2056|16388|17408)([^0-9]|$)/) print }' || true)
if [[ -n $report ]]; then
  echo "$report"
  echo "A number of the stored format is written outside $format: name its constant."
  exit 1
fi
echo "stored format: its numbers stand only in $format"
