#!/bin/bash
# The hostile-file table, measured again: every crafted file and every valid
# file hostile_files.cc writes, opened one process a file by each loader
# driver given (a program that loads the files named on its command line as
# the program does and prints "RESULT file OPENED|refused WxH bpp=.. hash=..").
#
#   bench/hostile_table.sh OUTDIR DRIVER...      (e.g. the before build's, then yours)
#
# The build's driver is build/bench/lumivex_loadcheck (bench/loadcheck.cc).
#
# Writes the files into OUTDIR/crafted and OUTDIR/valid once (the generator is
# built beside them), then prints one line a file and driver: verdict, CPU
# seconds (user + system), wall seconds, peak MiB, the picture's hash and the
# load average. Each run is held to LIMIT_S seconds (default 60) and an
# address space of LIMIT_GB (default 8): "killed" and "limit" mark runs that
# met them. The baseline row (a 64 x 64 PNG) gives the program's own peak.
# ONLY=GLOB keeps the rows whose file name matches it (e.g. ONLY='*.gif');
# the baseline row is always run.
set -u
out=${1:?usage: hostile_table.sh OUTDIR DRIVER...}
shift
[ $# -ge 1 ] || { echo "usage: hostile_table.sh OUTDIR DRIVER..." >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
limit_s=${LIMIT_S:-60}
limit_gb=${LIMIT_GB:-8}
mkdir -p "$out/crafted" "$out/valid"
gen="$out/hostile_files"
if [ ! -x "$gen" ] || [ "$here/hostile_files.cc" -nt "$gen" ]; then
  rm -f "$out/crafted/.done" "$out/valid/.done"
  c++ -O2 -std=c++20 -isystem /usr/include/OpenEXR -isystem /usr/include/Imath "$here/hostile_files.cc" -o "$gen" \
    -lfreeimage -lOpenEXR-3_1 -lIex-3_1 -lImath-3_1 -lIlmThread-3_1 -ltiff -lz || exit 1
fi
[ -e "$out/crafted/.done" ] || { "$gen" "$out/crafted" && touch "$out/crafted/.done"; } || exit 1
[ -e "$out/valid/.done" ] || { "$gen" "$out/valid" valid && touch "$out/valid/.done"; } || exit 1

printf '%-44s %-10s %-9s %7s %7s %8s %-16s %s\n' file driver verdict cpu_s wall_s peak_mib hash load
first=1
for f in "$out"/valid/baseline_small.png "$out"/crafted/* "$out"/valid/*; do
  [ -f "$f" ] || continue
  if [ "$first" = 1 ]; then first=0
  elif [[ "$f" == */baseline_small.png || "$(basename "$f")" != ${ONLY:-*} ]]; then continue; fi
  for d in "$@"; do
    log=$(mktemp)
    (
      ulimit -v $((limit_gb * 1024 * 1024))
      exec /usr/bin/time -f "TIME %U %S %e %M" timeout --foreground -s KILL "$limit_s" "$d" "$f"
    ) >/dev/null 2>"$log"
    rc=$?
    verdict=$(sed -n 's/^RESULT [^ ]* \([A-Za-z]*\).*/\1/p' "$log" | head -1)
    hash=$(sed -n 's/.*hash=\([0-9a-f]*\).*/\1/p' "$log" | head -1)
    read -r _ user sys wall peak < <(grep '^TIME' "$log" | tail -1)
    if [ -z "$verdict" ]; then
      if [ "$rc" -eq 137 ]; then verdict=killed; elif grep -qi 'bad_alloc\|memory' "$log"; then verdict=limit; else verdict="exit$rc"; fi
    fi
    cpu=$(awk -v u="${user:-0}" -v s="${sys:-0}" 'BEGIN { printf "%.2f", u + s }')
    printf '%-44s %-10s %-9s %7s %7s %8d %-16s %s\n' "$(basename "$f")" "$(basename "$d")" "$verdict" "$cpu" \
      "${wall:-?}" "$(( ${peak:-0} / 1024 ))" "${hash:--}" "$(cut -d' ' -f1 /proc/loadavg)"
    rm -f "$log"
  done
done
