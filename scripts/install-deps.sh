#!/usr/bin/env bash
# Installs every Debian 12 package Quillon needs to build, run and test.
# Run as root (or through sudo). Safe to run again.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi

export DEBIAN_FRONTEND=noninteractive

BUILD_PKGS=(
  g++ cmake ninja-build pkg-config clang-format ccache
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  libqt6sql6-ibase libqt6sql6-psql libqt6sql6-sqlite libqt6sql6-mysql libqt6sql6-odbc
  libsoci-dev libfbclient2 firebird3.0-server-core firebird3.0-common firebird-dev
  libxml2-dev libxmlsec1-dev libxmlsec1-openssl libssl-dev libp11-kit-dev p11-kit-modules libnss3
  libcurl4-openssl-dev libzint-dev libzip-dev
  libgl-dev fonts-dejavu-extra
)

TEST_PKGS=(
  libgtest-dev xmlsec1 openssl postgresql
  xvfb xauth poppler-utils zbar-tools
  softhsm2 opensc libnss3-tools
  fonts-dejavu-core
)

want=("${BUILD_PKGS[@]}")
if [ "${1:-}" = "--tests" ]; then
  want+=("${TEST_PKGS[@]}")
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
