#!/usr/bin/env bash
# Whole-render benchmark against two peers, ImageMagick's Lanczos resize and libvips's Lanczos3
# resize (not part of CI).
#
# Two 4000 x 3000 inputs, each kept as TIFF at 8 and at 16 bits: "detailed", a synthetic
# photograph made at that size by build/tolvan-detailed-photo (foliage, fabric and hair with a
# real detailed photograph's density of edges; nothing upsized on its way in), and "sample", the
# bundled 2000 x 1125 sample upsized to 4000 x 3000, an image with about a quarter of the detail.
# PHOTO=file adds a third input, "photo": the middle 4000 x 3000 of a real photograph of at least
# that size (JPEG or TIFF, cut out, never resampled), whose figures are reported apart from the
# synthetic one's: its cases run after the others, and its instruction counts follow theirs.
# Measures, as medians of interleaved runs (ours, ImageMagick, libvips, ours again...),
# default-settings enlargements and reductions. All three read the same file, write the same size
# in the same format (TIFF, or JPEG at quality 90) and write into a folder in memory, so none is
# timed on the disk. Prints each side's time and peak memory and our ratio to each peer; then
# our 4x peak memory on 1, 8 and all threads, and how much faster our 4x render is on 8 threads
# than on 1 (measured in interleaved pairs), both on the detailed input.
#
#     scripts/benchmark.sh [RUNS]        (default 5 runs per case)
#
# CASES picks the cases, each name:depth:threads[:format[:input]] with name 4x, 2x or half, format
# tif (the default) or jpg and input detailed (the default), sample or photo, for example
#     CASES="4x:8:8 4x:8:2 2x:8:8 4x:8:8:jpg 2x:8:8:tif:sample" scripts/benchmark.sh 5
# SCALING=0 leaves out the 1-thread 4x runs, MEMORY=0 the runs on 1, 8 and all threads for peak
# memory, INSTRUCTIONS=0 the instruction counts (ours and libvips's, on 1 thread, 2x and 4x of the
# middle 1000 x 750 of the detailed 8-bit input; counted by perf stat where the machine has the
# counter, else by callgrind, which takes a few minutes; the whole input as well where perf counts,
# or under callgrind with FULL_SIZE=1). OUTPUT_DIR=folder writes the outputs
# there instead. RENDER=program times that build of tolvan-render instead of building this tree's
# (the inputs are still made by this tree's build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}

"$root/scripts/install-deps.sh"
install_package() {
  echo "Installing $1"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "$1" >/dev/null
}
# The first peer is ImageMagick's own convert; a program of that name that is not ImageMagick
# (a stand-in earlier on the PATH, say) does not count.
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
# The second peer is libvips's command-line program.
find_vips() {
  local candidate
  for candidate in "$(command -v vips || true)" /usr/bin/vips; do
    if [ -x "$candidate" ] && "$candidate" --version 2>/dev/null | grep -q '^vips-'; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}
if ! convert=$(find_convert); then
  install_package imagemagick
  convert=$(find_convert) || { echo "ImageMagick's convert is not available" >&2; exit 1; }
fi
if ! vips=$(find_vips); then
  install_package libvips-tools
  vips=$(find_vips) || { echo "libvips's vips is not available" >&2; exit 1; }
fi
# Peak memory of a peer's run comes from GNU time.
if ! [ -x /usr/bin/time ]; then
  install_package time
fi
# Instructions are counted by the processor where perf can read its counter, else by callgrind.
counter=""
if [ "${INSTRUCTIONS:-1}" != 0 ]; then
  if command -v perf >/dev/null && perf stat -x, -e instructions true 2>&1 | grep -q '^[0-9]'; then
    counter=perf
  else
    command -v valgrind >/dev/null || install_package valgrind
    counter=callgrind
  fi
fi
if [ -n "${RENDER:-}" ]; then
  render=$RENDER
  "$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- tolvan-detailed-photo >/dev/null
else
  "$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- tolvan-render tolvan-detailed-photo >/dev/null
  render="$root/build/tolvan-render"
fi
maker="$root/build/tolvan-detailed-photo"

