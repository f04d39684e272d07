#!/usr/bin/env bash
# Installs the Debian packages Lumivex needs, only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools libgl-dev
  qt6-translations-l10n # Qt's own dialogs and key names in the chosen language
  libfreeimage-dev zlib1g-dev
  libopenexr-dev # OpenEXR files are checked with OpenEXR's own reader before FreeImage reads them
  libjpeg-dev # JPEG photographs are decoded with libjpeg directly (the library FreeImage uses)
  libexiv2-dev # EXIF, IPTC and XMP written into PNG and JPEG 2000 results (FreeImage cannot)
  libopenjp2-7-dev # JPEG 2000 results are encoded with OpenJPEG directly, on every core
  libtiff-dev # a TIFF file's first and last pieces are decoded with the TIFF library FreeImage uses, before it takes the picture
  libgtest-dev libgmock-dev libbenchmark-dev
  mate-backgrounds # photographs (GPL-2+) the benchmarks' 24-megapixel photograph is made of (bench/programroad.cpp)
  fonts-liberation2 # metric twin of "Arial" for captions
  locales # locale sources: a test builds a German locale with localedef
  desktop-file-utils shared-mime-info # the install refreshes the desktop's caches; a test validates the entry
  appstream # a test validates the software centre's metainfo
  dpkg-dev # scripts/package.sh: dpkg-buildflags and dpkg-shlibdeps
)
# run.sh without a display starts the program on a virtual screen (xvfb-run);
# ImageMagick's import takes screenshots of it.
if [ "${LUMIVEX_VIRTUAL_SCREEN:-0}" = 1 ]; then
  packages+=(xvfb xauth imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
