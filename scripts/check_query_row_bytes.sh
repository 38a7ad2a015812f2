#!/usr/bin/env bash
# Checks that the query engine sees values and row places, never the bytes
# of a record: every read or write of a row's bytes goes through the record
# layer's calls (engine/record/row_slots.h, slot_numbers.h, field_access.h).
# No file under src/query
# 1. includes the byte helpers (engine/le_bytes.h), the stored format
#    (engine/stored_format.h) or the record layouts
#    (engine/record/table_layout.h);
# 2. names a byte helper (ReadI32, WriteU64, ...: every function of
#    engine/le_bytes.h), a text reference's reader or writer, or a part of
#    the stored record's layout: its presence-bitmap calls, its head;
# 3. names a constant of engine/stored_format.h other than `StoredWidth`
#    and `MaxColumns`. Those two stay visible: the query engine lays out the
#    rows of its own results, slot after slot in each type's width, and
#    holds a result to the column limit of a table.
# Comments are not looked at.
#
#   check_query_row_bytes.sh <source dir>
#
# Prints every offending line and exits with 1 when there is one.
set -euo pipefail

source_dir=$1
cd "$source_dir"
failed=0

files=$(find src/query -name '*.h' -o -name '*.cpp' | sort)

# The code of each line, without its // comment.
code_lines() {
  # shellcheck disable=SC2086
  grep -nH '' $files | sed -E 's|//.*$||'
}

# ---- 1. includes ----------------------------------------------------------
report=$(code_lines | grep -E '#[[:space:]]*include[[:space:]]*"engine/(le_bytes|stored_format|record/table_layout)\.h"' || true)
if [[ -n $report ]]; then
  echo "$report"
  echo "A query file includes the record byte helpers or layouts: call the record layer (engine/record/row_slots.h)."
  failed=1
fi

# ---- 2. byte helpers and the record layout --------------------------------
helpers=$(grep -oE '^inline [a-z0-9_:]+ [A-Za-z0-9_]+\(' src/engine/le_bytes.h | sed -E 's/^inline [^ ]+ //; s/\($//' |
          sort -u | paste -sd'|')
layout='ReadTextRef|WriteTextRef|RecordBitmapAt|RecordHeadSize|RecordHasValue|SetRecordHasValue|RecordIsDeleted|RecordNextPosition|SetRecordNextPosition'
report=$(code_lines | grep -E "\\b($helpers|$layout)\\b" || true)
if [[ -n $report ]]; then
  echo "$report"
  echo "A query file reads or writes a record's bytes itself: call the record layer (engine/record/row_slots.h)."
  failed=1
fi

# ---- 3. names of the stored format ----------------------------------------
names=$(grep -oE '^(inline )?constexpr [^=(]*\b[A-Za-z_][A-Za-z_0-9]*( *=| *\()' src/engine/stored_format.h |
        sed -E 's/ *[=(]$//; s/.*[^A-Za-z_0-9]//' | grep -vxE 'StoredWidth|MaxColumns' | sort -u | paste -sd'|')
if [[ -n $names ]]; then
  report=$(code_lines | grep -E "\\b($names)\\b" || true)
  if [[ -n $report ]]; then
    echo "$report"
    echo "A query file names the stored format: only StoredWidth and MaxColumns are the query engine's to name."
    failed=1
  fi
fi

if (( failed )); then exit 1; fi
echo "query row bytes: the query engine reads and writes rows through the record layer's calls"
