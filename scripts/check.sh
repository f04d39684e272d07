#!/usr/bin/env bash
# Checks the code with the sanitizers and a second compiler (not part of CI,
# which stays fast).
#
#   bash scripts/check.sh         AddressSanitizer + UndefinedBehaviorSanitizer
#                                 build into build-asan/ and every test run
#                                 there, then a Clang 14 build of every target
#                                 (benchmarks included) into build-clang/ and
#                                 every test run there (the kernels give the
#                                 same bits under both compilers); clang-14 is
#                                 installed when missing
#   bash scripts/check.sh --tsan  ThreadSanitizer build into build-tsan/ (with
#                                 the function clones off) and every test run
#
# BUILD_JOBS limits the parallel compile and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=asan
case "${1:-}" in
  "") ;;
  --tsan) mode=tsan ;;
  *) echo "usage: $0 [--tsan]" >&2; exit 2 ;;
esac

jobs="${BUILD_JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

# configure_and_build <folder> <sanitizer flags> [cmake arguments...]
configure_and_build() {
  local dir="$1" flags="$2"
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVEX_BUILD_BENCH=OFF \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" "-DCMAKE_MODULE_LINKER_FLAGS=$flags" \
    "$@"
  cmake --build "$dir" --parallel "$jobs"
}

run_tests() {
  (cd "$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$jobs" --timeout 1800)
}

if [ "$mode" = tsan ]; then
  # Qt is not instrumented: what its libraries do among themselves is not
  # reported (the build runs instrumented generators too), and what it does
  # not show of its own synchronisation is suppressed in tsan.supp. Tests
  # that load in a forked child start threads there.
  export TSAN_OPTIONS="ignore_noninstrumented_modules=1 halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 \
suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
  # ThreadSanitizer cannot load ifunc resolvers: the clones are plain functions.
  configure_and_build build-tsan "-fsanitize=thread -fno-omit-frame-pointer" -DLUMIVEX_FUNCTION_CLONES=OFF
  run_tests build-tsan
  echo "check.sh --tsan: clean"
  exit 0
fi

# GCC leaves float-cast-overflow out of -fsanitize=undefined. Tests that ask for
# impossible sizes need the allocator to return null instead of aborting.
# FreeImage frees its metadata tables, which it allocates with new, with free()
# (inside the library, on every bitmap with metadata): not reported.
# (GCC's uninitialised-use warnings misfire on the instrumented std::regex.)
export ASAN_OPTIONS="alloc_dealloc_mismatch=0 allocator_may_return_null=1 detect_leaks=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
configure_and_build build-asan "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined \
-fno-omit-frame-pointer -Wno-maybe-uninitialized"
run_tests build-asan

if ! command -v clang++-14 > /dev/null; then
  echo "check.sh: installing clang-14"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang-14
fi
CC=clang-14 CXX=clang++-14 configure_and_build build-clang "" -DLUMIVEX_BUILD_BENCH=ON
run_tests build-clang
echo "check.sh: clean"
