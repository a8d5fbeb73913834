#!/usr/bin/env bash
# Runs lintian on the Debian package in folder $1: any error or warning fails the test;
# informational and pedantic tags are shown, with their explanations.
set -euo pipefail
deb=$(ls "$1"/*.deb)
lintian --version
lintian --fail-on error,warning --info --display-info --pedantic "$deb"
echo "lintian: no error and no warning"
