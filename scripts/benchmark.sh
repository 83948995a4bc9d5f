#!/usr/bin/env bash
# Whole-render benchmark against ImageMagick's Lanczos resize (not part of CI).
#
# Makes a 4000 x 3000 photograph from the bundled sample, then measures, as medians of
# interleaved runs, the default-settings 4x and 2x enlargements and the 50 % reduction at
# 8 and 16 bits with 8 threads and with 2. Prints our time, the peer's time, their ratio and
# our peak memory.
#
#     scripts/benchmark.sh [RUNS]        (default 5 runs per case)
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
trap 'rm -rf "$work"' EXIT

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

printf '%-22s %7s %9s %9s %7s %10s\n' case threads ours_s peer_s ratio peak_mib
for threads in 8 2; do
  for depth in 8 16; do
    if [ "$depth" = 8 ]; then input="$work/photo8.jpg"; ext=jpg; else input="$work/photo16.tif"; ext=tif; fi
    for case in "4x:16000:12000" "2x:8000:6000" "half:2000:1500"; do
      IFS=: read -r name width height <<<"$case"
      ours=(); peer=(); peak=0
      for ((run = 1; run <= runs; run++)); do
        start=$(date +%s.%N)
        line=$("$render" --threads "$threads" "$input" "$work/ours.$ext" "SSrw=$width" "SSrh=$height" | tail -n 1)
        ours+=("$(seconds "$start")")
        rss=$(sed -n 's/.*peak_rss_mib=\([0-9.]*\).*/\1/p' <<<"$line")
        peak=$(awk -v a="$rss" -v b="$peak" 'BEGIN { print (a > b) ? a : b }')
        start=$(date +%s.%N)
        "$convert" -limit thread "$threads" "$input" -filter Lanczos -resize "${width}x${height}!" "$work/peer.$ext"
        peer+=("$(seconds "$start")")
      done
      ours_median=$(printf '%s\n' "${ours[@]}" | median)
      peer_median=$(printf '%s\n' "${peer[@]}" | median)
      ratio=$(awk -v a="$ours_median" -v b="$peer_median" 'BEGIN { print a / b }')
      printf '%-22s %7d %9.2f %9.2f %7.2f %10.0f\n' "$name ${depth}-bit" "$threads" "$ours_median" \
        "$peer_median" "$ratio" "$peak"
    done
  done
done
