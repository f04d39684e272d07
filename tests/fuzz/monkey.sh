#!/usr/bin/env bash
# Runs the monkey harness for a range of seeds and lists every seed that did
# not end cleanly with its last step (the run's output is kept beside it).
#
#   tests/fuzz/monkey.sh <monkey binary> <first seed> <last seed> [steps] [seconds per step]
#
# For a sanitizer build: build-asan/tests/monkey (cmake --build build-asan --target monkey).
set -uo pipefail
binary="$1"; first="$2"; last="$3"; steps="${4:-200}"; limit="${5:-120}"
out="${MONKEY_OUT:-monkey-runs}"
mkdir -p "$out"
export ASAN_OPTIONS="allocator_may_return_null=1 detect_leaks=0 handle_abort=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
failed=0
for seed in $(seq "$first" "$last"); do
  # A whole run gets a generous ceiling beside the harness's own per-step limit.
  timeout -s KILL $((steps * limit)) "$binary" "$seed" "$steps" "$limit" > /dev/null 2> "$out/$seed.log"
  rc=$?
  if [ "$rc" -eq 0 ]; then
    rm -f "$out/$seed.log"
  else
    failed=$((failed + 1))
    echo "seed $seed: exit $rc, $(grep -E '^(STATE|HANG)' "$out/$seed.log" | head -1 || true) last $(grep -E '^STEP' "$out/$seed.log" | tail -1)"
  fi
done
echo "$((last - first + 1 - failed)) passed, $failed failed"
