#!/usr/bin/env bash
# Builds the tree and runs what it has to run so far.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_TESTS=OFF >/dev/null
cmake --build build/run -j "$(nproc)"
if [ -x build/run/www/vekweb ]; then
  exec build/run/www/vekweb "$@"
fi
echo "built the libraries; the vekweb program is not built yet"
