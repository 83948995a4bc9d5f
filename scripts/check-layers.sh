#!/usr/bin/env bash
# Fails when a layer includes a header of a layer above it (or reaches out with "../").
# Tests, fuzz targets, benchmarks, tools and test support sit above everything and are not checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

engine="base imaging render filter"
# folder -> the top folders its sources may include from
declare -A allowed=(
  [base]="base"
  [imaging]="$engine"
  [render]="$engine"
  [filter]="$engine"
  [app]="$engine app ipc"
  [ipc]="base ipc"
  [settings]="$engine app settings"
  [ui]="$engine app ipc settings ui"
  [product]="$engine app ipc settings ui product"
  [share]="$engine app settings ui share"
  [plugin]="base ipc plugin"
  [installer]="base installer"
)

status=0
while IFS= read -r file; do
  case "$file" in
    */tests/*|*/fuzz/*|testing/*|tools/*|bench/*) continue ;;
  esac
  layer=${file%%/*}
  [ -n "${allowed[$layer]+set}" ] || continue
  while IFS=: read -r line include; do
    target=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$include")
    if [[ "$target" == *../* ]]; then
      echo "$file:$line: relative include \"$target\"" >&2; status=1; continue
    fi
    [[ "$target" == */* ]] || continue # a header beside the source
    top=${target%%/*}
    if [[ " ${allowed[$layer]} " != *" $top "* ]]; then
      echo "$file:$line: layer '$layer' includes \"$target\" from a layer above it" >&2; status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | cut -d: -f1,2- || true)
done < <(git ls-files '*.h' '*.cpp' '*.hpp' '*.cxx')

[ $status -eq 0 ] && echo "Layer check: no upward includes."
exit $status
