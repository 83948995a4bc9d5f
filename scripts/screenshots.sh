#!/usr/bin/env bash
# Writes a PNG of every window, dialog and page into build/screenshots/ for a person to look at.
# Not part of CI. Runs the programs under a virtual X server (xvfb-run -a).
#   scripts/screenshots.sh            build (in build/) first, then take the screenshots
#   scripts/screenshots.sh --no-build use what build/ already holds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
out="$build/screenshots"

if [[ "${1:-}" != "--no-build" ]]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --parallel 3 --target installer-screenshot-tour ui-screenshot-tour upload-screenshot-tour
fi
mkdir -p "$out"

# The installer: every page over a fixture payload and fixture hosts in a temporary folder.
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/installer/installer-screenshot-tour" "$out"

# The widgets layer's dialogs over settings made up in a temporary folder.
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/ui/ui-screenshot-tour" "$out"

# The upload dialog against the fake photo-sharing service (built with the tests only).
if [[ -x "$build/ui/upload-screenshot-tour" ]]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/ui/upload-screenshot-tour" "$out"
fi

# The application has no windows yet; its screenshots join here when it has.

echo "screenshots in $out"