work=$(mktemp -d /tmp/tolvan-bench.XXXXXX)
# All sides write their output into memory where the system has a folder there: our save has
# the file on the disk before it reports it complete, and the peers' leave it to the system to
# write later. On this machine's disk (about 450 MB/s) the 549 MB of a 4x 8-bit output then sets
# our 8-thread time more than the render does. OUTPUT_DIR names another folder, a disk's to time
# the save as a user's save to that disk.
out=${OUTPUT_DIR:-}
if [ -z "$out" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then out=$(mktemp -d /dev/shm/tolvan-bench.XXXXXX); else out=$work; fi
  trap 'rm -rf "$work" "$out"' EXIT
else
  mkdir -p "$out"
  trap 'rm -rf "$work"; rm -f "$out"/ours.* "$out"/magick.* "$out"/vips.*' EXIT
fi

# ImageMagick's default policy caps images far below these sizes: lift the caps for this run only.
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

source_width=4000
source_height=3000
"$convert" "$root/samples/seeding.jpg" -resize ${source_width}x${source_height}^ -gravity center \
  -extent ${source_width}x${source_height} -quality 92 "$work/sample.jpg"
"$convert" "$work/sample.jpg" -depth 8 -compress none "$work/sample8.tif"
"$convert" "$work/sample.jpg" -depth 16 -compress none "$work/sample16.tif"
"$maker" "$source_width" "$source_height" "$work/detailed8.tif"
"$maker" --depth 16 "$source_width" "$source_height" "$work/detailed16.tif"
photo_cases=""
if [ -n "${PHOTO:-}" ]; then
  [ -f "$PHOTO" ] || { echo "PHOTO: no such file: $PHOTO" >&2; exit 2; }
  read -r photo_width photo_height <<<"$("$convert" "$PHOTO[0]" -format '%w %h' info:)"
  if [ "$photo_width" -lt "$source_width" ] || [ "$photo_height" -lt "$source_height" ]; then
    echo "PHOTO: $PHOTO is $photo_width x $photo_height; the benchmark needs at least $source_width x $source_height (it is cut, never upsized)" >&2
    exit 2
  fi
  for depth in 8 16; do
    "$convert" "$PHOTO[0]" -gravity center -crop ${source_width}x${source_height}+0+0 +repage \
      -depth "$depth" -compress none "$work/photo$depth.tif"
  done
  photo_cases="4x:8:8:tif:photo 2x:8:8:tif:photo 4x:8:8:jpg:photo 2x:8:8:jpg:photo 4x:8:2:tif:photo"
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v start="$1" -v now="$(date +%s.%N)" 'BEGIN { printf "%.3f", now - start }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

cases=${CASES:-"4x:8:8 2x:8:8 half:8:8 4x:16:8 2x:16:8 4x:8:2 2x:8:2 4x:8:8:jpg 4x:8:8:tif:sample 2x:8:8:tif:sample 4x:8:2:tif:sample $photo_cases"}
size_of() {
  case "$1" in
    4x) echo "16000 12000" ;;
    2x) echo "8000 6000" ;;
    half) echo "2000 1500" ;;
    *) echo "unknown case $1" >&2; exit 2 ;;
  esac
}
input_of() { echo "$work/${2:-detailed}$1.tif"; }

