#!/usr/bin/env bash
# Installs, on Debian 12 as root, every package the build, the program and the tests need;
# packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-qpa-plugins qt6-svg-dev
  libgl-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-utils xdotool imagemagick openbox
  dbus-daemon at-spi2-core python3-pyatspi
  fonts-liberation2 fonts-dejavu-core
  dpkg-dev file procps lintian
  xdg-utils desktop-file-utils appstream
)

# One query for all: what is installed is listed, and anything else is missing (dpkg-query
# fails when any is unknown, as every package is on a fresh system).
installed=$({ dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  awk '$NF == "installed" && $(NF-1) == "ok" {print $1}')
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "Faltam pacotes (${missing[*]}); rode este comando como root." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
