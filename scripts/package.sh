#!/usr/bin/env bash
# Builds Lumivex for Debian and packs it (cpack -G DEB) into
# ./build-package/packages: lumivex_<version>_<architecture>.deb, installed with
#     sudo apt install ./build-package/packages/lumivex_*.deb
# The package has a build folder of its own (PACKAGE_BUILD_DIR overrides it):
# it is compiled with the distribution's hardening flags (dpkg-buildflags:
# fortified functions, stack protector, read-only relocations bound at load
# time) without the tests and benchmarks, and packing it leaves the record of
# a user's `cmake --install build` (build/install_manifest.txt) alone. Its
# dependencies are found by dpkg-shlibdeps from the libraries the program
# links.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${PACKAGE_BUILD_DIR:-build-package}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
flag() { dpkg-buildflags --get "$1"; }
cppflags="$(flag CPPFLAGS)"
ldflags="$(flag LDFLAGS)"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMIVEX_BUILD_TESTS=OFF -DLUMIVEX_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(flag CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(flag CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags"
cmake --build "$build_dir" --parallel "${BUILD_JOBS:-$(nproc)}"
(cd "$build_dir" && cpack -G DEB -B "$PWD/packages")
ls "$build_dir"/packages/*.deb