# Each side writes a new file every run: the previous run's output is removed before the clock
# starts, since freeing a large file's blocks (a fraction of a second on a mount that discards
# them) belongs to no render.
# Our render: prints its wall time in seconds and appends its peak memory (MiB) to $work/rss.
# tolvan-render saves a JPEG at quality 90.
ours_once() {
  local threads=$1 input=$2 width=$3 height=$4 format=$5 start line rss
  rm -f "$out/ours.$format"
  start=$(date +%s.%N)
  line=$("$render" --threads "$threads" "$input" "$out/ours.$format" "SSrw=$width" "SSrh=$height" | tail -n 1)
  seconds "$start"
  rss=$(sed -n 's/.*peak_rss_mib=\([0-9.]*\).*/\1/p' <<<"$line")
  echo "$rss" >>"$work/rss"
}
# A peer's run: prints its wall time in seconds and appends its peak memory (MiB) to the file
# named first. GNU time adds a few hundred kilobytes of its own to neither side's figure.
peer_once() {
  local rss_file=$1 start
  shift
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o "$work/time" "$@"
  seconds "$start"
  awk '{ printf "%.1f\n", $1 / 1024 }' "$work/time" >>"$rss_file"
}
magick_once() {
  local threads=$1 input=$2 width=$3 height=$4 format=$5
  rm -f "$out/magick.$format"
  peer_once "$work/magick_rss" "$convert" -limit thread "$threads" "$input" -filter Lanczos \
    -resize "${width}x${height}!" -quality 90 "$out/magick.$format"
}
# libvips scales by factors: these give exactly the same output size.
vips_once() {
  local threads=$1 input=$2 width=$3 height=$4 format=$5 target
  rm -f "$out/vips.$format"
  target="$out/vips.$format"
  [ "$format" = jpg ] && target="${target}[Q=90]"
  VIPS_CONCURRENCY=$threads peer_once "$work/vips_rss" "$vips" resize "$input" "$target" \
    "$(awk -v a="$width" -v b="$source_width" 'BEGIN { printf "%.10g", a / b }')" \
    --vscale "$(awk -v a="$height" -v b="$source_height" 'BEGIN { printf "%.10g", a / b }')" --kernel lanczos3
}

printf '%-27s %7s %7s %8s %8s %7s %7s %9s %9s %9s\n' case threads ours_s magick_s vips_s \
  /magick /vips ours_mib magick_mib vips_mib
for spec in $cases; do
  IFS=: read -r name depth threads format source <<<"$spec"
  format=${format:-tif}
  source=${source:-detailed}
  read -r width height <<<"$(size_of "$name")"
  input=$(input_of "$depth" "$source")
  ours=(); magick=(); vips_times=(); : >"$work/rss"; : >"$work/magick_rss"; : >"$work/vips_rss"
  for ((run = 1; run <= runs; run++)); do
    ours+=("$(ours_once "$threads" "$input" "$width" "$height" "$format")")
    magick+=("$(magick_once "$threads" "$input" "$width" "$height" "$format")")
    vips_times+=("$(vips_once "$threads" "$input" "$width" "$height" "$format")")
  done
  ours_median=$(printf '%s\n' "${ours[@]}" | median)
  magick_median=$(printf '%s\n' "${magick[@]}" | median)
  vips_median=$(printf '%s\n' "${vips_times[@]}" | median)
  printf '%-27s %7d %7.2f %8.2f %8.2f %7.2f %7.2f %9.0f %9.0f %9.0f\n' "$name ${depth}-bit $format $source" "$threads" \
    "$ours_median" "$magick_median" "$vips_median" "$(ratio "$ours_median" "$magick_median")" \
    "$(ratio "$ours_median" "$vips_median")" "$(sort -g "$work/rss" | tail -n 1)" \
    "$(sort -g "$work/magick_rss" | tail -n 1)" "$(sort -g "$work/vips_rss" | tail -n 1)"
done

read -r width height <<<"$(size_of 4x)"
input=$(input_of 8 detailed)
# Peak memory of a 4x 8-bit render to TIFF as threads are added: the largest of a few runs each.
if [ "${MEMORY:-1}" != 0 ]; then
  all=$(nproc)
  peaks=()
  for threads in 1 8 "$all"; do
    : >"$work/rss"
    for ((run = 1; run <= (runs < 3 ? runs : 3); run++)); do
      ours_once "$threads" "$input" "$width" "$height" tif >/dev/null
    done
    peaks+=("$(sort -g "$work/rss" | tail -n 1)")
  done
  per_thread() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.1f", (n > 0 ? (b - a) / n : 0) }'; }
  printf '4x 8-bit TIFF (detailed) peak memory: %.0f MiB on 1 thread, %.0f on 8, %.0f on %d (%s MiB per thread added up to 8, %s beyond)\n' \
    "${peaks[0]}" "${peaks[1]}" "${peaks[2]}" "$all" "$(per_thread "${peaks[0]}" "${peaks[1]}" 7)" \
    "$(per_thread "${peaks[1]}" "${peaks[2]}" $((all - 8)))"
