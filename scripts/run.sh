#!/usr/bin/env bash
# Installs what is missing, builds the application (only it: the tests and benchmarks are left to
# scripts/test.sh), and has it enlarge the bundled sample photograph 4x without a window:
# TolvanApp -no-ui, with a private settings home under build/ whose last used setting (seeded
# from samples/tolvan3.conf) asks for 8000 x 4500 pixels. TOLVAN_JOBS limits the compile jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The same configuration as scripts/test.sh's normal build, so that the two share build/.
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -- TolvanApp

app="$root/build/TolvanApp.app/Contents/Linux/TolvanApp"
home="$root/build/run-home"
rm -rf "$home"
mkdir -p "$home/config/Quorvane" "$home/data" "$home/cache"
cp "$root/samples/tolvan3.conf" "$home/config/Quorvane/tolvan3.conf"

cd "$root"
XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  "$app" -no-ui -f:samples/seeding.jpg -s:build/seeding-4x.jpg

# A path with blanks is quoted so that the command can be pasted as it stands.
quote() { printf '%q' "$1"; }
echo
echo "Enlarged samples/seeding.jpg (2000 x 1125) 4x to $root/build/seeding-4x.jpg (8000 x 4500)."
echo "To open the editor on it (needs a display; OK renders it again over itself):"
echo "  TOLVAN_SHARE_DIR=$(quote "$root/settings/factory") $(quote "$app") $(quote "$root/build/seeding-4x.jpg")"
