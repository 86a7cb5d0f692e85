#!/usr/bin/env bash
# Conversion benchmark: prints figures, asserts nothing.
#
#   bench/convert/run.sh [BUILD_DIR]      (default: build-conv; needs <BUILD_DIR>/quillora-convert)
#
# Generates a ~50-page DOCX, an XLSX with 100,000 cells and a 2 MB HTML page
# (make_inputs.py), then times, best of RUNS (default 5) runs each:
#   quillora-convert on each input;
#   the floor of each: a bare libzip + libxml2 reader pass over word/document.xml, a bare
#   gumbo parse + walk, and `unzip -p` of the workbook;
#   pandoc (-t gfm) on the DOCX and the HTML (pandoc has no XLSX reader before 3.x).
# Peak memory is the maximum resident set size reported by /usr/bin/time.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-${BUILD_DIR:-$root/build-conv}}"
[[ "$build" = /* ]] || build="$root/$build"
runs="${RUNS:-5}"
tool="$build/quillora-convert"
work="$build/bench-convert"
mkdir -p "$work"

[ -x "$tool" ] || { echo "missing $tool: cmake --build $build --target quillora-convert" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package: time)" >&2; exit 1; }

python3 "$here/make_inputs.py" "$work"
c++ -O2 -std=c++20 -o "$work/baseline" "$here/baseline.cpp" \
  $(pkg-config --cflags --libs libzip libxml-2.0 gumbo)

# best_of NAME CMD... : fastest wall time (s) and the largest peak RSS (MB) over the runs
declare -A secs mem
best_of() {
  local name="$1"; shift
  local best="" peak=0
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || {
      echo "$name failed: $(head -c 300 "$work/err.txt")" >&2; secs[$name]=""; return; }
    read -r t m <"$work/time.txt"
    # %e has only 10 ms resolution; below that, the runs are timed again with date.
    local start end
    start=$(date +%s%N); "$@" >/dev/null 2>&1; end=$(date +%s%N)
    t=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    (( m > peak )) && peak=$m
  done
  secs[$name]=$best
  mem[$name]=$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')
}

have_pandoc=0
command -v pandoc >/dev/null && have_pandoc=1

best_of docx       "$tool" "$work/large.docx"
best_of docx_floor "$work/baseline" docx "$work/large.docx"
best_of xlsx       "$tool" "$work/cells.xlsx"
best_of xlsx_floor unzip -p "$work/cells.xlsx"
best_of html       "$tool" "$work/page.html"
best_of html_floor "$work/baseline" html "$work/page.html"
if (( have_pandoc )); then
  best_of docx_pandoc pandoc -f docx -t gfm "$work/large.docx"
  best_of html_pandoc pandoc -f html -t gfm "$work/page.html"
fi

ratio() { [ -n "${secs[$1]:-}" ] && [ -n "${secs[$2]:-}" ] && awk -v a="${secs[$1]}" -v b="${secs[$2]}" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else print "-" }' || echo "-"; }

printf "inputs: large.docx %s bytes, cells.xlsx %s bytes, page.html %s bytes (best of %s runs)\n" \
  "$(stat -c %s "$work/large.docx")" "$(stat -c %s "$work/cells.xlsx")" "$(stat -c %s "$work/page.html")" "$runs"
printf "%-6s %10s %9s %12s %10s %12s %12s\n" input quillora peak-MB floor vs-floor pandoc pandoc/ours
for k in docx xlsx html; do
  printf "%-6s %9ss %9s %11ss %10s %11ss %12s\n" "$k" "${secs[$k]:--}" "${mem[$k]:--}" "${secs[${k}_floor]:--}" \
    "$(ratio "$k" "${k}_floor")" "${secs[${k}_pandoc]:--}" "$(ratio "${k}_pandoc" "$k")"
done
echo "floors: docx = libzip + libxml2 reader pass, xlsx = unzip -p, html = gumbo parse + walk"
echo "goals: docx within 3x of its floor, xlsx within 5x, html within 2x; at least 10x faster than pandoc"

# One machine-readable line per figure (bench/run-all gathers them), times in ms.
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
declare -A floor_name=([docx]="libzip + libxml2 reader pass" [xlsx]="unzip -p" [html]="gumbo parse + walk")
declare -A floor_goal=([docx]=3 [xlsx]=5 [html]=2)
for k in docx xlsx html; do
  [ -n "${secs[$k]:-}" ] || continue
  [ -n "${secs[${k}_floor]:-}" ] && printf 'BENCH-FIGURE {"section":"convert","figure":"%s conversion","value":%s,"unit":"ms","anchor":"%s","anchorValue":%s,"goal":"≤ %s× anchor"}\n' \
    "$k" "$(ms "${secs[$k]}")" "${floor_name[$k]}" "$(ms "${secs[${k}_floor]}")" "${floor_goal[$k]}"
  [ -n "${secs[${k}_pandoc]:-}" ] && printf 'BENCH-FIGURE {"section":"convert","figure":"%s conversion","value":%s,"unit":"ms","anchor":"pandoc","anchorValue":%s,"goal":"≤ 0.1× anchor"}\n' \
    "$k" "$(ms "${secs[$k]}")" "$(ms "${secs[${k}_pandoc]}")"
done
exit 0
