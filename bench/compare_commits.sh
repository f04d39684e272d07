#!/usr/bin/env bash
# Before and after a change: the benchmarks of an earlier commit against
# today's, each from its own build, run alternately.
#
#   bench/compare_commits.sh <earlier commit> '<benchmark filter>' [rounds]
#
# e.g.  bench/compare_commits.sh d0cc071 'BM_UndoPointFirst/busy:0' 5
#
# The earlier commit's files are unpacked (git archive) into a folder of
# their own, <folder>/<commit>/src, and built into <folder>/<commit>/build
# (the compiler cache serves what both trees share); today's benchmarks are
# this checkout's, built into $BUILD_DIR (default build). Then the two
# lumivex_bench programs run the filter in turn, round after round, the
# order swapped every round (earlier, today; today, earlier; ...), so that a
# machine growing busier or quieter meets both alike. At the end, for every
# benchmark both ran: the median real time of each and today's over the
# earlier one (below 1: faster today), the same for each counter ending in
# "_ms", and the load average before and after.
#
# Environment:
#   COMPARE_DIR   where earlier commits are built (default /tmp/lumivex-compare)
#   BUILD_DIR     today's build folder (default build)
#   BUILD_JOBS    compile jobs (default 6)
#   BENCH_ARGS    more arguments for both programs (e.g. --benchmark_min_time=2s)
#   SKIP_BUILD=1  run what is built, build nothing
# The JSON of every run stays in <folder>/<commit>/runs/.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
earlier="$(git rev-parse --short=12 "$1^{commit}")"
filter="$2"
rounds="${3:-3}"
case "$rounds" in '' | *[!0-9]*) echo "rounds must be a number" >&2; exit 2 ;; esac

compare_dir="${COMPARE_DIR:-/tmp/lumivex-compare}"
today_build="$PWD/${BUILD_DIR:-build}"
jobs="${BUILD_JOBS:-6}"
root="$compare_dir/$earlier"
src="$root/src"
build="$root/build"
runs="$root/runs/$(date -u +%Y%m%dT%H%M%S)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_NOHASHDIR=1

build_bench() { # <source folder> <build folder>
  if [ ! -f "$2/build.ninja" ]; then
    CCACHE_BASEDIR="$1" cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  CCACHE_BASEDIR="$1" cmake --build "$2" --parallel "$jobs" --target lumivex_bench
}

if [ "${SKIP_BUILD:-0}" != 1 ]; then
  if [ ! -d "$src" ]; then
    mkdir -p "$src.partial"
    git archive --format=tar "$earlier" | tar -x -C "$src.partial"
    mv "$src.partial" "$src"
  fi
  echo "== building $earlier in $build"
  build_bench "$src" "$build"
  echo "== building today's in $today_build"
  build_bench "$PWD" "$today_build"
fi

bench_earlier="$build/bench/lumivex_bench"
bench_today="$today_build/bench/lumivex_bench"
for b in "$bench_earlier" "$bench_today"; do
  [ -x "$b" ] || { echo "missing $b" >&2; exit 1; }
done

mkdir -p "$runs"
read -r load_before _ < /proc/loadavg
run() { # <earlier|today> <round>
  local program="$bench_earlier"
  [ "$1" = today ] && program="$bench_today"
  echo "== round $2: $1"
  # shellcheck disable=SC2086
  "$program" --benchmark_filter="$filter" --benchmark_out="$runs/$1-$2.json" --benchmark_out_format=json \
    ${BENCH_ARGS:-} >/dev/null
}
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then run earlier "$r"; run today "$r"; else run today "$r"; run earlier "$r"; fi
done
read -r load_after _ < /proc/loadavg

python3 - "$runs" "$earlier" "$load_before" "$load_after" <<'EOF'
import glob, json, os, statistics, sys

runs, earlier, before, after = sys.argv[1:5]

def figures(side):
    out = {}
    for path in sorted(glob.glob(os.path.join(runs, side + "-*.json"))):
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" or b.get("error_occurred"):
                continue
            row = out.setdefault(b["name"], {})
            row.setdefault("real_time [" + b.get("time_unit", "ns") + "]", []).append(b["real_time"])
            for key, value in b.items():
                if key.endswith("_ms") and isinstance(value, (int, float)):
                    row.setdefault(key, []).append(value)
    return out

a, b = figures("earlier"), figures("today")
print(f"\nearlier {earlier} against today's; medians of every round; load average {before} before, {after} after")
print(f"{'benchmark':<52} {'figure':<24} {'earlier':>12} {'today':>12} {'today/earlier':>14}")
for name in sorted(set(a) & set(b)):
    for key in a[name]:
        if key not in b[name]:
            continue
        x, y = statistics.median(a[name][key]), statistics.median(b[name][key])
        ratio = f"{y / x:.3f}" if x else "-"
        print(f"{name:<52} {key:<24} {x:>12.3f} {y:>12.3f} {ratio:>14}")
for name in sorted(set(a) ^ set(b)):
    print(f"{name:<52} only {'earlier' if name in a else 'today'}")
print(f"\nthe runs: {runs}")
EOF
