#!/usr/bin/env bash
# Builds Lumivex and packs it as a Debian package (cpack -G DEB) into
# ./build/packages: lumivex_<version>_<architecture>.deb, installed with
#     sudo apt install ./build/packages/lumivex_*.deb
# Its dependencies are found by dpkg-shlibdeps from the libraries the program
# links. BUILD_DIR overrides the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
bash scripts/build.sh
(cd "$build_dir" && cpack -G DEB -B "$PWD/packages")
ls "$build_dir"/packages/*.deb
