#!/usr/bin/env bash
# Fails when a layer includes a header of a layer above it or test support (testing/, a tests/
# folder), or reaches out with "../".
# A file's layer, and an included header's layer, is the longest folder prefix in the table.
# Tests, fuzz targets, benchmarks, tools and test support sit above everything and are not checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

engine="base imaging render filter"
core="$engine app settings ipc"
# layer folder : the layer folders its sources may include from
table="
base:base
imaging:$engine
render:$engine
filter:$engine
app:$core
settings:$core
ipc:base ipc
ui:$core ui share
product:$core product
product/widgets:$core ui product product/widgets
share:$core share
app/program:$core ui product product/widgets share app/program
plugin:base ipc plugin
installer:base installer
installer/wizard:base ui installer installer/wizard
installer/programs:base ui installer installer/wizard installer/programs
"

git ls-files '*.h' '*.cpp' '*.hpp' '*.cxx' |
  grep -vE '(^|/)(tests|fuzz)/|^(testing|tools|bench)/' |
  xargs -r grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
  awk -v table="$table" '
    BEGIN {
      n = split(table, rows, "\n")
      for (i = 1; i <= n; i++) {
        if (rows[i] == "") continue
        split(rows[i], kv, ":"); allowed[kv[1]] = " " kv[2] " "
      }
      status = 0
    }
    function layer_of(path,   key, best) {
      best = ""
      for (key in allowed)
        if (index(path, key "/") == 1 && length(key) > length(best)) best = key
      return best
    }
    {
      split($0, parts, ":"); file = parts[1]; line = parts[2]
      match($0, /"[^"]+"/); target = substr($0, RSTART + 1, RLENGTH - 2)
      layer = layer_of(file)
      if (layer == "") next
      if (index(target, "../") > 0) {
        printf "%s:%s: relative include \"%s\"\n", file, line, target > "/dev/stderr"; status = 1; next
      }
      if (target ~ /^testing\// || target ~ /(^|\/)tests\//) {
        printf "%s:%s: layer %s includes test support \"%s\"\n", file, line, layer, target > "/dev/stderr"
        status = 1; next
      }
      included = layer_of(target)
      if (included == "") next
      if (index(allowed[layer], " " included " ") == 0) {
        printf "%s:%s: layer %s includes \"%s\" from a layer above it\n", file, line, layer, target > "/dev/stderr"
        status = 1
      }
    }
    END {
      if (status == 0) print "Layer check: no upward includes."
      exit status
    }'
