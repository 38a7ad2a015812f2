#!/usr/bin/env bash
# Checks that the stored format's numbers stand only in
# src/engine/stored_format.h, and each of them there once:
# 1. Its distinctive numbers are written nowhere else: the header's size and
#    its reserved last byte, the sizes of the column and attribute blocks, of
#    the large-object file's header and slot page, the linked-table block's
#    field offsets, the most references a text node counts. Comments may name
#    them; code names the constants.
# 2. No constant of the libraries that may name the header (engine, formula,
#    query, designer) holds a number of the header again under a name of its
#    own kind: same value, and a name that begins and ends with the same word
#    (kRecordCacheSize for RecordBufferSize, MaxResultColumns for MaxColumns).
# 3. No list of numbers there repeats a table of the header (the stored width
#    of each type, written out again).
#
#   check_stored_format.sh <source dir>
#
# Prints every offending line and exits with 1 when there is one.
set -euo pipefail

source_dir=$1
format=src/engine/stored_format.h
cd "$source_dir"
failed=0

# ---- 1. distinctive numbers written outside the header ----------------------
distinct='65584|65583|2816|2056|16388|17408|1800|1928|776|32765'
report=$(grep -rnE "\\b($distinct)\\b" src --include='*.h' --include='*.cpp' |
         grep -v "^$format:" |
         awk -v numbers="$distinct" '{ line = $0; sub(/^[^:]*:[^:]*:/, "", line); sub(/\/\/.*/, "", line);
                    if (line ~ "(^|[^0-9])(" numbers ")([^0-9]|$)") print }' || true)
if [[ -n $report ]]; then
  echo "$report"
  echo "A number of the stored format is written outside $format: name its constant."
  failed=1
fi

# ---- 2. a number of the header defined again under a name of its kind -------
users=(src/engine src/formula src/query src/designer)
definition='constexpr[^=(]*\b[A-Za-z_][A-Za-z_0-9]* *= *-?(0x[0-9A-Fa-f]+|[0-9]+) *;'
header_constants=$(grep -hE "^inline $definition" "$format" |
                   sed -E 's/.*\b([A-Za-z_][A-Za-z_0-9]*) *= *(-?[0-9xA-Fa-f]+) *;.*/\1 \2/')
other_constants=$(grep -rnE "$definition" "${users[@]}" --include='*.h' --include='*.cpp' |
                  grep -v "^$format:" |
                  sed -E 's/^([^:]*:[0-9]+):.*\b([A-Za-z_][A-Za-z_0-9]*) *= *(-?[0-9xA-Fa-f]+) *;.*/\1 \2 \3/' || true)
report=$(awk '
  # The first and the last word of a name, without a leading k and a plural s.
  function first(name) { sub(/^k/, "", name); match(name, /^[A-Z][a-z0-9]*/); return substr(name, RSTART, RLENGTH) }
  function last(name,   s) { match(name, /[A-Z][a-z0-9]*$/); s = substr(name, RSTART); sub(/s$/, "", s); return s }
  FNR == NR { value[$1] = $2; next }
  { for (f in value)
      if (value[f] == $3 && first(f) == first($2) && last(f) == last($2))
        print $1 ": " $2 " = " $3 " is " f " again" }' \
  <(echo "$header_constants") <(echo "$other_constants") || true)
if [[ -n $report ]]; then
  echo "$report"
  echo "A number of the stored format is defined again outside $format: name its constant."
  failed=1
fi

# ---- 3. a table of the header written out again -----------------------------
# Each table's numbers from its first that is not 0, ten of them: long enough
# to be no chance.
tables=$(sed 's|//.*||' "$format" |
         awk '/^inline constexpr std::array<.*= *\{/ { inside = 1; body = ""; sub(/.*= *\{/, "") }
              inside { body = body $0 }
              inside && /\};/ { sub(/\}.*/, "", body); gsub(/[ \t]/, "", body); sub(/^(0,)+/, "", body);
                                n = split(body, part, ","); if (n >= 10) { s = part[1];
                                for (i = 2; i <= 10; ++i) s = s "," part[i]; print s } inside = 0 }')
report=""
while IFS= read -r sequence; do
  [[ -z $sequence ]] && continue
  while IFS= read -r file; do
    flat=$(sed 's|//.*||' "$file" | tr -d ' \t\n')
    if [[ $flat == *"$sequence"* ]]; then report+="$file: the numbers $sequence of a table of $format"$'\n'; fi
  done < <(grep -rlE '[0-9], *[0-9]' "${users[@]}" --include='*.h' --include='*.cpp' | grep -v "^$format$")
done <<< "$tables"
if [[ -n $report ]]; then
  printf '%s' "$report"
  echo "A table of the stored format is written again outside $format: read the header's."
  failed=1
fi

if [[ $failed != 0 ]]; then exit 1; fi
echo "stored format: its numbers stand only in $format, each once"
