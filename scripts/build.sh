#!/usr/bin/env bash
# Configures and builds Quillon into build/. Extra arguments go to CMake's configure step.
# With ccache installed, compilations are cached; paths are taken relative to the clone, so another
# clone of the same sources on this machine reuses the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
lancador=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
  lancador=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lancador[@]}" "$@"
cmake --build build -j"$(nproc)"
