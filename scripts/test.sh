#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests
bash scripts/build.sh

eval "$(bash scripts/start-postgres.sh)"
trap 'bash scripts/start-postgres.sh --stop' EXIT

ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
