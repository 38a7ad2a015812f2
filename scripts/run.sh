#!/usr/bin/env bash
# Builds Varnio and starts the designer: ./scripts/run.sh [database.dbs [form]]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

BUILD=build/release
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVARNIO_TESTS=OFF -DVARNIO_GUI=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

# Without a database the designer starts on a sample made once by the tool:
# three tables with rows, saved queries and two forms, offered in the chooser.
if [ "$#" -eq 0 ]; then
  SAMPLE="$BUILD/sample/Beispiel.dbs"
  if [ ! -f "$SAMPLE" ]; then
    mkdir -p "$BUILD/sample"
    "$BUILD/tools/make_sample_database" "$SAMPLE" >/dev/null
  fi
  set -- "$SAMPLE"
fi
exec "$BUILD/src/designer/varnio" "$@"
