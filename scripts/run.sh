#!/usr/bin/env bash
# Builds Varnio and starts the designer: ./scripts/run.sh [database.dbs [form]]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

BUILD=build/release
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVARNIO_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

if [ ! -x "$BUILD/src/designer/varnio" ]; then
  echo "The designer is not built yet: the engine libraries and the platform layer are ready."
  exit 0
fi
exec "$BUILD/src/designer/varnio" "$@"
