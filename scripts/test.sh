#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless, twice:
#   build/       the program as shipped (scripts/build.sh);
#   build-asan/  a checked build with clang, AddressSanitizer and
#                UndefinedBehaviorSanitizer, where the fuzz targets run too.
# Any sanitizer report, fuzz finding or failed test fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --test
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

"$root/scripts/build.sh"
(cd "$root/build" && ctest --output-on-failure -j"$jobs")

# The checked build leaves the benchmarks out: they measure, they test nothing.
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug \
  -DQUENLOW_SANITIZE=ON -DQUENLOW_FUZZ=ON -DQUENLOW_BENCH=OFF >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd "$root/build-asan" && ctest --output-on-failure -j"$jobs")
