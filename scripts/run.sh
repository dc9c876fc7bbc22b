#!/usr/bin/env bash
# Installs what the program needs, builds it, prepares an installation folder with a new embedded
# database (once) and starts Quillon on it. The folder is QUILLON_HOME, by default ~/Quillon.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target quillon quillon-nfe

pasta=${QUILLON_HOME:-$HOME/Quillon}
if [ ! -f "$pasta/String_Conexao.ini" ]; then
  ./build/app/quillon --init "$pasta"
fi
exec ./build/app/quillon --data-dir "$pasta"
