#!/usr/bin/env bash
# bench/run.sh [FIXDIR] [RESULTS.md]
#
# Times jp2decode against the Debian reference decoders on the large benchmark fixtures, in one run:
#   ours = jp2decode (--threads 1 | --threads $(nproc)), writing every component as PGX to /dev/shm
#   opj  = opj_decompress (-threads), grk = grk_decompress (-H), both writing raw to /dev/shm
#   ojph = ojph_expand (HT fixtures only; single-threaded, no region option)
# Modes: full decode; reduce 2; a 1024x1024 window at full resolution placed at (0.41 W, 0.44 H).
# Each cell: the fastest wall time of RUNS runs (default 3; STAT=median for the median), the decoders
# taking turns in each round, and the peak RSS of the last run (/usr/bin/time).
# The fixtures come from ../shared/bench/make_fixtures.sh (Debian packages; first run downloads them).
# JP2DECODE=path selects the binary (default: build/bench-native/tools/jp2decode/jp2decode, built here).
# ONLY=REGEX limits the fixtures (ONLY=summary: the fixtures of the summary table alone).
# Writes the summary (the goal cases) and the full tables to RESULTS.md (default: stdout only).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
SHARED=${TARVO_SHARED_DIR:-$(cd "$ROOT/../shared" && pwd)}
FIX=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/j2k-fixtures}
OUT=${2:-}
RUNS=${RUNS:-3}
NPROC=$(nproc)
SHM=$(mktemp -d /dev/shm/tarvobench.XXXXXX)
trap 'rm -rf "$SHM"' EXIT

if [ -z "${JP2DECODE:-}" ]; then
  cmake --preset native -B "$ROOT/build/bench-native" >/dev/null
  cmake --build "$ROOT/build/bench-native" -j8 --target jp2decode >/dev/null
  JP2DECODE=$ROOT/build/bench-native/tools/jp2decode/jp2decode
fi
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }
[ -f "$FIX/fixtures.tsv" ] || bash "$SHARED/bench/make_fixtures.sh" "$FIX"

ROWS=$SHM/rows.tsv
: > "$ROWS"
[ "${ONLY:-}" = summary ] && ONLY='^(photo_97_4bpp\.j2k|photo_53_lossless\.j2k|photo_ht_4bpp\.j2c|photo_ht_lossless\.j2c|photo_97_viewer_t1024_rpcl\.jp2)$'
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)

# measure FIXTURE DECODER THREADS MODE -- command... : one run, one row.
measure() {
  local fx=$1 dec=$2 thr=$3 mode=$4; shift 5
  local t0 t1 ms rss
  t0=$(date +%s%N)
  if ! /usr/bin/time -f %M -o "$SHM/rss" "$@" >/dev/null 2>"$SHM/err"; then
    printf '%s\t%s\t%s\t%s\tfail\t\n' "$fx" "$dec" "$thr" "$mode" >> "$ROWS"
    echo "  $dec T$thr $mode: fail ($(tail -1 "$SHM/err" | cut -c1-80))" >&2
    rm -f "$SHM"/o*
    return 0
  fi
  t1=$(date +%s%N)
  ms=$(( (t1 - t0) / 1000000 ))
  rss=$(awk '{printf "%.0f", $1/1024}' "$SHM/rss")
  rm -f "$SHM"/o*
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$fx" "$dec" "$thr" "$mode" "$ms" "$rss" >> "$ROWS"
  echo "  $dec T$thr $mode: $ms ms, $rss MB" >&2
}

tail -n +2 "$FIX/fixtures.tsv" | while IFS=$'\t' read -r name w h c _bytes _bpp _cmd; do
  f=$FIX/$name
  [ -s "$f" ] || continue
  if [ -n "${ONLY:-}" ] && ! [[ $name =~ $ONLY ]]; then continue; fi
  x0=$(( w * 41 / 100 )); y0=$(( h * 44 / 100 ))
  (( x0 + 1024 > w )) && x0=$(( w - 1024 )); (( y0 + 1024 > h )) && y0=$(( h - 1024 ))
  echo "$name (${w}x${h}x${c})" >&2
  # The decoders take turns within each round, so that a change in the machine's load between
  # rounds falls on all of them alike.
  for ((run = 0; run < RUNS; run++)); do
  for thr in 1 "$NPROC"; do
    measure "$name" ours "$thr" full   -- "$JP2DECODE" "$f" --threads "$thr" --pgx "$SHM/o"
    measure "$name" ours "$thr" r2     -- "$JP2DECODE" "$f" --threads "$thr" --reduce 2 --pgx "$SHM/o"
    measure "$name" ours "$thr" region -- "$JP2DECODE" "$f" --threads "$thr" --region "$x0,$y0,1024,1024" --pgx "$SHM/o"
    measure "$name" opj "$thr" full    -- opj_decompress -i "$f" -o "$SHM/o.raw" -threads "$thr" -quiet
    measure "$name" opj "$thr" r2      -- opj_decompress -i "$f" -o "$SHM/o.raw" -threads "$thr" -quiet -r 2
    measure "$name" opj "$thr" region  -- opj_decompress -i "$f" -o "$SHM/o.raw" -threads "$thr" -quiet -d "$x0,$y0,$((x0 + 1024)),$((y0 + 1024))"
    measure "$name" grk "$thr" full    -- grk_decompress -i "$f" -o "$SHM/o.raw" -H "$thr"
    measure "$name" grk "$thr" r2      -- grk_decompress -i "$f" -o "$SHM/o.raw" -H "$thr" -r 2
    measure "$name" grk "$thr" region  -- grk_decompress -i "$f" -o "$SHM/o.raw" -H "$thr" -d "$x0,$y0,$((x0 + 1024)),$((y0 + 1024))"
  done
  if [[ $name == *_ht_* ]]; then
    if [ "$c" = 1 ]; then ext=pgm; [[ $name == *s16* ]] && ext=yuv; else ext=ppm; fi
    measure "$name" ojph 1 full -- ojph_expand -i "$f" -o "$SHM/o.$ext"
    measure "$name" ojph 1 r2   -- ojph_expand -i "$f" -o "$SHM/o.$ext" -skip_res 2,2
  fi
  done
