#!/usr/bin/env bash
# The benchmark suite: bench/run.sh [runs]. Builds folixa (build/), generates the workloads
# into build/bench/ and prints the table. The peers come from Debian's packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=()
for pair in hyperfine:hyperfine m4:m4 gpp:gpp unix2dos:dos2unix python3:python3 cc:gcc make:make \
    /usr/bin/time:time node:nodejs npm:npm chromium:chromium; do
  command -v "${pair%%:*}" >/dev/null || packages+=("${pair##*:}")
done
if [ ${#packages[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && apt-get install -y -qq "${packages[@]}"
  else
    echo "The benchmark needs: sudo apt-get install ${packages[*]}" >&2
    exit 1
  fi
fi

# folixa-serve's rows drive Chromium with the browser tests' puppeteer-core.
[ -d tests/browser/node_modules ] || (cd tests/browser && npm ci --no-audit --no-fund >/dev/null)

cmake --preset release >/dev/null
cmake --build build --target folixa folixa-deps folixa-check folixa-serve folixa-lsp >/dev/null
mkdir -p build/bench
cc -O2 -o build/bench/lfconv bench/lfconv.c
cc -O2 -o build/bench/pagecopy bench/pagecopy.c
python3 bench/bench.py --folixa build/folixa --folixa-deps build/folixa-deps \
  --folixa-check build/folixa-check --folixa-serve build/folixa-serve --example examples/sitio \
  --lfconv build/bench/lfconv --pagecopy build/bench/pagecopy --work build/bench --runs "${1:-5}"

echo
echo "The language server (a scripted client, medians of 10):"
python3 bench/lsp_bench.py build/folixa-lsp build/folixa-check build/bench 10

echo
echo "folixa-serve's memory under large files:"
python3 bench/serve_memory.py build/folixa-serve build/bench

echo
echo "The scanner's inner loops (Google Benchmark):"
cmake --preset release -DFOLIXA_BENCH=ON >/dev/null
cmake --build build --target scanner_bench >/dev/null
build/bench/scanner_bench --benchmark_min_time=0.2
