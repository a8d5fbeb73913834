#!/usr/bin/env bash
# Builds the Debian package of the build folder $1 into the folder $2, emptied first; the
# package tests (check_package.sh, check_lintian.sh) read it from there.
set -euo pipefail
build=$1 out=$2
rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out"
ls "$out"/*.deb
