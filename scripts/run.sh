#!/usr/bin/env bash
# Installs what is missing, builds, and enlarges the bundled sample photograph 4x.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
output="$root/build/seeding-4x.jpg"
"$root/build/tolvan-render" "$root/samples/seeding.jpg" "$output" SSrw=8000 SSrh=4500
echo "Enlarged samples/seeding.jpg (2000 x 1125) 4x to $output"
