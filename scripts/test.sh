#!/usr/bin/env bash
# Builds Varnio with AddressSanitizer and UBSan and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

BUILD=build/test
JOBS=$(nproc)
cmake -S . -B "$BUILD" -DVARNIO_SANITIZE=ON -DVARNIO_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$JOBS"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="print_suppressions=0:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
cd "$BUILD"
ctest --output-on-failure -j"$JOBS" --timeout 600
