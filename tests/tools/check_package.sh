#!/usr/bin/env bash
# Builds the Debian package from the build folder and lists what it installs.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
echo "$contents"
for file in ./usr/bin/folixa ./usr/bin/folixa-deps ./usr/share/man/man1/folixa.1 \
            ./usr/share/man/man1/folixa-deps.1; do
  grep -qx -- "$file" <<<"$contents" || { echo "missing from the package: $file"; exit 1; }
done
dpkg-deb -f "$deb" Package Version Depends
