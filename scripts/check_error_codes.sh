#!/usr/bin/env bash
# Checks that every error code is named in the one table
# (src/engine/engine_errors.h) and nowhere written as a number: no other
# file defines an Err... constant, and no code sets or compares `lastError`
# with a number other than 0 (none).
#
#   check_error_codes.sh <source dir>
#
# Prints every offending line and exits with 1 when there is one.
set -euo pipefail

source_dir=$1
table=src/engine/engine_errors.h
cd "$source_dir"
found=0
if grep -rnE '(constexpr|#define)[^=]*\bErr[A-Z][A-Za-z]*\b *=?' src --include='*.h' --include='*.cpp' |
   grep -v "^$table:"; then
  echo "An error code is defined outside $table: name it there, once."
  found=1
fi
if grep -rnE 'lastError *(=|==|!=) *-?[1-9][0-9]*\b|SetError\([^,]*, *-?[1-9][0-9]*\b' src \
     --include='*.h' --include='*.cpp'; then
  echo "An error code is written as a number: use its name from $table."
  found=1
fi
(( found )) && exit 1
echo "error codes: each named once, in $table"
