#!/usr/bin/env bash
# Measures how much of the line a download uses: one 1 MiB file from
# rxlink-sim paced at 115200 baud (11520 bytes/s of payload), with 8 K and
# with 1 K blocks, timed from the block request to the end of the transfer
# (start-up, every ACK and the final drain included). Prints one line per
# block size:
#   transfer_efficiency block=<bytes> bytes=<n> seconds=<s> bytes_per_s=<r> line=11520 efficiency=<p>%
# Targets: 8 K blocks at least 99 %, 1 K blocks at least 98.5 %. Each run
# lasts about 90 s.
# Usage: bench/transfer_efficiency.sh [build-dir] [block codes, default "8 1"]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
BLOCKS=${2:-"8 1"}
if [ ! -x "$BUILD/tests/test_transfer" ] || [ ! -x "$BUILD/rxlink-sim" ]; then
  [ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja >/dev/null
  cmake --build "$BUILD" --target test_transfer rxlink-sim >/dev/null
fi
RXLINK_BENCH_BLOCKS="$BLOCKS" "$BUILD/tests/test_transfer" --gtest_also_run_disabled_tests \
  --gtest_filter='TransferBenchmark.*' 2>/dev/null | grep -E '^transfer_efficiency|FAILED|Failure' || true
