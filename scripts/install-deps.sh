#!/usr/bin/env bash
# Installs whatever of Varnio's build and test packages is missing (Debian).
# This list is the one place that names them.
set -euo pipefail

PACKAGES=(
  g++ cmake make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  liblzma-dev xz-utils
  libpng-dev zlib1g-dev libjpeg-dev libjpeg-turbo-progs
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core fonts-liberation
  libsqlite3-dev
  # Qt's German texts; the window-manager hints the windowing layer writes on X;
  # an X server, a window manager and X input for the desktop test
  qt6-translations-l10n libxcb1-dev
  xvfb openbox libx11-dev libxtst-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