fi

# The speed-up is measured in pairs, each 8-thread run followed at once by a 1-thread run, so that
# the machine's own drift over the minutes the table takes falls on both sides alike.
if [ "${SCALING:-1}" != 0 ]; then
  eight=(); one=()
  for ((run = 1; run <= runs; run++)); do
    eight+=("$(ours_once 8 "$input" "$width" "$height" tif)")
    one+=("$(ours_once 1 "$input" "$width" "$height" tif)")
  done
  eight_median=$(printf '%s\n' "${eight[@]}" | median)
  one_median=$(printf '%s\n' "${one[@]}" | median)
  printf '4x 8-bit (detailed) on 1 thread %.2f s, on 8 threads %.2f s: %.2f times faster\n' "$one_median" \
    "$eight_median" "$(ratio "$one_median" "$eight_median")"
fi

# Instructions per output pixel on 1 thread, which the machine's drift does not touch (a 5 % step
# hides in wall time): both sides enlarge the same crop of the detailed input 2x and 4x into memory.
# perf counts user-space instructions of the process and its threads; callgrind counts every
# thread's guest instructions.
count_instructions() {
  local log=$work/count
  case "$counter" in
    perf)
      perf stat -x, -e instructions:u -o "$log" "$@" >/dev/null
      awk -F, '$3 ~ /^instructions/ { print $1; exit }' "$log" ;;
    callgrind)
      valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$log" "$@" >/dev/null
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$log" | tail -n 1 ;;
  esac
}
# The crop always; the whole detailed input too where perf counts (a few seconds) or FULL_SIZE=1
# asks for it (under callgrind, about half an hour).
count_case() {
  local input=$1 input_width=$2 input_height=$3 what=$4 factor width height ours_count vips_count
  for factor in 2 4; do
    width=$((input_width * factor))
    height=$((input_height * factor))
    rm -f "$out/ours.tif" "$out/vips.tif"
    ours_count=$(count_instructions "$render" --threads 1 "$input" "$out/ours.tif" "SSrw=$width" "SSrh=$height")
    vips_count=$(VIPS_CONCURRENCY=1 count_instructions "$vips" resize "$input" "$out/vips.tif" \
      "$factor" --kernel lanczos3)
    awk -v f="$factor" -v a="$ours_count" -v b="$vips_count" -v n=$((width * height)) -v c="$counter" \
      -v what="$what" \
      'BEGIN { printf "%dx 8-bit of %s on 1 thread, instructions per output pixel (%s): ours %.0f, libvips %.0f, ratio %.2f\n",
        f, what, c, a / n, b / n, a / b }'
  done
  rm -f "$out/ours.tif" "$out/vips.tif"
}
if [ -n "$counter" ]; then
  small_width=1000
  small_height=750
  "$convert" "$work/detailed8.tif" -crop ${small_width}x${small_height}+$(((source_width - small_width) / 2))+$(((source_height - small_height) / 2)) \
    +repage -depth 8 -compress none "$work/small8.tif"
  count_case "$work/small8.tif" "$small_width" "$small_height" "the middle 1000 x 750 of the detailed input"
  if [ "$counter" = perf ] || [ "${FULL_SIZE:-0}" = 1 ]; then
    count_case "$work/detailed8.tif" "$source_width" "$source_height" "the whole detailed input"
  fi
  if [ -n "$photo_cases" ]; then
    "$convert" "$work/photo8.tif" -crop ${small_width}x${small_height}+$(((source_width - small_width) / 2))+$(((source_height - small_height) / 2)) \
      +repage -depth 8 -compress none "$work/photosmall8.tif"
    count_case "$work/photosmall8.tif" "$small_width" "$small_height" "the middle 1000 x 750 of the real photograph"
    if [ "$counter" = perf ] || [ "${FULL_SIZE:-0}" = 1 ]; then
      count_case "$work/photo8.tif" "$source_width" "$source_height" "the whole real photograph"
    fi
  fi
fi
