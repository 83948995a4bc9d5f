#!/usr/bin/env bash
# Installs the Debian packages the build needs; quiet and idempotent.
set -euo pipefail

packages=(cmake ninja-build pkg-config g++ ccache qtbase5-dev qtbase5-dev-tools libboost-dev
  libjpeg62-turbo-dev libtiff-dev libexempi-dev liblcms2-dev libgtest-dev libgmock-dev
  libbenchmark-dev libhwy-dev xvfb xauth)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

log=$(mktemp /tmp/tolvan-apt.XXXXXX.log)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
if ! { $sudo apt-get update -qq &&
       $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
         -o DPkg::Lock::Timeout=300 "${packages[@]}"; } >"$log" 2>&1; then
  echo "Package installation failed; last lines of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
rm -f "$log"
