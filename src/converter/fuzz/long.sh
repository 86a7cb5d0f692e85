#!/usr/bin/env bash
# Longer fuzzing of each converter with AddressSanitizer and UndefinedBehaviorSanitizer, for
# a given time per converter (an hour each by default), seeded from the shared corpus and the
# regression inputs. Findings (crashes, leaks, timeouts (see TIMEOUT), memory over 4 GB, slow
# units) are copied into src/converter/tests/regressions/<kind>/, which the normal tests
# replay; the run goes on with the next converter after a finding.
#
#   src/converter/fuzz/long.sh [seconds-per-converter] [kind...]    (default 3600, docx xlsx html)
#
# Environment: BUILD_DIR (default build-fuzz), CORPUS (default ../shared/corpus beside the
# repository), JOBS (parallel fuzzing processes per converter, default 1), TIMEOUT (seconds one
# input may take before it counts as a slow unit or a timeout, default 10; the sanitizers slow the large shared
# workbooks to about that much on a loaded machine).
set -euo pipefail

seconds="${1:-3600}"
shift || true
kinds=("$@")
(( ${#kinds[@]} )) || kinds=(docx xlsx html)
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="${BUILD_DIR:-$root/build-fuzz}"
corpus="${CORPUS:-$root/../shared/corpus}"
jobs="${JOBS:-1}"
timeout="${TIMEOUT:-10}"
regressions="$root/src/converter/tests/regressions"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLORA_FUZZ=ON -DQUILLORA_SANITIZE=ON >/dev/null
cmake --build "$build" --target fuzz_docx fuzz_xlsx fuzz_html -j2 >/dev/null

seed_dirs() {
  case "$1" in
    docx) echo "$corpus/docx" "$corpus/docx/malformed" "$corpus/fuzz/zip" ;;
    xlsx) echo "$corpus/xlsx" "$corpus/xlsx/malformed" "$corpus/fuzz/zip" ;;
    html) echo "$corpus/html/real-pages" "$corpus/html/turndown" "$corpus/html/html-to-markdown-golden" \
               "$corpus/html/pandoc" "$corpus/fuzz/html" ;;
  esac
  echo "$regressions/$1"
}

status=0
for kind in "${kinds[@]}"; do
  work="$build/fuzz-long/$kind"
  mkdir -p "$work/corpus" "$work/artifacts"
  rm -f "$work"/artifacts/*  # findings of an earlier run were copied already
  seeds=()
  for dir in $(seed_dirs "$kind"); do [ -d "$dir" ] && seeds+=("$dir"); done
  echo "== fuzz_$kind: ${seconds}s, $jobs job(s)"
  start=$(date +%s)
  # With several jobs libFuzzer writes one log per job into the current folder.
  (cd "$work" && ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$build/src/converter/fuzz_$kind" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=4096 \
    -report_slow_units="$timeout" -max_len=1048576 -print_final_stats=1 -jobs="$jobs" -workers="$jobs" \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" >"$work/log.txt" 2>&1) || true
  found=0
  for artifact in "$work"/artifacts/*; do
    [ -e "$artifact" ] || continue
    cp -n "$artifact" "$regressions/$kind/$(basename "$artifact")"
    echo "   finding: $(basename "$artifact") -> src/converter/tests/regressions/$kind/"
    found=1
  done
  (( found )) && status=1
  echo "   ran $(( $(date +%s) - start )) s; $(grep -hE '^stat::number_of_executed_units' "$work"/log.txt "$work"/fuzz-*.log 2>/dev/null | tail -1 || true)"
done
exit "$status"
