#!/usr/bin/env bash
# Removes what `cmake --install build --prefix <prefix>` installed: every file
# and link that the install's record (build/install_manifest.txt, or the file
# named as the first argument) lists, then the empty folders left in the
# program's own folders (<prefix>/lib/lumivex, share/lumivex,
# share/doc/lumivex) and those folders themselves, and refreshes the desktop's caches of entries and file
# types in that prefix. Shared folders (bin, share/applications, the icon
# theme) stay. The Debian package is removed with `sudo apt remove lumivex`.
set -euo pipefail
cd "$(dirname "$0")/.."
manifest="${1:-${BUILD_DIR:-build}/install_manifest.txt}"
if [ ! -f "$manifest" ]; then
  echo "No install record: $manifest" >&2
  exit 1
fi

declare -A folders=()
desktop_folders=()
mime_folders=()
while IFS= read -r path || [ -n "$path" ]; do
  [ -n "$path" ] || continue
  case "$path" in
    /*) ;;
    *) echo "Not an absolute path, left alone: $path" >&2; continue ;;
  esac
  if [ -L "$path" ] || [ -f "$path" ]; then
    rm -f -- "$path"
  fi
  case "$path" in
    */applications/*.desktop) desktop_folders+=("${path%/*}") ;;
    */mime/packages/*.xml) mime_folders+=("${path%/packages/*}") ;;
  esac
  # The program's own folder the file stood in: the innermost one named
  # lumivex (<prefix>/lib/lumivex, not a prefix that is itself so named).
  case "$path" in
    */lumivex/*) folders["${path%/lumivex/*}/lumivex"]=1 ;;
  esac
done <"$manifest"

# Of the program's own folders, the empty ones (the help folder is installed
# empty), the deepest first.
for folder in "${!folders[@]}"; do
  if [ -d "$folder" ] && [ ! -L "$folder" ]; then
    find "$folder" -depth -type d -empty -delete
  fi
done

refresh() { # tool package folder
  if [ ! -d "$3" ]; then
    return
  fi
  if command -v "$1" >/dev/null; then
    "$1" "$3"
  else
    echo "Not refreshed ($2 is missing): $3" >&2
  fi
}
for folder in "${desktop_folders[@]}"; do
  refresh update-desktop-database desktop-file-utils "$folder"
done
for folder in "${mime_folders[@]}"; do
  refresh update-mime-database shared-mime-info "$folder"
done
echo "Removed what $manifest lists."
