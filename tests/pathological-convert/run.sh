#!/usr/bin/env bash
# Pathological converter inputs through quillora-convert, each against a time budget:
#
#   tests/pathological-convert/run.sh [BUILD_DIR]     (default: build)
#
# Prints each input's time, peak memory, its share of the budget and what the tool answered
# (Markdown, or its one-line message). Like the benchmarks it measures rather than asserts:
# it fails only when an input takes more than ten times its budget, uses more than 4 GB, or
# ends the tool by a signal instead of an answer, so a slow or busy machine cannot fail it.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
[[ "$build" = /* ]] || build="$root/$build"
tool="$build/quillora-convert"
work="$build/pathological-convert"
[ -x "$tool" ] || { echo "missing $tool: cmake --build $build --target quillora-convert" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package: time)" >&2; exit 1; }

mkdir -p "$work"
# The inputs take a while to write; they are kept until the generator changes.
stamp="$work/.made-by-$(sha1sum "$here/make_inputs.py" | cut -c1-12)"
if [ ! -e "$stamp" ]; then
  rm -f "$work"/.made-by-*
  python3 "$here/make_inputs.py" "$work"
  touch "$stamp"
fi

# input  budget-seconds
budgets=(
  "many-sheets.xlsx 1"
  "overlapping-entries.xlsx 1"
  "attributes.html 1"
  "nested-quotes.html 10"
  "nested-lists.html 10"
  "friendly.html 10"
)

status=0
printf "%-26s %9s %9s %8s  %s\n" input seconds peak-MB budget answer
for entry in "${budgets[@]}"; do
  read -r name budget <<<"$entry"
  limit=$((budget * 10))
  rc=0
  /usr/bin/time -f "%e %M" -o "$work/time.txt" timeout -s KILL "$limit" "$tool" "$work/$name" \
    >"$work/out.md" 2>"$work/err.txt" || rc=$?
  # The last line holds the figures (a failing command adds a line above them).
  read -r secs kb < <(tail -n 1 "$work/time.txt" 2>/dev/null) || { secs="$limit"; kb=0; }
  [[ "$secs" =~ ^[0-9.]+$ ]] || { secs="$limit"; kb=0; }
  if (( rc == 0 )); then
    answer="Markdown, $(stat -c %s "$work/out.md") bytes"
  else
    answer="$(head -c 120 "$work/err.txt" | tr '\n' ' ')"
  fi
  share=$(awk -v s="$secs" -v b="$budget" 'BEGIN { printf "%.0f%%", 100 * s / b }')
  mb=$(awk -v k="$kb" 'BEGIN { printf "%.0f", k / 1024 }')
  verdict=""
  # 1-5 are the tool's documented refusals (see quillora-convert --help); anything else is a crash.
  if (( rc > 5 )); then verdict="FAILED: ended with status $rc"; status=1; fi
  if awk -v s="$secs" -v l="$limit" 'BEGIN { exit !(s >= l) }'; then verdict="FAILED: over 10x its budget"; status=1; fi
  if (( kb > 4 * 1024 * 1024 )); then verdict="FAILED: over 4 GB"; status=1; fi
  printf "%-26s %9s %9s %8s  %s %s\n" "$name" "$secs" "$mb" "$share" "$answer" "$verdict"
done
exit "$status"
