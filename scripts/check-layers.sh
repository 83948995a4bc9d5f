#!/usr/bin/env bash
# Checks the include graph of the product's sources (tests, fuzz targets, benchmarks, tools and test
# support sit above everything and are not checked). Fails on:
# - a layer folder including a header of a folder its row of the table does not list (a folder
#   above it), test support (testing/, a tests/ folder), or anything through "../";
# - two units of different folders that include each other, directly or through others (a unit
#   is a header and the source of the same name; a circle inside one folder is that folder's
#   business).
# A file's folder, and an included header's, is the longest folder prefix in the table. Inside the
# engine the folders stack one way: imaging, then render/ddt, then render, then filter.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

engine="base imaging render/ddt render filter"
core="$engine app settings ipc"
# layer folder : the layer folders its sources may include from. app/ and settings/ form one target,
# but include one way only: settings/ uses app/ (the host adapter, the product identity), never
# the other way.
table="
base:base
imaging:base imaging
render/ddt:base imaging render/ddt
render:base imaging render/ddt render
filter:$engine
app:$engine app ipc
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

includes=$(git ls-files '*.h' '*.cpp' '*.hpp' '*.cxx' |
  grep -vE '(^|/)(tests|fuzz)/|^(testing|tools|bench)/' |
  xargs -r grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' || true)

layers_ok=0
printf '%s\n' "$includes" |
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
        printf "%s:%s: folder %s includes test support \"%s\"\n", file, line, layer, target > "/dev/stderr"
        status = 1; next
      }
      included = layer_of(target)
      if (included == "") next
      if (index(allowed[layer], " " included " ") == 0) {
        printf "%s:%s: folder %s includes \"%s\" from a folder above it\n", file, line, layer, target > "/dev/stderr"
        status = 1
      }
    }
    END {
      if (status == 0) print "Layer check: no folder includes a header of a folder above it."
      exit status
    }' || layers_ok=1

# Unit graph: an edge from the including file's unit to the included header's unit. An include
# without a folder names a header beside the file (or a generated one) and stays in its folder.
cycles_ok=0
printf '%s\n' "$includes" |
  awk '
    function unit_of(path) { sub(/\.[^.\/]*$/, "", path); return path }
    function folder_of(path) { if (match(path, /\/[^\/]*$/)) return substr(path, 1, RSTART - 1); return "" }
    $0 != "" {
      split($0, parts, ":"); file = parts[1]
      match($0, /"[^"]+"/); target = substr($0, RSTART + 1, RLENGTH - 2)
      if (index(target, "/") == 0) next
      from = unit_of(file); to = unit_of(target)
      if (from == to || ((from, to) in edge)) next
      edge[from, to] = 1; out[from] = out[from] " " to
      example[from, to] = file ":" parts[2]
    }
    # Breadth-first search for a path of units from start to goal; fills via[] with predecessors.
    function reaches(start, goal,   head, tail, queue, seen, node, n, next_units, i, w) {
      delete via; head = 0; tail = 0; queue[tail++] = start; seen[start] = 1
      while (head < tail) {
        node = queue[head++]
        n = split(out[node], next_units, " ")
        for (i = 1; i <= n; i++) {
          w = next_units[i]
          if (w in seen) continue
          seen[w] = 1; via[w] = node
          if (w == goal) return 1
          queue[tail++] = w
        }
      }
      return 0
    }
    END {
      status = 0
      for (key in edge) {
        split(key, ends, SUBSEP); a = ends[1]; b = ends[2]
        if (folder_of(a) == folder_of(b)) continue
        if (!reaches(b, a)) continue
        chain = a; w = a
        while (w != b) { w = via[w]; chain = w " -> " chain }
        printf "%s: include cycle between units of different folders: %s -> %s\n", example[a, b], a, chain > "/dev/stderr"
        status = 1
      }
      if (status == 0) print "Layer check: no include cycle between units of different folders."
      exit status
    }' || cycles_ok=1

exit $((layers_ok | cycles_ok))
