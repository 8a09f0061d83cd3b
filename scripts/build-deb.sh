#!/usr/bin/env bash
# Builds the Debian package: a release build for /usr without an update check (the
# package manager updates the program), made into build/package/quillmere_*.deb by
# cpack, then checked by lintian.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset package >/dev/null
cmake --build --preset package
rm -f build/package/quillmere_*.deb
(cd build/package && cpack -G DEB)
deb=$(ls build/package/quillmere_*.deb)
echo "=== lintian $deb"
lintian --info "$deb" || { echo "lintian found errors"; exit 1; }
echo "=== $deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\|Recommends\):/\1:/p'
