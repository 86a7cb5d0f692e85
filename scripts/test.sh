#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: native unit tests,
# the page's unit tests, a short fuzzing pass over the converters, the end-to-end tests of
# the real application under Xvfb (installed copies among them), and the Debian package.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh

cmake -S . -B build -DQUILLORA_TESTING=ON >/dev/null
cmake --build build -j"$(nproc)"

echo "== native unit tests"
ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== page unit tests"
npx tsc --noEmit -p tsconfig.json
npx vitest run
npx vitest run --config vitest.scaling.config.ts

echo "== pathological converter inputs"
tests/pathological-convert/run.sh build

echo "== hostile Markdown inputs through the renderer (figures; fails only at ten times a budget)"
node bench/render/run.mjs bench/render/hostile.bench.ts --check

if [[ -x src/converter/fuzz/run.sh ]]; then
  echo "== converter fuzzing (short)"
  src/converter/fuzz/run.sh "${QUILLORA_FUZZ_SECONDS:-10}"
fi

echo "== end-to-end tests"
npx vitest run --config vitest.e2e.config.ts

echo "== Debian package"
deb="$(scripts/package-deb.sh | tail -n 1)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)"
tests/package/check-deb.sh "$deb" "$version"

echo "== hostile Markdown inputs in the real window (figures; fails only at ten times a budget)"
QUILLORA_HOSTILE_CHECK=1 npx vitest run --config bench/workspace/vitest.config.ts bench/render/hostile.app.bench.ts
