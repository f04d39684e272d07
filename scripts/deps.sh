#!/usr/bin/env bash
# Installs the Debian packages Lumivex needs, only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools libgl-dev
  qt6-translations-l10n # Qt's own dialogs and key names in the chosen language
  libfreeimage-dev zlib1g-dev
  libdeflate-dev # the pieces of packed data files are inflated with libdeflate (zlib's streams, decoded faster)
  libopenexr-dev # OpenEXR files are checked with OpenEXR's own reader before FreeImage reads them
  libjpeg-dev # JPEG photographs are decoded with libjpeg directly (the library FreeImage uses)
  libexiv2-dev # EXIF, IPTC and XMP written into PNG and JPEG 2000 results (FreeImage cannot)
  libopenjp2-7-dev # JPEG 2000 results are encoded with OpenJPEG directly, on every core
  libtiff-dev # a TIFF file's first and last pieces are decoded with the TIFF library FreeImage uses, before it takes the picture
  libzstd-dev liblzma-dev # a TIFF's Zstandard and LZMA tiles larger than the walk's scratch are decoded through it by their own libraries
  libjbig-dev # a TIFF's JBIG pieces of one layer are decoded line by line with JBIG-KIT, the library of the TIFF library's codec
  libgtest-dev libgmock-dev libbenchmark-dev
  liblcms2-dev # the tests read float results as colour-managed programs do, converted to sRGB by Little CMS
  mate-backgrounds # photographs (GPL-2+) the benchmarks' 24-megapixel photograph is made of (bench/programroad.cpp)
  fonts-liberation2 # metric twin of "Arial" for captions
  locales # locale sources: a test builds a German locale with localedef
  desktop-file-utils shared-mime-info # the install refreshes the desktop's caches; a test validates the entry
  appstream # a test validates the software centre's metainfo
  xdg-utils # a test asks xdg-mime for the default program of a file type
  dpkg-dev # scripts/package.sh: dpkg-buildflags and dpkg-shlibdeps
)
# run.sh without a display starts the program on a virtual screen (xvfb-run);
# ImageMagick's import takes screenshots of it.
if [ "${LUMIVEX_VIRTUAL_SCREEN:-0}" = 1 ]; then
  packages+=(xvfb xauth imagemagick)
fi

# One question to the package database for all of them: the installed
# packages' names (a name the database does not know is not listed, and makes
# dpkg-query end with an error, which says nothing more).
listed="$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)"
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done <<<"$listed"
missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done

# Nothing missing: the package manager is not touched at all.
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# While another install runs (the automatic updates after a first boot, a
# software centre), the package manager's locks are held: wait for them, for
# minutes, saying so once, then go on. apt and dpkg lock their files with
# fcntl(2), flock(1) with flock(2); /proc/locks lists both. The tests point
# LUMIVEX_APT_LOCKS (paths separated by ':') at locks of their own and
# LUMIVEX_APT_WAIT (seconds) at a short wait.
IFS=: read -r -a locks <<<"${LUMIVEX_APT_LOCKS:-/var/lib/dpkg/lock-frontend:/var/lib/dpkg/lock:/var/lib/apt/lists/lock:/var/cache/apt/archives/lock}"
wait_limit="${LUMIVEX_APT_WAIT:-900}"
deadline=$((SECONDS + wait_limit))
said_waiting=0
if [ "$wait_limit" -ge 120 ]; then wait_text="$((wait_limit / 60)) minutes"; else wait_text="$wait_limit seconds"; fi

# The first lock held and its holder ("<file>, held by process <pid> (<name>)"),
# or nothing.
lock_held() {
  local held file dev inode key pid
  held="$(cat /proc/locks 2>/dev/null)" || return 0
  for file in "${locks[@]}"; do
    [ -e "$file" ] || continue
    read -r dev inode < <(stat -L -c '%d %i' -- "$file") || continue
    # /proc/locks names a file "<major>:<minor>:<inode>", the numbers of the device in hex.
    key="$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$inode")"
    pid="$(awk -v key="$key" '$2 != "->" && $6 == key { print $5; exit }' <<<"$held")"
    if [ -n "$pid" ]; then
      echo "$file, held by process $pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo unknown))"
      return 0
    fi
  done
}

wait_for_package_manager() {
  local held
  while held="$(lock_held)" && [ -n "$held" ]; do
    if [ "$said_waiting" = 0 ]; then
      echo "Waiting for the package manager (another install is running: $held), up to $wait_text..."
      said_waiting=1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "The package manager is still busy after $wait_text ($held)." >&2
      echo "Run this command again when the other install has finished." >&2
      exit 1
    fi
    sleep 1
  done
}

# apt-get once the locks are free. Should another install take a lock between
# the wait and apt-get's start, apt-get fails (update) or waits itself
# (install, DPkg::Lock::Timeout), and then the wait starts again.
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
apt_get() {
  local status
  while true; do
    wait_for_package_manager
    status=0
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0)) "$@" ||
      status=$?
    if [ "$status" = 0 ] || [ -z "$(lock_held)" ]; then
      return "$status"
    fi
  done
}

echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
