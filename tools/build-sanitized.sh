#!/usr/bin/env bash
# The sanitizer build in build-asan/: clang with AddressSanitizer and UndefinedBehaviorSanitizer
# (any finding is fatal), the service's and the shell's unit tests, and the libFuzzer targets.
# Configured once; later runs only rebuild what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-asan
if [ ! -f "$dir/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DZELTO_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" "${launcher[@]}" >/dev/null
fi
targets=(zelto-service-tests zelto-shell-tests zelto-shell-posix-tests)
for source in service/fuzz/*Fuzz.cpp shell/fuzz/*Fuzz.cpp; do
  name=$(basename "$source" Fuzz.cpp)
  targets+=("fuzz-$name")
done
# Niced: beside the other test layers (tools/run-tests.sh) it takes only the time they leave idle.
# SANITIZER_JOBS bounds its compilers there (each takes a gigabyte or two under the sanitizers).
nice cmake --build "$dir" ${SANITIZER_JOBS:+-j "$SANITIZER_JOBS"} --target "${targets[@]}"
