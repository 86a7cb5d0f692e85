#!/usr/bin/env bash
# Builds the converters' libFuzzer targets with clang (ASan + UBSan) and runs each for a
# bounded time, seeded from the shared test corpus.
#
#   src/converter/fuzz/run.sh [seconds-per-target]     (default 20)
#
# Environment: BUILD_DIR (default build-fuzz), CORPUS (default ../shared/corpus beside the
# repository). Crashes and new inputs stay in $BUILD_DIR/fuzz-work/<target>/.
set -euo pipefail

seconds="${1:-20}"
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="${BUILD_DIR:-$root/build-fuzz}"
corpus="${CORPUS:-$root/../shared/corpus}"
jobs="${JOBS:-2}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLORA_FUZZ=ON -DQUILLORA_SANITIZE=ON >/dev/null
cmake --build "$build" --target fuzz_docx fuzz_xlsx fuzz_html -j"$jobs" >/dev/null

seed_dirs() {  # the corpus folders that hold inputs for one target, and its regression inputs
  echo "$root/src/converter/tests/regressions/$1"
  case "$1" in
    docx) echo "$corpus/docx" "$corpus/docx/malformed" "$corpus/fuzz/zip" ;;
    xlsx) echo "$corpus/xlsx" "$corpus/xlsx/malformed" "$corpus/fuzz/zip" ;;
    html) echo "$corpus/html/real-pages" "$corpus/html/turndown" "$corpus/html/html-to-markdown-golden" \
               "$corpus/html/pandoc" "$corpus/fuzz/html" ;;
  esac
}

status=0
for kind in docx xlsx html; do
  work="$build/fuzz-work/$kind"
  mkdir -p "$work/corpus" "$work/artifacts"
  seeds=()
  for dir in $(seed_dirs "$kind"); do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  echo "== fuzz_$kind: ${seconds}s"
  # New inputs go to the first (writable) folder; the shared corpus is only read.
  if ! ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
      "$build/src/converter/fuzz_$kind" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -max_len=1048576 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
      "$work/corpus" "${seeds[@]}" 2>"$work/log.txt"; then
    echo "fuzz_$kind FAILED; see $work/log.txt and $work/artifacts/"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/log.txt" | sed 's/^/   /' || true
done
exit "$status"
