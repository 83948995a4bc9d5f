#!/usr/bin/env bash
# Whole-render benchmark against ImageMagick's Lanczos resize (not part of CI).
#
# Makes a 4000 x 3000 photograph from the bundled sample, then measures, as medians of
# interleaved runs (ours, then the peer, then ours again...), default-settings enlargements and
# reductions at 8 and 16 bits. Both sides write TIFF, so neither is timed on JPEG encoding, and
# into a folder in memory, so neither is timed on the disk.
# Prints our time, the peer's time, their ratio and our peak memory, then how much faster our
# 4x render is on 8 threads than on 1 (measured in interleaved pairs).
#
#     scripts/benchmark.sh [RUNS]        (default 5 runs per case)
#
# CASES picks the cases, each name:depth:threads with name 4x, 2x or half, for example
#     CASES="4x:8:8 4x:8:2 2x:8:8 half:8:8" scripts/benchmark.sh 5
# SCALING=0 leaves out the 1-thread 4x runs. OUTPUT_DIR=folder writes the outputs there instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}

"$root/scripts/install-deps.sh"
# The peer is ImageMagick's own convert; a program of that name that is not ImageMagick (a
# stand-in earlier on the PATH, say) does not count.
find_convert() {
  local candidate
  for candidate in "$(command -v convert || true)" /usr/bin/convert /usr/bin/convert-im6.q16; do
    if [ -x "$candidate" ] && "$candidate" -version 2>/dev/null | grep -q '^Version: ImageMagick'; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}
if ! convert=$(find_convert); then
  echo "Installing imagemagick"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends imagemagick >/dev/null
  convert=$(find_convert) || { echo "ImageMagick's convert is not available" >&2; exit 1; }
fi
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
render="$root/build/tolvan-render"

work=$(mktemp -d /tmp/tolvan-bench.XXXXXX)
# Both sides write their output into memory where the system has a folder there: our save has
# the file on the disk before it reports it complete, and the peer's leaves it to the system to
# write later. On this machine's disk (about 450 MB/s) the 549 MB of a 4x 8-bit output then sets
# our 8-thread time more than the render does. OUTPUT_DIR names another folder, a disk's to time
# the save as a user's save to that disk.
out=${OUTPUT_DIR:-}
if [ -z "$out" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then out=$(mktemp -d /dev/shm/tolvan-bench.XXXXXX); else out=$work; fi
  trap 'rm -rf "$work" "$out"' EXIT
else
  mkdir -p "$out"
  trap 'rm -rf "$work"; rm -f "$out/ours.tif" "$out/peer.tif"' EXIT
fi

# The peer's default policy caps images far below these sizes: lift the caps for this run only.
mkdir -p "$work/magick"
cat > "$work/magick/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="width" value="300KP"/>
  <policy domain="resource" name="height" value="300KP"/>
  <policy domain="resource" name="area" value="16GP"/>
  <policy domain="resource" name="disk" value="64GiB"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH="$work/magick"

"$convert" "$root/samples/seeding.jpg" -resize 4000x3000^ -gravity center -extent 4000x3000 \
  -quality 92 "$work/photo8.jpg"
"$convert" "$work/photo8.jpg" -depth 16 -compress none "$work/photo16.tif"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v start="$1" -v now="$(date +%s.%N)" 'BEGIN { printf "%.3f", now - start }'; }

cases=${CASES:-"4x:8:8 2x:8:8 half:8:8 4x:16:8 2x:16:8 half:16:8 4x:8:2 2x:8:2 half:8:2 4x:16:2 2x:16:2 half:16:2"}
size_of() {
  case "$1" in
    4x) echo "16000 12000" ;;
    2x) echo "8000 6000" ;;
    half) echo "2000 1500" ;;
    *) echo "unknown case $1" >&2; exit 2 ;;
  esac
}
input_of() { if [ "$1" = 8 ]; then echo "$work/photo8.jpg"; else echo "$work/photo16.tif"; fi; }

# Each side writes a new file every run: the previous run's output is removed before the clock
# starts, since freeing a large file's blocks (a fraction of a second on a mount that discards
# them) belongs to neither render.
# Our render: prints its wall time in seconds and records its peak memory in $peak.
ours_once() {
  local threads=$1 input=$2 width=$3 height=$4 start line rss
  rm -f "$out/ours.tif"
  start=$(date +%s.%N)
  line=$("$render" --threads "$threads" "$input" "$out/ours.tif" "SSrw=$width" "SSrh=$height" | tail -n 1)
  seconds "$start"
  rss=$(sed -n 's/.*peak_rss_mib=\([0-9.]*\).*/\1/p' <<<"$line")
  echo "$rss" >>"$work/rss"
}

printf '%-22s %7s %9s %9s %7s %10s\n' case threads ours_s peer_s ratio peak_mib
for spec in $cases; do
  IFS=: read -r name depth threads <<<"$spec"
  read -r width height <<<"$(size_of "$name")"
  input=$(input_of "$depth")
  ours=(); peer=(); : >"$work/rss"
  for ((run = 1; run <= runs; run++)); do
    ours+=("$(ours_once "$threads" "$input" "$width" "$height")")
    rm -f "$out/peer.tif"
    start=$(date +%s.%N)
    "$convert" -limit thread "$threads" "$input" -filter Lanczos -resize "${width}x${height}!" "$out/peer.tif"
    peer+=("$(seconds "$start")")
  done
  ours_median=$(printf '%s\n' "${ours[@]}" | median)
  peer_median=$(printf '%s\n' "${peer[@]}" | median)
  peak=$(sort -g "$work/rss" | tail -n 1)
  ratio=$(awk -v a="$ours_median" -v b="$peer_median" 'BEGIN { print a / b }')
  printf '%-22s %7d %9.2f %9.2f %7.2f %10.0f\n' "$name ${depth}-bit" "$threads" "$ours_median" \
    "$peer_median" "$ratio" "$peak"
done

# The speed-up is measured in pairs, each 8-thread run followed at once by a 1-thread run, so that
# the machine's own drift over the minutes the table takes falls on both sides alike.
if [ "${SCALING:-1}" != 0 ]; then
  read -r width height <<<"$(size_of 4x)"
  input=$(input_of 8)
  eight=(); one=()
  for ((run = 1; run <= runs; run++)); do
    eight+=("$(ours_once 8 "$input" "$width" "$height")")
    one+=("$(ours_once 1 "$input" "$width" "$height")")
  done
  eight_median=$(printf '%s\n' "${eight[@]}" | median)
  one_median=$(printf '%s\n' "${one[@]}" | median)
  printf '4x 8-bit on 1 thread %.2f s, on 8 threads %.2f s: %.2f times faster\n' "$one_median" \
    "$eight_median" "$(awk -v a="$one_median" -v b="$eight_median" 'BEGIN { print a / b }')"
fi
