#!/usr/bin/env bash
# Installs what is missing, builds, and has the application enlarge the bundled sample photograph
# 4x without a window: TolvanApp -no-ui, with a private settings home under build/ whose last used
# setting (seeded from samples/tolvan3.conf) asks for 8000 x 4500 pixels.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo

app="$root/build/TolvanApp.app/Contents/Linux/TolvanApp"
home="$root/build/run-home"
rm -rf "$home"
mkdir -p "$home/config/Quorvane" "$home/data" "$home/cache"
cp "$root/samples/tolvan3.conf" "$home/config/Quorvane/tolvan3.conf"

cd "$root"
XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  "$app" -no-ui -f:samples/seeding.jpg -s:build/seeding-4x.jpg

echo
echo "Enlarged samples/seeding.jpg (2000 x 1125) 4x to $root/build/seeding-4x.jpg (8000 x 4500)."
echo "To open the editor on it (needs a display; OK renders it again over itself):"
echo "  $app $root/build/seeding-4x.jpg"
