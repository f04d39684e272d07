#!/usr/bin/env bash
# Result saves in the real window, as a photographer makes them: a fresh
# program (its own home) opens the photograph on an X server of its own
# (Xvfb), waits until it has been idle for 3 s, and saves a result through
# the keyboard (xdotool): Ctrl+E, the crop window's OK, the file's name, and
# "Yes" to the recalculation at full size. From that "Yes" until the process
# has used no CPU for 2 s: the wall time, the process's CPU time
# (/proc/<pid>/stat, every thread) and the bytes it wrote (/proc/<pid>/io),
# with the load average; the process's peak resident memory (VmHWM) before
# "Yes" and after the save (the save's own peak where it is above the first).
# One process a save.
#
#   bench/window_saves.sh <photograph> <rounds> <program> [<program> ...]
#
# e.g. today's build against an earlier commit's (compare_commits.sh builds
# those into /tmp/lumivex-compare/<commit>/build), three rounds:
#   bench/window_saves.sh ~/IMG_2026.JPG 3 build/lumivex/bin/lumivex \
#       /tmp/lumivex-compare/a3b9051fc2e4/build/lumivex/bin/lumivex
#
# Every round saves each format (FORMATS, default "jpg tiff png jp2": the
# 8-bit JPEG, 16-bit TIFF, 16-bit PNG and JPEG 2000 of the save dialog) with
# every program in turn, the programs' order and the formats' order turned
# round each round, so that a machine growing busier or quieter meets them
# alike (an even number of rounds meets each first as often as last). The photograph
# should be a camera's (the benchmarks' is 6000 x 4000, quality 95, with
# camera EXIF: bench::RealPhotographFile).
#
# Environment:
#   CORES     the cores the program runs on (taskset; default 0-3)
#   FORMATS   the result formats (default "jpg tiff png jp2")
#   DISPLAY_NUMBER  the Xvfb display (default 97)
#   PERF_DIR  where set, each save is recorded by perf (cpu-clock, call graphs)
#             into <PERF_DIR>/<n>-<format>.data, from "Yes" to the idle end
#   PERF_ARGS what perf records there (default "-F 999", cpu-clock 999 times
#             a second; e.g. "-e page-faults -c 1" for every page fault)
#             With the default, each line also gives the save's write phase:
#             write_cpu=<s>, the CPU time of every thread of the process from
#             the full-size chain's end to the writer's (see phases),
#             and where the whole save's samples went (see phases): the
#             chain (from "Yes" to the write), the write and the way back,
#             each as cpu/kernel/clear, the kernel's part of it and the page
#             clearing within that: chain=<s>/<s>/<s> write=... back=...
#   STAT_DIR  where set, each save's software counts by perf stat, thread by
#             thread (task-clock, page faults, context switches), into
#             <STAT_DIR>/<n>-<format>.txt, from "Yes" to the idle end
#   CALLGRIND_DIR  where set, each program runs under callgrind, its
#             instruction counts taken from "Yes" to the idle end only (into
#             <CALLGRIND_DIR>/<n>-<format>.out; the load-independent figure);
#             the program is then some forty times slower, and each step
#             waits for the program to be idle instead of a fixed pause
#   KEEP_DIR  where set, each save's file is kept as <KEEP_DIR>/<n>.<format>
#             (the 16-bit TIFF holds the very picture every format is
#             written from: the writers' benchmarks can be run on it)
# Needs Xvfb, xdotool, bc and taskset. One line a save:
#   <program> <format> wall=<s> cpu=<s> sys=<s of it in the kernel> written_MiB=<MiB> file_MiB=<MiB>
#     peak_MiB=<before>/<after> faults=<minor page faults> load=<1 5 15 min>
#     [instructions=<callgrind's Ir>] [write_cpu=<s of the write phase>
#     chain=<cpu/kernel/clear s> write=<...> back=<...>] round=<n>
# and at the end the medians of each program and format:
#   median <program> <format> saves=<n> wall=<s> cpu=<s> sys=<s> faults=<n>
#     [instructions=<Ir>] [write_cpu=<s> chain=... write=... back=...]
# and, where FORMATS names more than one, each later format against the
# first, round by round (the same program, the same round: the machine's
# load alike), as the median of the differences (first less later), their
# range and the rounds where the first cost less:
#   pairs <program> <first>-<later> rounds=<n> cpu=<median>[<min>,<max>]
#     cpu_first_lower=<k> [write_cpu=... write_cpu_first_lower=...
#     write_user=... write_kernel=... chain=... unchained=...
#     unchained_first_lower=...] (each with its <name>_first_lower=<k>)
# write_user and write_kernel being the write phase's samples outside the
# kernel and in it, chain the chain's samples (the same work for every
# format: its spread is the noise of a whole save), unchained the process
# CPU less the chain's samples (the write and the way back: the part the
# formats do not share).
set -uo pipefail

