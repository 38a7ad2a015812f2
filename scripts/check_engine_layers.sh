#!/usr/bin/env bash
# Checks that every arrow between the layer folders of a library points
# down: the storage engine's (file, store, record, table) and the query
# engine's stages (parsing, planning, execution, statements). The folders
# are given lowest first; the files at the top of the library's folder (the
# engine's handle, error table and stored format, the calls passed across
# layers or stages) belong to every layer and may name any folder.
# LAYER_LIBRARY names the library under src/ (engine when unset).
#
#   check_engine_layers.sh includes <source dir> <layer>...
#     No file of a folder includes a header of a higher folder.
#   check_engine_layers.sh calls <source dir> <engine library> <layer>...
#     No object file of a folder refers to a function or variable that only
#     a higher folder defines (what an include seen through database.h could
#     still let through). Inline functions are not looked at: the include
#     check covers their headers.
#   check_engine_layers.sh members <source dir> <layer>...
#     No file of a folder names a higher folder's part of the handle. Each
#     folder owns one part of `Database`, the member named after the folder
#     (db.file, db.store, db.record, db.table); a read or write of a higher
#     part from a lower folder (`db.record.recordCachePos = 0` in file/) is
#     what the include and call checks cannot see, since the handle's header
#     belongs to every layer. Comments and string literals are not looked at.
#
# Prints every offending include or call and exits with 1 when there is one.
set -euo pipefail

mode=$1
source_dir=$2
shift 2
library_name=${LAYER_LIBRARY:-engine}
library_dir="$source_dir/src/$library_name"

top_calls() {
  if [[ $library_name == query ]]; then echo "query/stage_calls.h"; else echo "engine/layer_calls.h"; fi
}

rank_of() {
  local i=0
  for layer in "${layers[@]}"; do
    if [[ $layer == "$1" ]]; then
      echo "$i"
      return
    fi
    i=$((i + 1))
  done
  echo -1
}

case "$mode" in
  includes)
    layers=("$@")
    found=0
    for layer in "${layers[@]}"; do
      own=$(rank_of "$layer")
      for file in "$library_dir/$layer"/*.h "$library_dir/$layer"/*.cpp; do
        [[ -e $file ]] || continue
        while IFS=: read -r line target; do
          folder=${target%/*}
          [[ $folder == "$target" ]] && continue  # a header at the top
          named=$(rank_of "$folder")
          if (( named < 0 )); then
            echo "${file#"$source_dir"/}:$line: includes $library_name/$target: not a layer folder"
            found=1
          elif (( named > own )); then
            echo "${file#"$source_dir"/}:$line: includes $library_name/$target: $folder lies above $layer"
            found=1
          fi
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"'"$library_name"'/' "$file" |
                 sed -E 's/^([0-9]+):.*"'"$library_name"'\/([^"]*)".*/\1:\2/')
      done
    done
    if (( found )); then
      echo "An include names a higher layer: move the function to the layer where it belongs,"
      echo "or pass the call in from the top ($(top_calls))."
      exit 1
    fi
    echo "$library_name includes: every arrow between folders points down (${layers[*]})"
    ;;
  calls)
    library=$1
    shift
    layers=("$@")
    objects=$(mktemp)
    trap 'rm -f "$objects"' EXIT
    for layer in "${layers[@]}"; do
      rank=$(rank_of "$layer")
      for file in "$library_dir/$layer"/*.cpp "$library_dir/$layer"/*.c; do
        [[ -e $file ]] && echo "${file##*/}.o $rank $layer" >> "$objects"
      done
    done
    # POSIX form, one symbol a line: "lib.a[member.o]: symbol TYPE ...".
    report=$("${NM:-nm}" -A -P "$library" | awk -v OFS=' ' '
      NR == FNR { rank[$1] = $2; folder[$1] = $3; next }
      {
        member = $1
        sub(/^.*\[/, "", member)
        sub(/\]:$/, "", member)
        symbol = $2
        type = $3
        if (type == "U") {
          uses[member, symbol] = 1
        } else if (type ~ /^[A-TX-Z]$/ && type != "W" && type != "V") {
          definer[symbol] = member
        }
      }
      END {
        for (key in uses) {
          split(key, part, SUBSEP)
          user = part[1]
          symbol = part[2]
          if (!(symbol in definer) || !(user in rank)) continue
          owner = definer[symbol]
          if (!(owner in rank)) continue
          if (rank[owner] > rank[user])
            print folder[user] "/" user ": calls " symbol " of " folder[owner] "/" owner
        }
      }' "$objects" -)
    if [[ -n $report ]]; then
      if command -v c++filt > /dev/null; then report=$(c++filt <<< "$report"); fi
      sort <<< "$report"
      echo "A call goes up between layer folders: move the function to the layer where it belongs,"
      echo "or pass the call in from the top ($(top_calls))."
      exit 1
    fi
    echo "$library_name calls: every call between folders goes down (${layers[*]})"
    ;;
  members)
    layers=("$@")
    found=0
    for layer in "${layers[@]}"; do
      own=$(rank_of "$layer")
      higher=()
      for other in "${layers[@]}"; do
        (( $(rank_of "$other") > own )) && higher+=("$other")
      done
      (( ${#higher[@]} )) || continue
      parts=$(IFS='|'; echo "${higher[*]}")
      for file in "$library_dir/$layer"/*.h "$library_dir/$layer"/*.cpp; do
        [[ -e $file ]] || continue
        # Blank out comments, string and character literals (keeping the
        # lines), then look for ".part" or "->part" followed by a member
        # access or taken whole (a reference to the part, a copy of it). A
        # name after an index or a call (`rs.columns[i].table`) is a member
        # of an element, not of the handle.
        while IFS=: read -r line part; do
          echo "${file#"$source_dir"/}:$line: names the $part part of the handle: $part lies above $layer"
          found=1
        done < <(PARTS=$parts perl -0777 -ne '
                   s{//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|'"'"'(?:\\.|[^'"'"'\\\n])*'"'"'}{
                     my $t = $&; $t =~ s/[^\n]//g; $t }gse;
                   my $n = 0;
                   for (split /\n/, $_, -1) {
                     $n++;
                     while (/(?<![\]\)])(?:\.|->)\s*($ENV{PARTS})\b\s*(?=[.;,)&=]|->|$)/g) { print "$n:$1\n" }
                   }' "$file")
      done
    done
    if (( found )); then
      echo "A folder names a higher layer's part of the handle: keep the member in the part of"
      echo "the folder whose code needs it, or let the higher layer keep a stamp of the lower"
      echo "one (as the record buffer keeps a FileStamp of the file layer)."
      exit 1
    fi
    echo "engine members: no folder names a higher folder's part of the handle (${layers[*]})"
    ;;
  *)
    echo "usage: $0 includes <source dir> <layer>... | calls <source dir> <library> <layer>..." >&2
    echo "       $0 members <source dir> <layer>..." >&2
    exit 2
    ;;
esac
