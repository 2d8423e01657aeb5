#!/usr/bin/env bash
# Installs, as root, every package the build, the program and the tests need on Debian 12
# (bookworm) or 13 (trixie); packages already present are left alone. Where a name differs
# between the releases, the running one's (from /etc/os-release) is taken.
#   bash scripts/install-deps.sh                       installs what is missing
#   bash scripts/install-deps.sh --print [--release N] prints the names for release N (12 or
#                                                      13; the running one by default), one a
#                                                      line, and installs nothing
set -euo pipefail

usage() { sed -n 's/^#   //p' "$0"; }

print=0
release=""
given=0
while [ $# -gt 0 ]; do
  case $1 in
    --print) print=1 ;;
    --release)
      [ $# -ge 2 ] || { echo "--release precisa de um número (12 ou 13)" >&2; exit 2; }
      release=$2 given=1
      shift ;;
    --release=*) release=${1#--release=} given=1 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "Opção desconhecida: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

# The running release: its number, or for a testing system (which has none) its code name.
# VELKO_OS_RELEASE names another os-release file, for the script's own test.
running_release() {
  local id="" version="" codename="" file=${VELKO_OS_RELEASE:-/etc/os-release}
  if [ -r "$file" ]; then
    id=$(. "$file" && echo "${ID:-}")
    version=$(. "$file" && echo "${VERSION_ID:-}")
    codename=$(. "$file" && echo "${VERSION_CODENAME:-}")
  fi
  case "$id:$version:$codename" in
    debian:12:* | *:*:bookworm) echo 12 ;;
    debian:13:* | *:*:trixie) echo 13 ;;
    *) echo "unknown:${id:-?} ${version:-$codename}" ;;
  esac
}

if [ "$given" = 0 ]; then
  release=$(running_release)
  if [[ $release == unknown:* ]]; then
    echo "Sistema não verificado (${release#unknown:}): usando os nomes de pacote do Debian 13." >&2
    release=13
  fi
fi
case $release in
  12 | 13) ;;
  *) echo "Versão do Debian não suportada: $release (12 ou 13)" >&2; exit 2 ;;
esac

# The same names in both releases.
packages=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-qpa-plugins qt6-svg-dev
  qt6-translations-l10n
  libgl-dev libx11-dev libxcb1-dev libxtst-dev libre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  xvfb xauth x11-utils xdotool xterm imagemagick openbox xfwm4
  weston mutter xwayland qt6-wayland
  dbus-daemon at-spi2-core python3-pyatspi python3-pytest
  fonts-dejavu-core fonts-noto-core fonts-cantarell fontconfig
  dpkg-dev file procps lintian man-db libxml2-utils
  xdg-utils desktop-file-utils appstream
)
# Names that differ. Debian 13 ships Qt's SVG image plugin (the product picture) apart from the
# SVG library; in 12 the library's package holds it.
case $release in
  12) packages+=(fonts-liberation2) ;;
  13) packages+=(fonts-liberation qt6-svg-plugins) ;;
esac

if [ "$print" = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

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
