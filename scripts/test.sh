#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, then builds and runs every test three ways:
# the plain build (warnings are errors), the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the libFuzzer targets over their seed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=$(nproc)

# The clang runtime (sanitizers, libFuzzer) must match the installed clang's major version.
clang_major() {
  if command -v clang >/dev/null; then
    clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1
  else
    apt-cache depends clang 2>/dev/null | sed -n 's/.*Depends: clang-\([0-9]*\)$/\1/p' | head -1
  fi
}

packages=(cmake ninja-build g++ clang clang-format googletest libgtest-dev libgmock-dev
          libbenchmark-dev zlib1g-dev libicu-dev icu-devtools libsqlite3-dev libcrypt-dev
          libtirpc-dev libc-bin ncompress gzip tzdata locales openjdk-17-jdk-headless python3
          libssl-dev gcc-multilib)
# The gateway's tests run it under a real web server and fetch its pages with curl.
packages+=(lighttpd curl)
# Server print tests: ghostscript converts and reads back PDF and PostScript; cups takes jobs.
packages+=(ghostscript cups cups-client)
# A headless browser drives the logon page; wrk measures the gateway against a bare CGI.
packages+=(chromium wrk)
# The outside-converter tests read back the stand-ins' PDFs with pdfinfo.
packages+=(poppler-utils)
missing_packages() {
  local p v
  local want=("${packages[@]}")
  v=$(clang_major)
  if [ -n "$v" ]; then want+=("libclang-rt-$v-dev"); else want+=("libclang-rt-dev"); fi
  for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(missing_packages)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    # clang first: its version names the runtime package.
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang
    mapfile -t missing < <(missing_packages)
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "missing packages; install them as root: apt-get install ${missing[*]}" >&2
    echo "(the tests that lay files under /opt/varnel need root as well)" >&2
    exit 1
  fi
fi

echo "== source formatting"
# Other clang-format versions lay out some constructs differently from the one the tree
# was formatted with, and the check then reports drift that is none.
format_version=$(clang-format --version)
echo "$format_version"
case "$format_version" in
  *"version 14."*) ;;
  *) echo "note: the tree was formatted with clang-format 14; differences may be the version's" ;;
esac
mapfile -t sources < <(git ls-files '*.cc' '*.h' '*.c' 2>/dev/null || true)
if [ ${#sources[@]} -gt 0 ]; then
  clang-format --dry-run -Werror "${sources[@]}"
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