if [ $# -lt 3 ]; then
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
  exit 2
fi
photo=$(realpath "$1")
rounds=$2
shift 2
programs=()
for p in "$@"; do programs+=("$(realpath "$p")"); done
cores=${CORES:-0-3}
formats=${FORMATS:-jpg tiff png jp2}
display=${DISPLAY_NUMBER:-97}
tck=$(getconf CLK_TCK)
saves=0
# The tools, and the folders the records go into (a missing one would lose
# every record without a word).
for tool in Xvfb xdotool bc taskset; do
  command -v "$tool" >/dev/null || { echo "window_saves.sh: $tool is missing (Debian: xvfb, xdotool, bc, util-linux)" >&2; exit 2; }
done
for dir in "${PERF_DIR:-}" "${STAT_DIR:-}" "${CALLGRIND_DIR:-}" "${KEEP_DIR:-}"; do
  [ -z "$dir" ] || mkdir -p "$dir" || exit 2
done

cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
sys() { awk '{print $15}' "/proc/$1/stat"; }
faults() { awk '{print $10}' "/proc/$1/stat"; }
written() { awk '/^write_bytes/ {print $2}' "/proc/$1/io"; }
peak() { awk '/^VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$1/status"; }
# Waits until process $1 has used no CPU for $2 seconds; prints when it last did.
idle() {
  local pid=$1 quiet=$2 last t c lastt
  last=$(cpu "$pid") || return
  lastt=$(date +%s.%N)
  while :; do
    sleep 0.05
    c=$(cpu "$pid") || return
    t=$(date +%s.%N)
    if [ "$c" != "$last" ]; then
      last=$c
      lastt=$t
    fi
    if (($(echo "$t - $lastt > $quiet" | bc))); then
      echo "$lastt"
      return
    fi
  done
}
# phases <perf data>: where a save's CPU time went (samples at 999 a
# second, every thread). The write phase runs from the last sample of the
# full-size chain's kernels before the writer's first sample to the
# writer's last sample before those kernels run again (the way back to the
# preview). The writer's samples are its libraries', the program's writers'
# and the kernel's copies of file data into the page cache; the rest of the
# phase (the crop stage, the master's metadata, a bitmap's fill) is counted
# with it. Before it lies the chain (from "Yes"), after it the way back; of
# each phase the CPU seconds, those of them in the kernel, and those the
# kernel spent clearing fresh pages (clear_page):
#   " write_cpu=<s> chain=<s>/<s>/<s> write=<s>/<s>/<s> back=<s>/<s>/<s>"
# Leaf symbols only: the program has no frame pointers. The chain's kernels
# are named here; a renamed kernel must be named again.
phases() {
  perf script -G -F tid,time,ip,sym,dso -i "$1" 2>/dev/null | awk '
    {
      ++n
      chain[n] = /walkList|MP_planeSums512|tmWorker|subInnerColumns32|contrastOutput512|subSharpenRuns|walkRows|planeRowsAvx512|contrastFactors512|storeBlendChunk|gradationRuns|sharpenRowsPlanes|calcPixelHDRaverage|fillLumRows|__powf/
      writer[n] = /libjpeg|JpegEncoder|JpegBlocks|JpegHuffman|libtiff|PngEncoder|libdeflate|libz\.so|libopenjp2|Jp2Encoder|copy_folio_from_iter_atomic/
      kernel[n] = /kernel\.kallsyms/
      clear[n] = /clear_page/
      if (writer[n] && !first) first = n
    }
    END {
      if (!first) { print " write_cpu=?"; exit }
      start = 1
      for (i = first - 1; i >= 1; --i) if (chain[i]) { start = i + 1; break }
      end = first
      for (i = first; i <= n && !chain[i]; ++i) if (writer[i]) end = i
      for (i = 1; i <= n; ++i) {
        p = i < start ? "chain" : i <= end ? "write" : "back"
        ++all[p]; k[p] += kernel[i]; c[p] += clear[i]
      }
      printf " write_cpu=%.3f", all["write"] / 999
      split("chain write back", order, " ")
      for (j = 1; j <= 3; ++j)
        printf " %s=%.3f/%.3f/%.3f", order[j], all[order[j]] / 999, k[order[j]] / 999, c[order[j]] / 999
    }'
}

# The window of the process that came up last has the keyboard.
focus_last() {
  local w
  w=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | tail -1)
  [ -n "$w" ] && xdotool windowfocus "$w" 2>/dev/null
  sleep 0.2
}

# A pause after a step: a fixed one, or under callgrind until the program
# has been idle for three seconds (a window comes up in steps there).
pause() {
  if [ -n "${CALLGRIND_DIR:-}" ]; then
    sleep 2
    idle "$pid" 3 >/dev/null
  else
    sleep "$1"
  fi
}

# save <program> <format>: one save in a fresh process; prints its line.
save() {
  local app=$1 ext=$2 home out pid wid c0 c1 s0 s1 w0 w1 f0 f1 t0 tend size p0 p1 cg=
  home=$(mktemp -d)
  out=$(mktemp -d)
  HOME=$home "$app" -InitializeAndExit -Lang_EN >/dev/null 2>&1 || true
  if [ -n "${CALLGRIND_DIR:-}" ]; then
    cg="$CALLGRIND_DIR/$saves-$ext.out"
    HOME=$home taskset -c "$cores" valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$cg.%p" \
      "$app" "$photo" >/dev/null 2>&1 &
  else
    HOME=$home taskset -c "$cores" "$app" "$photo" >/dev/null 2>&1 &
  fi
  pid=$!
  sleep 3
  # (Under callgrind the previews take minutes, with short pauses between.)
  idle "$pid" "$([ -n "$cg" ] && echo 8 || echo 3)" >/dev/null
  wid=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  [ -n "$wid" ] && xdotool windowfocus --sync "$wid" 2>/dev/null
  sleep 0.3
  xdotool key ctrl+e # the crop window
  pause 2
  focus_last "$pid"
  xdotool key Return # its OK: the save dialog
  pause 2
  focus_last "$pid"
  xdotool key ctrl+a
  xdotool type --delay 5 "$out/result.$ext"
  pause 0.5
  xdotool key Return # the name: the question whether to recalculate
  pause 1.5
  focus_last "$pid"
  local perf= stat=
  if [ -n "${PERF_DIR:-}" ]; then
    # shellcheck disable=SC2086
    perf record -g ${PERF_ARGS:--F 999} -p "$pid" -o "$PERF_DIR/$saves-$ext.data" >/dev/null 2>&1 &
    perf=$!
    sleep 0.3
  fi
  if [ -n "${STAT_DIR:-}" ]; then
    perf stat --per-thread -e task-clock,page-faults,context-switches,cpu-migrations -p "$pid" \
      -o "$STAT_DIR/$saves-$ext.txt" >/dev/null 2>&1 &
    stat=$!
    sleep 0.3
  fi
  [ -n "$cg" ] && callgrind_control -i on "$pid" >/dev/null 2>&1
  c0=$(cpu "$pid")
  s0=$(sys "$pid")
  w0=$(written "$pid")
  f0=$(faults "$pid")
  p0=$(peak "$pid")
  t0=$(date +%s.%N)
  xdotool key Return # "Yes"
  tend=$(idle "$pid" 2)
  c1=$(cpu "$pid")
  s1=$(sys "$pid")
  w1=$(written "$pid")
  f1=$(faults "$pid")
  p1=$(peak "$pid")
  [ -n "$perf" ] && kill -INT "$perf" && wait "$perf"
  [ -n "$stat" ] && kill -INT "$stat" && wait "$stat"
  local ir= phase=
  [ -n "$perf" ] && [ -z "${PERF_ARGS:-}" ] && phase=$(phases "$PERF_DIR/$saves-$ext.data")
  if [ -n "$cg" ]; then
    callgrind_control -i off "$pid" >/dev/null 2>&1
    callgrind_control -d "$pid" >/dev/null 2>&1
    ir=" instructions=$(callgrind_annotate "$cg".*.[0-9]* 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1; exit}')"
  fi
  size=$(stat -c %s "$out/result.$ext" 2>/dev/null || echo 0)
  [ -n "${KEEP_DIR:-}" ] && mv "$out/result.$ext" "$KEEP_DIR/$saves.$ext" 2>/dev/null
  echo "$app $ext wall=$(echo "$tend - $t0" | bc) cpu=$(echo "scale=2; ($c1 - $c0) / $tck" | bc)" \
    "sys=$(echo "scale=2; ($s1 - $s0) / $tck" | bc)" \
    "written_MiB=$(echo "scale=2; ($w1 - $w0) / 1048576" | bc) file_MiB=$(echo "scale=2; $size / 1048576" | bc)" \
    "peak_MiB=$p0/$p1 faults=$((f1 - f0)) load=$(cut -d' ' -f1-3 /proc/loadavg)$ir$phase round=$round"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$home" "$out"
}

Xvfb ":$display" -screen 0 1920x1080x24 >/dev/null 2>&1 &
xvfb=$!
# Ended and waited for, so that a run right after this one finds the display
# free.
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
# Up when its socket is there; gone at once where the display is taken.
for ((i = 0; i < 100; ++i)); do
  [ -S "/tmp/.X11-unix/X$display" ] && break
  if ! kill -0 $xvfb 2>/dev/null; then
    echo "Xvfb could not take display :$display (DISPLAY_NUMBER)" >&2
    exit 1
  fi
  sleep 0.1
done
sleep 0.5
export DISPLAY=":$display"
lines=$(mktemp)
for ((round = 1; round <= rounds; ++round)); do
  order=("${programs[@]}")
  if ((round % 2 == 0)); then
    order=()
    for ((i = ${#programs[@]} - 1; i >= 0; --i)); do order+=("${programs[$i]}"); done
  fi
  exts=($formats)
  if ((round % 2 == 0)); then
    exts=()
    for ext in $formats; do exts=("$ext" "${exts[@]}"); done
  fi
  for ext in "${exts[@]}"; do
    for app in "${order[@]}"; do
      # Numbered here: save runs in the pipeline's subshell, where a count
      # would be lost (and every save's perf, stat or callgrind file would
      # take the first one's name).
      saves=$((saves + 1))
      save "$app" "$ext" | tee -a "$lines"
    done
  done
done
# The middle value of list[1..n]; of an even count the mean of the two.
median='
  function median(list, n,   i, j, t) {
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1 && list[j - 1] > list[j]; --j) { t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
    return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
  }'
# The medians.
for app in "${programs[@]}"; do
  for ext in $formats; do
    awk -v app="$app" -v ext="$ext" "$median"'
      $1 == app && $2 == ext {
        ++n
        for (f = 3; f <= NF; ++f) {
          split($f, kv, "=")
          if (kv[1] == "wall") wall[n] = kv[2]
          else if (kv[1] == "cpu") cpu[n] = kv[2]
          else if (kv[1] == "sys") sys[n] = kv[2]
          else if (kv[1] == "faults") faults[n] = kv[2]
          else if (kv[1] == "instructions") ir[n] = kv[2]
          else if (kv[1] == "write_cpu" && kv[2] != "?") wc[++nw] = kv[2]
          else if (kv[1] == "chain" || kv[1] == "write" || kv[1] == "back") {
            split(kv[2], part, "/")
            for (m = 1; m <= 3; ++m) { key = kv[1] m; ph[key, ++np[key]] = part[m] }
          }
        }
      }
      END {
        if (!n) exit
        line = sprintf("median %s %s saves=%d wall=%.2f cpu=%.2f sys=%.2f faults=%d", app, ext, n, median(wall, n),
                       median(cpu, n), median(sys, n), median(faults, n))
        if (length(ir)) line = line sprintf(" instructions=%.0f", median(ir, n))
        if (nw) line = line sprintf(" write_cpu=%.3f", median(wc, nw))
        split("chain write back", order, " ")
        for (j = 1; j <= 3; ++j) {
          if (!np[order[j] 1]) continue
          line = line " " order[j] "="
          for (m = 1; m <= 3; ++m) {
            key = order[j] m
            delete list
            for (q = 1; q <= np[key]; ++q) list[q] = ph[key, q]
            line = line sprintf(m > 1 ? "/%.3f" : "%.3f", median(list, np[key]))
          }
        }
        print line
      }' "$lines"
  done
done
# The paired differences (see above).
set -- $formats
firstformat=$1
shift
for app in "${programs[@]}"; do
  for ext in "$@"; do
    awk -v app="$app" -v a="$firstformat" -v b="$ext" "$median"'
      function summary(name, d, n,   lo, hi, i, below) {
        lo = hi = d[1]
        for (i = 1; i <= n; ++i) {
          if (d[i] < lo) lo = d[i]
          if (d[i] > hi) hi = d[i]
          below += d[i] < 0
        }
        return sprintf(" %s=%+.3f[%+.3f,%+.3f] %s_first_lower=%d", name, median(d, n), lo, hi, name, below)
      }
      $1 == app && ($2 == a || $2 == b) {
        delete v
        for (f = 3; f <= NF; ++f) { split($f, kv, "="); v[kv[1]] = kv[2] }
        r = v["round"]
        cpu[$2, r] = v["cpu"]
        if ("write_cpu" in v && v["write_cpu"] != "?") {
          split(v["chain"], c, "/")
          split(v["write"], w, "/")
          wc[$2, r] = v["write_cpu"]
          wu[$2, r] = w[1] - w[2]
          wk[$2, r] = w[2]
          ch[$2, r] = c[1]
          un[$2, r] = v["cpu"] - c[1]
        }
        rounds[r] = 1
      }
      END {
        for (r in rounds) {
          if (!((a, r) in cpu) || !((b, r) in cpu)) continue
          dc[++n] = cpu[a, r] - cpu[b, r]
          if ((a, r) in wc && (b, r) in wc) {
            dw[++m] = wc[a, r] - wc[b, r]
            dwu[m] = wu[a, r] - wu[b, r]
            dwk[m] = wk[a, r] - wk[b, r]
            dch[m] = ch[a, r] - ch[b, r]
            du[m] = un[a, r] - un[b, r]
          }
        }
        if (!n) exit
        line = sprintf("pairs %s %s-%s rounds=%d", app, a, b, n) summary("cpu", dc, n)
        if (m)
          line = line summary("write_cpu", dw, m) summary("write_user", dwu, m) summary("write_kernel", dwk, m) \
                 summary("chain", dch, m) summary("unchained", du, m)
        print line
      }' "$lines"
  done
done
rm -f "$lines"
