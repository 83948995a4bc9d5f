#!/usr/bin/env bash
# Compares the output files of two builds of tolvan-render byte for byte over a table of renders
# (not part of CI): a speed or memory change must leave every output byte as it was.
#
#     scripts/compare-renders.sh REFERENCE [CANDIDATE]
#
# REFERENCE is a tolvan-render built before the change (for example from a worktree of main, or a
# copy of build/tolvan-render kept aside); CANDIDATE defaults to this tree's build/tolvan-render,
# which must be built, as must build/tolvan-detailed-photo, which makes the inputs. The inputs are
# synthetic photographs at 8 and 16 bits, detailed and smooth, and the bundled sample; the table
# takes each through 2x, 4x, odd factors, a reduction and high factors, each pass of the resize on
# and off (grain Ssgr, enlargement sharpening SSha, JPEG repair Ssar, texture Ssta, output
# sharpening SSom), on 1 to 8 threads, to TIFF and to JPEG. QUICK=1 runs a third of the table.
# Prints one line per difference and a summary; exits 1 when any output differs or fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reference=${1:?usage: compare-renders.sh REFERENCE [CANDIDATE]}
candidate=${2:-$root/build/tolvan-render}
maker=${MAKER:-$root/build/tolvan-detailed-photo}
for program in "$reference" "$candidate" "$maker"; do
  [ -x "$program" ] || { echo "compare-renders: $program is not an executable" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvan-compare.XXXXXX")
out=$work
if [ -d /dev/shm ] && [ -w /dev/shm ]; then out=$(mktemp -d /dev/shm/tolvan-compare.XXXXXX); fi
trap 'rm -rf "$work" "$out"' EXIT
# Preferences (the tile size's speed factor) from an empty home, the same for both sides.
export XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$XDG_CONFIG_HOME" "$HOME"

"$maker" 320 240 "$work/detailed8.tif"
"$maker" --depth 16 --seed 2 320 240 "$work/detailed16.tif"
"$maker" --smooth 300 200 "$work/smooth8.tif"
"$maker" --smooth --depth 16 --seed 3 300 200 "$work/smooth16.tif"
"$maker" 1000 750 "$work/large8.tif"
"$maker" --depth 16 --seed 4 900 600 "$work/large16.tif"
"$maker" 100 60 "$work/tiny8.tif"
"$maker" --depth 16 --seed 5 24 16 "$work/tiny16.tif"
"$maker" --seed 6 2600 1800 "$work/big8.tif"
"$maker" --depth 16 --seed 7 1800 1300 "$work/big16.tif"
cp "$root/samples/seeding.jpg" "$work/sample.jpg"

differences=0
failures=0
renders=0
# compare NAME THREADS INPUT OUTPUT_SUFFIX KEY=VALUE...
compare() {
  local name=$1 threads=$2 input=$3 suffix=$4
  shift 4
  local a="$out/reference.$suffix" b="$out/candidate.$suffix"
  rm -f "$a" "$b"
  renders=$((renders + 1))
  if ! "$reference" --threads "$threads" "$work/$input" "$a" "$@" >/dev/null 2>"$out/reference.err"; then
    echo "reference failed: $name threads=$threads $input $* ($(tail -n 1 "$out/reference.err"))"
    failures=$((failures + 1))
    return
  fi
  if ! "$candidate" --threads "$threads" "$work/$input" "$b" "$@" >/dev/null 2>"$out/candidate.err"; then
    echo "candidate failed: $name threads=$threads $input $* ($(tail -n 1 "$out/candidate.err"))"
    failures=$((failures + 1))
    return
  fi
  if ! cmp -s "$a" "$b"; then
    echo "differs: $name threads=$threads $input -> .$suffix $*"
    differences=$((differences + 1))
  fi
}

# The passes: each on at a strong setting, all off, and the defaults.
passes=(
  "defaults:"
  "all-off:SSha=0 Ssgr=0 Ssta=0 Ssar=0 SSom=0"
  "grain:Ssgr=60"
  "sharpening:SSha=100"
  "repair:Ssar=60"
  "texture:Ssta=100"
  "output-sharpening:SSom=5 SSoa=2 SSso=2.5"
  "output-sharpening-paper:SSom=3 Ssgr=0"
)
# Factors as target sizes of a W x H input: 2x, 4x, odd per axis (Stretch), a reduction, and a
# crop to another shape.
sizes_of() {
  local w=$1 h=$2
  echo "2x:SSrw=$((w * 2)) SSrh=$((h * 2))"
  echo "4x:SSrw=$((w * 4)) SSrh=$((h * 4))"
  echo "odd:SSrm=SSrs SSrw=$((w * 33 / 10 + 1)) SSrh=$((h * 27 / 10))"
  echo "reduce:SSrw=$((w * 6 / 10)) SSrh=$((h * 6 / 10))"
  echo "crop:SSrw=$((w * 3)) SSrh=$((w * 3))"
}
thread_counts=(1 2 3 8)
step=0
for input in detailed8.tif detailed16.tif smooth8.tif smooth16.tif sample.jpg; do
  case $input in
    sample.jpg) w=2000 h=1125 ;;
    smooth*) w=300 h=200 ;;
    *) w=320 h=240 ;;
  esac
  while IFS= read -r size; do
    size_name=${size%%:*}
    size_keys=${size#*:}
    for pass in "${passes[@]}"; do
      pass_name=${pass%%:*}
      pass_keys=${pass#*:}
      for threads in "${thread_counts[@]}"; do
        step=$((step + 1))
        if [ "${QUICK:-0}" = 1 ] && [ $((step % 3)) != 0 ]; then continue; fi
        # The sample is large: it goes through the table on 1 and 8 threads only, to TIFF.
        if [ "$input" = sample.jpg ] && [ "$threads" != 1 ] && [ "$threads" != 8 ]; then continue; fi
        suffix=tif
        [ $((step % 5)) = 0 ] && [ "$input" != sample.jpg ] && suffix=jpg
        # shellcheck disable=SC2086
        compare "$size_name/$pass_name" "$threads" "$input" "$suffix" $size_keys $pass_keys
      done
    done
  done < <(sizes_of "$w" "$h")
done

# Several tiles and bands, at both depths, and to JPEG.
for threads in 1 3 8 15; do
  compare large-4x "$threads" large8.tif tif SSrw=4000 SSrh=3000
  compare large-2x-grain "$threads" large16.tif tif SSrw=1800 SSrh=1200 Ssgr=40
  compare large-3x-jpeg "$threads" large8.tif jpg SSrw=3000 SSrh=2250 SSha=80
done
# Tiles whose shared planes (4 MiB and more) give their rows back as the strips pass them.
for threads in 2 8 15; do
  compare big-2x "$threads" big8.tif tif SSrw=5200 SSrh=3600
  compare big-3x-texture "$threads" big8.tif jpg SSrw=7800 SSrh=5400 Ssta=100 Ssgr=0
  compare big16-2x "$threads" big16.tif tif SSrw=3600 SSrh=2600 Ssar=40
done
# High factors, where margins are wide: 80x by 4x, 40x, 100x, and 300x.
for threads in 1 2 8; do
  compare high-80x "$threads" tiny8.tif tif SSrm=SSrs SSrw=8000 SSrh=240
  compare high-40x "$threads" tiny8.tif tif SSrw=4000 SSrh=2400
  compare high-100x "$threads" tiny16.tif tif SSrw=2400 SSrh=1600 Ssgr=30
  compare high-300x "$threads" tiny16.tif tif SSrm=SSrs SSrw=7200 SSrh=320
done

echo "$renders renders compared: $differences differ, $failures failed"
[ "$differences" = 0 ] && [ "$failures" = 0 ]
