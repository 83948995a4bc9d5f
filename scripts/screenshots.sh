#!/usr/bin/env bash
# Writes a PNG of every window, dialog and page into build/screenshots/ for a person to look at.
# Not part of CI. Runs the tours (tools/tours/) under a virtual X server (xvfb-run -a).
#   scripts/screenshots.sh            build (in build/) first, then take the screenshots
#   scripts/screenshots.sh --no-build use what build/ already holds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
out="$build/screenshots"

if [[ "${1:-}" != "--no-build" ]]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --parallel "${TOLVAN_JOBS:-3}" --target installer-screenshot-tour ui-screenshot-tour product-screenshot-tour \
    app-screenshot-tour crop-screenshot-tour upload-screenshot-tour
  # The 16-bit photograph of the editor's second tour (built with the benchmarks).
  cmake --build "$build" --parallel "${TOLVAN_JOBS:-3}" --target tolvan-detailed-photo >/dev/null 2>&1 || true
fi
mkdir -p "$out"
# Only what the tours write now: a picture a tour no longer takes is not left behind.
rm -f "$out"/*.png
rm -rf "$out/16-bit"
tours="$build/tools/tours"

# The installer: every page over a fixture payload and fixture hosts in a temporary folder.
xvfb-run -a -s "-screen 0 1280x1024x24" "$tours/installer-screenshot-tour" "$out"

# The widgets layer's dialogs over settings made up in a temporary folder.
xvfb-run -a -s "-screen 0 1280x1024x24" "$tours/ui-screenshot-tour" "$out"

# The crop rectangle over the preview of the sample photograph: zooms, grid, hover.
xvfb-run -a -s "-screen 0 1280x1024x24" "$tours/crop-screenshot-tour" "$out"

# The product editor's controls and its preferences page over a made-up document.
xvfb-run -a -s "-screen 0 1280x1024x24" "$tours/product-screenshot-tour" "$out"

# The application on the sample photograph and a mirrored copy, with preferences in a temporary
# folder and a product data folder holding the factory settings and presets, as installed: the
# product's editor as it opens, in Crop && Resize with a print-size preset, enlarged, and with
# every pass of the enlargement on at the actual pixels; then the generic
# filter window as it opens, in split view, and with the side panes hidden.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/share"
cp -R "$root/settings/factory/." "$home/share/"
XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" TOLVAN_SHARE_DIR="$home/share" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$tours/app-screenshot-tour" "$out" "$root/samples/seeding.jpg"
# The same editor tour on a 16-bit TIFF, a detailed photograph of the sample's size, into 16-bit/:
# the preview of every pass at 16 bits.
if [[ -x "$build/tolvan-detailed-photo" ]]; then
  mkdir -p "$out/16-bit"
  "$build/tolvan-detailed-photo" --depth 16 2000 1125 "$home/detailed16.tif"
  XDG_CONFIG_HOME="$home/config-16" XDG_DATA_HOME="$home/data-16" XDG_CACHE_HOME="$home/cache" TOLVAN_SHARE_DIR="$home/share" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$tours/app-screenshot-tour" "$out/16-bit" "$home/detailed16.tif"
fi
XDG_CONFIG_HOME="$home/config-generic" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" TOLVAN_SHARE_DIR="$home/share" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$tours/app-screenshot-tour" --generic "$out" \
  "$root/samples/seeding.jpg"
# The whole screen while the editor names a photograph it cannot load: before the window opens on
# the sample, and when nothing is left to open.
XDG_CONFIG_HOME="$home/config-unloadable" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" TOLVAN_SHARE_DIR="$home/share" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$tours/app-screenshot-tour" --unloadable "$out" \
  "$root/samples/seeding.jpg"

# The box of a start with nothing to open; the question whether to replace a saved setting.
XDG_CONFIG_HOME="$home/config-ends" XDG_DATA_HOME="$home/data-ends" XDG_CACHE_HOME="$home/cache" TOLVAN_SHARE_DIR="$home/share" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$tours/app-screenshot-tour" --ends "$out" \
  "$root/samples/seeding.jpg"

# The upload dialog against the fake photo-sharing service (built with the tests only).
if [[ -x "$tours/upload-screenshot-tour" ]]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$tours/upload-screenshot-tour" "$out"
fi

echo "screenshots in $out"