done

# Report: per fixture and mode, ours against the fastest peer of the same thread class
# (ojph counts in both classes), as time and ratio.
python3 - "$ROWS" "$NPROC" "$OUT" "$LOAD_BEFORE" "$(cut -d' ' -f1-3 /proc/loadavg)" "${RUNS}" "${STAT:-min}" <<'PY'
import collections, platform, statistics, sys
rows, nproc, out, load0, load1, runs, stat = sys.argv[1:8]
runs_of = collections.defaultdict(list)
order = []
for line in open(rows):
    fx, dec, thr, mode, ms, rss = line.rstrip('\n').split('\t')
    if fx not in order:
        order.append(fx)
    runs_of[(fx, mode, dec, thr)].append((None if ms == 'fail' else int(ms), rss))
# A cell: the fastest run (STAT=min: what the code can do when the machine lets it) or the median,
# and the peak RSS of the last run; a failed run fails the cell.
cells = collections.defaultdict(dict)
for (fx, mode, dec, thr), results in runs_of.items():
    times = [t for t, _ in results]
    ms = None if None in times else (min(times) if stat == 'min' else int(statistics.median(times)))
    cells[(fx, mode)][(dec, thr)] = (ms, results[-1][1])
cpu = next((l.split(':', 1)[1].strip() for l in open('/proc/cpuinfo') if l.startswith('model name')), '?')
mem = next((l.split(':', 1)[1].strip() for l in open('/proc/meminfo') if l.startswith('MemTotal')), '?')
lines = [f'Machine: {cpu}, {nproc} threads, {mem} RAM, {platform.platform()}; load average {load0} before '
         f'and {load1} after the run; {"fastest" if stat == "min" else "median"} of {runs} runs per cell, the decoders taking turns.', '']

# The goal cases: (label, fixture, mode, our thread class, peer, peer thread class, goal).
summary = [
    ('Part 1 9/7 4 bpp full, 1 thread, vs grk', 'photo_97_4bpp.j2k', 'full', '1', 'grk', '1', 0.5),
    ('Part 1 9/7 4 bpp full, all threads, vs grk', 'photo_97_4bpp.j2k', 'full', nproc, 'grk', nproc, 0.5),
    ('Part 1 5/3 lossless full, 1 thread, vs grk', 'photo_53_lossless.j2k', 'full', '1', 'grk', '1', 0.5),
    ('HT 4 bpp full, 1 thread, vs ojph_expand', 'photo_ht_4bpp.j2c', 'full', '1', 'ojph', '1', 0.67),
    ('HT lossless full, all threads, vs ojph_expand', 'photo_ht_lossless.j2c', 'full', nproc, 'ojph', '1', 0.2),
    ('reduce 2 of a tiled JP2, all threads, vs grk', 'photo_97_viewer_t1024_rpcl.jp2', 'r2', nproc, 'grk', nproc, 0.5),
    ('1024x1024 window, all threads, vs grk', 'photo_97_4bpp.j2k', 'region', nproc, 'grk', nproc, 0.5),
]
lines += ['### summary', '', '| case | ours ms | peer ms | ratio | goal | met |', '|---|---|---|---|---|---|']
for label, fx, mode, thr, peer, pthr, goal in summary:
    c = cells.get((fx, mode), {})
    ours, theirs = c.get(('ours', thr)), c.get((peer, pthr))
    if ours and theirs and ours[0] is not None and theirs[0] is not None:
        ratio = ours[0] / max(theirs[0], 1)
        lines.append(f'| {label} | {ours[0]} | {theirs[0]} | {ratio:.2f} | <= {goal} | {"yes" if ratio <= goal else "no"} |')
    else:
        lines.append(f'| {label} | - | - | - | <= {goal} | - |')
lines.append('')
for thr in ('1', nproc):
    lines += [f'### {"one thread" if thr == "1" else "all cores (" + thr + ")"}', '',
              '| fixture | mode | ours ms / MB | opj | grk | ojph | fastest peer | ours / fastest |',
              '|---|---|---|---|---|---|---|---|']
    for fx in order:
        for mode in ('full', 'r2', 'region'):
            c = cells.get((fx, mode), {})
            def cell(dec, t):
                v = c.get((dec, t))
                if v is None:
                    return '-'
                return 'fail' if v[0] is None else f'{v[0]} / {v[1]}'
            ours = c.get(('ours', thr))
            peers = [(d, c[(d, t)][0]) for d, t in (('opj', thr), ('grk', thr), ('ojph', '1'))
                     if (d, t) in c and c[(d, t)][0] is not None]
            best = min(peers, key=lambda p: p[1]) if peers else None
            ratio = f'{ours[0] / max(best[1], 1):.2f}' if ours and ours[0] is not None and best else '-'
            lines.append(f'| {fx} | {mode} | {cell("ours", thr)} | {cell("opj", thr)} | {cell("grk", thr)} | '
                         f'{cell("ojph", "1")} | {best[0] + " " + str(best[1]) if best else "-"} | {ratio} |')
    lines.append('')
text = '\n'.join(lines)
print(text)
if out:
    open(out, 'w').write(text + '\n')
PY
