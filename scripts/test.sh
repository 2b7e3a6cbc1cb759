#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, then builds and runs every test three ways:
# the plain build (warnings are errors), the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the libFuzzer targets over their seed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=$(nproc)

packages=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev
          libbenchmark-dev zlib1g-dev libicu-dev libcrypt-dev libtirpc-dev libc-bin ncompress
          gzip tzdata locales openjdk-17-jdk-headless)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "missing packages (install them as root): ${missing[*]}" >&2
    exit 1
  fi
fi

run_suite() {   # run_suite <build dir> <cmake options>...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

echo "== plain build"
run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_WERROR=ON -DVEK_BENCH=ON
echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVEK_WERROR=ON -DVEK_SANITIZE=ON
if ls fuzz/*.cmake >/dev/null 2>&1; then
  echo "== fuzz targets over their corpora"
  run_suite build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVEK_FUZZ=ON -DVEK_TESTS=OFF
fi
