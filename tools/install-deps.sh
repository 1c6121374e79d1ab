#!/usr/bin/env bash
# Installs what building, running and testing Tarvel needs on Debian 12.
# Idempotent: packages already present are skipped.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libpng-dev libjpeg-dev zlib1g-dev
  juce-modules-source
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
  libxrandr-dev libxrender-dev libgl-dev libcurl4-openssl-dev
  libgtk-3-dev libwebkit2gtk-4.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick chromium fonts-dejavu-core
  x42-plugins lsp-plugins-lv2 zam-plugins
  postgresql
  jalv jackd2 python3-jack-client ardour
  libsecret-1-dev gnome-keyring dbus-daemon libsecret-tools
  libplist-dev libboost-dev
  clang libclang-rt-14-dev
)

# Node may come from elsewhere than Debian; only install it when it is absent.
command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's and the service's packages, exactly as locked.
if [ -f package-lock.json ] && ! npm ls --silent >/dev/null 2>&1; then
  npm ci --no-audit --no-fund
fi
